#pragma once
// How far a run is, as the window's progress panel and the command line's status line both show
// it: bytes of bytes, files of files, the rate, the time elapsed and left, and the file being
// read with its own progress; read from the run's live figures.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

#include "engine/run/run_services.h"

namespace tavrin {

// "0 B", "512 B", "1.50 KB", "22.5 MB", "380 GB": powers of 1024, three significant digits.
std::string byteText(std::uint64_t bytes);
// "0:00:07", "1:02:03": whole seconds as H:MM:SS.
std::string clockText(double seconds);
// "12.3 MB/s": bytes per second in the units of byteText.
std::string rateText(double bytesPerSecond);

// The rate of bytes over the last readings of a run: a window of recent seconds, so a run that
// slows down (a cold disk after a cached one, a large file after small ones) is told its time
// left by how fast it goes now.
class TransferRate {
  public:
    explicit TransferRate(double windowSeconds = 20) : window_(windowSeconds) {}
    void reset() { samples_.clear(); }
    void add(double seconds, std::uint64_t bytes);
    std::optional<double> bytesPerSecond() const;

  private:
    double window_;
    std::deque<std::pair<double, std::uint64_t>> samples_;
};

// The figures of one progress reading.
struct ProgressFigures {
    bool counted = false;
    std::int64_t examinationsDone = 0;
    std::int64_t examinationsTotal = 0;
    std::uint64_t bytesDone = 0;
    std::uint64_t bytesTotal = 0;
    std::string currentFile;
    std::uint64_t currentBytes = 0;
    std::uint64_t currentSize = 0;
    double elapsedSeconds = 0;
    // Bytes per second over the recent readings, when known.
    std::optional<double> bytesPerSecond;

    static ProgressFigures read(const RunProgress& progress, double elapsedSeconds);
    // Seconds left at the recent rate (the rate so far until there is one), when it can be told.
    std::optional<double> secondsLeft() const;
    // How far the run is, in thousandths: by bytes where there are any, else by examinations.
    int permille() const;
    // "1.00 MB of 4.00 MB  •  3 of 10 files  •  2.00 MB/s  •  elapsed 0:00:10  •  left 0:00:30",
    // or, while the source is counted, "Counting the files of the source folder...  elapsed ...".
    std::string figuresText() const;
};

}  // namespace tavrin
