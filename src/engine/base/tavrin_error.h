#pragma once
// The one failure type the engine raises. It remembers where it arose, so the log's exception
// entry can name the place.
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

}  // namespace tavrin
