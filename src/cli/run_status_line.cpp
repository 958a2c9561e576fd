#include "cli/run_status_line.h"

#include <fmt/format.h>

#include <string_view>
#include <vector>

#include "engine/base/unicode_text.h"
#include "engine/platform/host_info.h"

namespace tavrin::cli {

namespace {

// A terminal that does not tell its width is taken as this wide.
constexpr std::size_t kDefaultWidth = 80;

// Where each unit of the text begins, and its end.
std::vector<std::size_t> unitStarts(std::string_view text) {
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < text.size(); at += decodeUtf8At(text, at).length) {
        starts.push_back(at);
    }
    starts.push_back(text.size());
    return starts;
}

// The text cut in its middle to at most `width` units: "/evidence/a…/big.bin".
std::string middleCut(const std::string& text, std::size_t width) {
    const std::vector<std::size_t> starts = unitStarts(text);
    const std::size_t units = starts.size() - 1;
    if (units <= width) {
        return text;
    }
    const std::size_t head = (width - 1) / 2;
    const std::size_t tail = width - 1 - head;
    return text.substr(0, starts[head]) + "\u2026" + text.substr(starts[units - tail]);
}

}  // namespace

std::string runStatusText(const ProgressFigures& figures, std::size_t width) {
    std::string line = figures.figuresText();
    // One line on the terminal, never wrapped: a wrapped status line cannot be redrawn.
    if (codePointCount(line) >= width) {
        return middleCut(line, width - 1);
    }
    if (figures.currentFile.empty()) {
        return line;
    }
    // The file's own progress always shows; its path gives way in its middle.
    const std::string progress =
        fmt::format("  ({} of {})", byteText(figures.currentBytes), byteText(figures.currentSize));
    const std::size_t used = codePointCount(line) + 3 + codePointCount(progress);
    constexpr std::size_t kShortestPath = 8;
    if (used + kShortestPath <= width) {
        line += "   " + middleCut(figures.currentFile, width - used) + progress;
    }
    return line;
}

RunStatusLine::RunStatusLine(Output& out, const RunProgress& progress)
    : out_(out), progress_(progress), thread_([this] { run(); }) {}

RunStatusLine::~RunStatusLine() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void RunStatusLine::run() noexcept {
    // A status line that cannot be shown is no reason to stop the run.
    try {
        show();
    } catch (...) {
    }
}

void RunStatusLine::show() {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(500), [&] { return stop_; })) {
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        ProgressFigures figures = ProgressFigures::read(progress_, elapsed);
        if (figures.counted) {
            rate_.add(elapsed, figures.bytesDone);
        }
        figures.bytesPerSecond = rate_.bytesPerSecond();
        const int columns = platform::terminalColumns(2);
        out_.setStatus(runStatusText(figures, columns > 0 ? std::size_t(columns) : kDefaultWidth));
    }
}

}  // namespace tavrin::cli
