#pragma once
// The one way the engine talks to whoever watches a run: whole console lines and the
// one-line status field. The desktop window, the command-line tool and the tests implement it.
#include <string_view>

namespace tavrin {

class Output {
  public:
    virtual ~Output() = default;
    // One console line, without its line break.
    virtual void print(std::string_view line) = 0;
    // Replaces the whole text of the status field.
    virtual void setStatus(std::string_view text) = 0;
};

// Passes the lines on and keeps none of the status texts: for a watcher that draws its own
// status line from the run's live figures.
class LinesOnlyOutput : public Output {
  public:
    explicit LinesOnlyOutput(Output& inner) : inner_(inner) {}
    void print(std::string_view line) override { inner_.print(line); }
    void setStatus(std::string_view) override {}

  private:
    Output& inner_;
};

}  // namespace tavrin
