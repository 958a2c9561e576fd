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
    // Lines go to `lines` (standard output unless a script reads a JSON document there).
    explicit TerminalOutput(bool showStatus, std::FILE* lines = stdout)
        : showStatus_(showStatus), lines_(lines) {}
    ~TerminalOutput() override;
    void print(std::string_view line) override;
    void setStatus(std::string_view text) override;

  private:
    void clearStatusLine();

    std::mutex mutex_;
    bool showStatus_;
    std::FILE* lines_;
    bool statusShown_ = false;
};

// Passes on only the lines that report a failure, and the status line; for --quiet, where
// the end-of-run summary is printed to the real output afterwards.
class QuietOutput : public Output {
  public:
    explicit QuietOutput(Output& out) : out_(out) {}
    void print(std::string_view line) override;
    void setStatus(std::string_view text) override { out_.setStatus(text); }
    // Whether a line reaches the terminal: it speaks of a failure.
    static bool passes(std::string_view line);

  private:
    Output& out_;
};

// An Output that keeps nothing.
class SilentOutput : public Output {
  public:
    void print(std::string_view) override {}
    void setStatus(std::string_view) override {}
};

}  // namespace tavrin::cli
