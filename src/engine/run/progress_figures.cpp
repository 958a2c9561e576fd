/*
 * Turns a run's live counters into the figures and text shown for its progress.
 * ProgressFigures::read copies the counters, and secondsLeft, permille and figuresText work on
 * that copy. TransferRate separately keeps recent readings and gives a current speed; read()
 * leaves bytesPerSecond empty, so the average since the start is used until a caller fills it in.
 */
#include "engine/run/progress_figures.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace tavrin {

std::string byteText(std::uint64_t bytes) {
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB", "PB"};
    if (bytes < 1024) {
        return fmt::format("{} B", bytes);
    }
    double value = double(bytes);
    int unit = 0;
    // Stops at PB, the last entry of `units`, so larger values grow in number and the index stays
    // in range.
    while (value >= 1024 && unit < 5) {
        value /= 1024;
        ++unit;
    }
    // Fewer decimals as the number grows: 1536 bytes is 1.5 KB and prints "1.50 KB", 22.5 prints
    // with one decimal, and 380 with none.
    const int decimals = value < 10 ? 2 : value < 100 ? 1 : 0;
    return fmt::format("{:.{}f} {}", value, decimals, units[unit]);
}

std::string clockText(double seconds) {
    // Negative times become zero. 3723 seconds gives 3723 / 3600 = 1, 62 % 60 = 2 and 3723 % 60 =
    // 3, so "1:02:03"; hours are not wrapped into days.
    const auto whole = static_cast<long long>(std::max(0.0, std::floor(seconds)));
    return fmt::format("{}:{:02}:{:02}", whole / 3600, whole / 60 % 60, whole % 60);
}

std::string rateText(double bytesPerSecond) {
    // Clamped before the cast, since converting a negative double to an unsigned integer is
    // undefined.
    return byteText(static_cast<std::uint64_t>(std::max(0.0, bytesPerSecond))) + "/s";
}

void TransferRate::add(double seconds, std::uint64_t bytes) {
    samples_.emplace_back(seconds, bytes);
    // Two readings are kept however old they are, because a rate needs a pair. With a 20 second
    // window and readings at 0, 10 and 25, the limit is 5, so the one at 0 goes and 10 and 25
    // remain.
    while (samples_.size() > 2 && samples_.front().first < seconds - window_) {
        samples_.pop_front();
    }
}

std::optional<double> TransferRate::bytesPerSecond() const {
    if (samples_.size() < 2) {
        return std::nullopt;
    }
    const auto& [t0, b0] = samples_.front();
    const auto& [t1, b1] = samples_.back();
    // A span under one second is too short to give a rate. A falling byte count would wrap round
    // in the unsigned subtraction below, so it gives no rate either.
    if (t1 - t0 < 1 || b1 < b0) {
        return std::nullopt;
    }
    return double(b1 - b0) / (t1 - t0);
}

ProgressFigures ProgressFigures::read(const RunProgress& progress, double elapsedSeconds) {
    // Each counter is loaded on its own, so the figures may come from slightly different moments
    // while the run goes on.
    ProgressFigures f;
    f.counted = progress.counted.load();
    f.examinationsDone = progress.examinationsDone.load();
    f.examinationsTotal = progress.examinationsTotal.load();
    f.bytesTotal = progress.bytesTotal.load();
    // Bytes are counted as they are digested, which a file that grew may push past the total.
    f.bytesDone = std::min(progress.bytesDone.load(), f.bytesTotal);
    f.currentFile = progress.currentFile();
    f.currentSize = progress.currentSize.load();
    f.currentBytes = progress.currentFileBytes();
    f.elapsedSeconds = elapsedSeconds;
    return f;
}

std::optional<double> ProgressFigures::secondsLeft() const {
    if (!counted || elapsedSeconds < 1) {
        return std::nullopt;
    }
    // A recent rate of zero falls through to the average below, which avoids dividing by zero.
    if (bytesTotal > 0 && bytesPerSecond && *bytesPerSecond > 0) {
        return double(bytesTotal - std::min(bytesDone, bytesTotal)) / *bytesPerSecond;
    }
    // By bytes where there are any, else by examinations, at the rate so far.
    const bool byBytes = bytesTotal > 0;
    const double done = byBytes ? double(bytesDone) : double(examinationsDone);
    const double total = byBytes ? double(bytesTotal) : double(examinationsTotal);
    if (done <= 0) {
        return std::nullopt;
    }
    // The time used so far is scaled by the work left: 1 MB of 4 MB done after 10 seconds gives 10
    // * 3 / 1 = 30 seconds. The floor at zero covers a count of examinations that has passed its
    // total.
    return std::max(0.0, elapsedSeconds * (total - done) / done);
}

int ProgressFigures::permille() const {
    constexpr int kSteps = 1000;
    const auto share = [](double done, double total) {
        // The cast cuts off the fraction, so 1 of 3 gives 333. A total of zero gives 0 rather than
        // a division by zero.
        return total <= 0 ? 0 : static_cast<int>(std::clamp(done / total, 0.0, 1.0) * kSteps);
    };
    if (!counted) {
        return 0;
    }
    return bytesTotal > 0 ? share(double(bytesDone), double(bytesTotal))
                          : share(double(examinationsDone), double(examinationsTotal));
}

std::string ProgressFigures::figuresText() const {
    if (!counted) {
        return "Counting the files of the source folder...   elapsed " + clockText(elapsedSeconds);
    }
    const std::optional<double> left = secondsLeft();
    // The recent rate, or the rate so far until there is one.
    std::optional<double> rate = bytesPerSecond;
    // Waits for one full second, as secondsLeft does, so the first instants do not show a wild
    // rate or divide by zero.
    if (!rate && elapsedSeconds >= 1) {
        rate = double(bytesDone) / elapsedSeconds;
    }
    return fmt::format(
        "{} of {}   \u2022   {} of {} files   \u2022   {}   \u2022   elapsed {}   \u2022   "
        "left {}",
        byteText(bytesDone), byteText(bytesTotal), examinationsDone, examinationsTotal,
        rate ? rateText(*rate) : std::string("-- MB/s"), clockText(elapsedSeconds),
        left ? clockText(*left) : std::string("--:--"));
}

}  // namespace tavrin
