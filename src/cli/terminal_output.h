#pragma once
// The command line's console: every printed line on standard output; the status field, when
// standard error is a terminal, as one line there that each new status replaces.
#include <cstdio>
#include <mutex>
#include <string>

#include "engine/base/output.h"

namespace tavrin::cli {

class TerminalOutput : public Output {
  public:
    explicit TerminalOutput(bool showStatus) : showStatus_(showStatus) {}
    ~TerminalOutput() override;
    void print(std::string_view line) override;
    void setStatus(std::string_view text) override;

  private:
    void clearStatusLine();

    std::mutex mutex_;
    bool showStatus_;
    bool statusShown_ = false;
};

// An Output that keeps nothing.
class SilentOutput : public Output {
  public:
    void print(std::string_view) override {}
    void setStatus(std::string_view) override {}
};

}  // namespace tavrin::cli
