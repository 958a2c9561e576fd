#pragma once
// What a run is given besides its parameters and tallies: the console and log, the clock, the
// shape of its pipeline, the stop flag, live figures for a watcher and the tests' fault hook.
// The run body, the pipeline and the recorder all take them; none of them owns them.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace tavrin {

struct StartSectorSettings;
class HeldFileReader;
class HashSets;

class Output;
class RunLog;

// Seconds on a monotonic clock, for the banner and progress timers.
using RunClock = std::function<double()>;
double steadySeconds();

// A run's live figures for a watcher on another thread (the window's progress bar). The
// counting walk sets the totals; the run then adds what it has done, byte by byte as the
// digests go and examination by examination as the recorder finishes them.
struct RunProgress {
    std::atomic<bool> counted{false};                // the totals below are known
    std::atomic<std::int64_t> examinationsTotal{0};  // one per examination the gate will ask for
    std::atomic<std::uint64_t> bytesTotal{0};        // the sizes of the files to examine
    std::atomic<std::int64_t> examinationsDone{0};
    std::atomic<std::int64_t> keywordSkipped{0};  // entries no keyword matched
    std::atomic<std::uint64_t> bytesDone{0};      // content digested so far, all files
    // The file the recorder is on: its size, and the bytes of the files recorded before it, so
    // its own progress is bytesDone - bytesBeforeCurrent (at most currentSize).
    std::atomic<std::uint64_t> currentSize{0};
    std::atomic<std::uint64_t> bytesBeforeCurrent{0};

    void setCurrentFile(const std::string& path) {
        const std::lock_guard lock(mutex_);
        currentFile_ = path;
    }
    std::string currentFile() const {
        const std::lock_guard lock(mutex_);
        return currentFile_;
    }
    std::uint64_t currentFileBytes() const {
        const std::uint64_t done = bytesDone.load();
        const std::uint64_t before = bytesBeforeCurrent.load();
        return done > before ? std::min(done - before, currentSize.load()) : 0;
    }

  private:
    mutable std::mutex mutex_;
    std::string currentFile_;
};

// What a run needs beyond its snapshot and tallies.
struct RunServices {
    Output& out;
    RunLog& log;
    RunClock clock = steadySeconds;
    // Whether the drive parameters have been gathered, kept for the life of the program.
    bool* driveParametersGathered = nullptr;
    // Threads that digest files while one reads and one records: -1 one per processor the process
    // may use, 0 none (every stage on the run's own thread).
    int computeThreads = -1;
    // The size and number of the blocks in flight, and the jobs between reader and recorder;
    // 0 keeps the defaults (1 MiB, 64, 1024).
    std::size_t blockSize = 0;
    std::size_t blockCount = 0;
    std::size_t jobsInFlight = 0;
    // The raw bytes per deflate piece of a large ZIP member; 0 keeps the default (1 MiB).
    std::uint64_t pieceSize = 0;
    // Set by another thread to end the run after the file being recorded: the files not yet
    // recorded are left out, and the report, archive and package are closed as at a normal end.
    std::atomic<bool>* stopRequested = nullptr;
    // Live figures for a watcher; null when nobody watches (no sizes are then taken).
    RunProgress* progress = nullptr;
    // The platform, tools and volumes of the start-sector lookup when they are not the run's
    // own (a test's Sleuth Kit folder and image files); the run sets the folders and names.
    const StartSectorSettings* sectorSettings = nullptr;
    // Reads files another program holds when it is not the run's own (on Windows the run reads
    // them through their NTFS volume; elsewhere such a file fails).
    HeldFileReader* heldFiles = nullptr;
    // The run's hash sets, read from its options before it starts (loadHashSets); null: none.
    const HashSets* hashSets = nullptr;

    // For tests: called before each step of a file's examination ("open", "read", "digest",
    // "sector", "copy", "member", "row", "entry", and "take back" when a finished member is taken
    // back out after its row failed) with the file's path; what it throws is that
    // step's failure.
    std::function<void(std::string_view step, const std::string& path)> faultHook = nullptr;

    bool stopping() const { return stopRequested && stopRequested->load(); }
};

}  // namespace tavrin
