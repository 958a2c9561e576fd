/*
 * Writes finished lines to one stream and a replaceable status to standard error, with one mutex
 * keeping the two from mixing. statusShown_ remembers whether a status is on the screen, so that
 * print wipes it before the next line.
 */
#include "cli/terminal_output.h"

#include <algorithm>
#include <iterator>

namespace tavrin::cli {

TerminalOutput::~TerminalOutput() {
    std::lock_guard lock(mutex_);
    clearStatusLine();
    std::fflush(lines_);
}

// The caller must already hold mutex_.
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
        std::fflush(lines_);
    }
    std::fwrite(line.data(), 1, line.size(), lines_);
    std::fputc('\n', lines_);
}

void TerminalOutput::setStatus(std::string_view text) {
    if (!showStatus_) {
        return;
    }
    std::lock_guard lock(mutex_);
    // Buffered lines go out first, or on a shared terminal they would appear after the newer
    // status.
    std::fflush(lines_);
    std::fputs("\r\033[K", stderr);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    statusShown_ = true;
}

bool QuietOutput::passes(std::string_view line) {
    static constexpr std::string_view kMarks[] = {"fail",  "Fail",   "FAIL",   "Error",
                                                  "error", "cannot", "Cannot", "Please"};
    // A case-sensitive substring search: "0 failed" passes too.
    return std::any_of(std::begin(kMarks), std::end(kMarks), [&](std::string_view mark) {
        return line.find(mark) != std::string_view::npos;
    });
}

void QuietOutput::print(std::string_view line) {
    if (passes(line)) {
        out_.print(line);
    }
}

}  // namespace tavrin::cli
