#pragma once
// The status line of `collect` on a terminal: what the window's progress panel shows (bytes of
// bytes, files of files, the rate, the time elapsed and left, and the file being read), drawn
// twice a second from the run's live figures by a thread of its own until it is destroyed.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

#include "engine/base/output.h"
#include "engine/run/progress_figures.h"
#include "engine/run/run_services.h"

namespace tavrin::cli {

// The status line for one reading: the figures, then the file being read, its path cut in its
// middle so the whole line keeps within `width` characters.
std::string runStatusText(const ProgressFigures& figures, std::size_t width);

class RunStatusLine {
  public:
    RunStatusLine(Output& out, const RunProgress& progress);
    ~RunStatusLine();
    RunStatusLine(const RunStatusLine&) = delete;
    RunStatusLine& operator=(const RunStatusLine&) = delete;

  private:
    void run() noexcept;
    void show();

    Output& out_;
    const RunProgress& progress_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    TransferRate rate_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace tavrin::cli
