#include "cli/terminal_output.h"

namespace tavrin::cli {

TerminalOutput::~TerminalOutput() {
    std::lock_guard lock(mutex_);
    clearStatusLine();
    std::fflush(stdout);
}

void TerminalOutput::clearStatusLine() {
    if (statusShown_) {
        std::fputs("\r\033[K", stderr);
        statusShown_ = false;
    }
}

void TerminalOutput::print(std::string_view line) {
    std::lock_guard lock(mutex_);
    if (statusShown_) {
        clearStatusLine();
        std::fflush(stdout);
    }
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

void TerminalOutput::setStatus(std::string_view text) {
    if (!showStatus_) {
        return;
    }
    std::lock_guard lock(mutex_);
    std::fflush(stdout);
    std::fputs("\r\033[K", stderr);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    statusShown_ = true;
}

}  // namespace tavrin::cli
