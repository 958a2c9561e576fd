#pragma once
// The failure type the engine raises, and its kind for failed output. It remembers where it arose,
// so the log's exception entry can name the place.
#include <source_location>
#include <stdexcept>
#include <string>

namespace tavrin {

class TavrinError : public std::runtime_error {
  public:
    explicit TavrinError(const std::string& what,
                         std::source_location where = std::source_location::current())
        : std::runtime_error(what), where_(where) {}
    const std::source_location& where() const { return where_; }

  private:
    std::source_location where_;
};

// A failure to write the run's own output (report, archive, package copy or document). It stops
// the run: no evidence file is to blame for it.
class OutputError : public TavrinError {
  public:
    explicit OutputError(const std::string& what,
                         std::source_location where = std::source_location::current())
        : TavrinError(what, where) {}
};

}  // namespace tavrin
