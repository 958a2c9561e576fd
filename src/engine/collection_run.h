#pragma once
// A collection run: the output folder and job name from the form, the checks that decide whether
// Start may launch a run, the snapshot a run works on, its tallies, the walk, the keyword gate
// and the end-of-run summary.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/file_access.h"
#include "engine/platform_kind.h"
#include "engine/workspace.h"

namespace tavrin {

class Output;
class RunLog;
class CSVWriter;
class FileScraper;

// What the examiner typed and chose, as the form holds it.
struct FormValues {
    std::string caseID;
    std::string sourceID;
    std::string targetFolder;
    bool archiveEnabled = false;
    bool jsonEnabled = false;
    bool keywordFilteringEnabled = false;
    std::string keywordFileInput;
};

// The snapshot one run works on; nothing in the window changes it while the run lasts.
struct RunParameters {
    PlatformKind kind = PlatformKind::Linux;
    std::string caseID;
    std::string sourceID;
    std::string targetFolder;  // in platform form
    bool archiveEnabled = false;
    bool jsonEnabled = false;
    bool keywordFilteringEnabled = false;
    std::string keywordFileInput;
    std::vector<std::string> searchKeywordsLower;
    std::string containerFormats = "TAR";  // "TAR", "ZIP", or empty for none
    std::vector<std::string> jsonfiletypes;
    std::vector<std::string> mimetypes;
    bool physical_location = false;
    std::string outputPath;
    std::string jobName;
    std::string tempFolder;  // the workspace's Temp folder, for the package's scratch file
};

// The tallies of a run. `counter` counts over every run of the program and is never reset.
struct RunCounters {
    std::int64_t count = 0;
    std::int64_t progress = 0;
    std::int64_t read_success_count = 0;
    std::int64_t read_fail_count = 0;
    std::vector<std::string> read_fail_list;
    std::int64_t counter = 0;
    double prev_time0 = 0;
    double prev_time = 0;

    // What Start resets before its checks.
    void resetForStart();
};

struct OutputFolder {
    std::string outputPath;
    std::string jobName;
};

// A case or item number that can name a folder inside Extractions: not "." or "..", no
// separator, no control character, and on windows none of < > : " | ? *. An empty item number
// is allowed (the output folder is then the case folder).
bool isPlainFolderName(std::string_view name, PlatformKind kind);

// Derives the output folder and job name and creates the folder when it is missing.
OutputFolder outputFolderStep(const std::string& caseID, const std::string& sourceID,
                              const Workspace& workspace, Output& out, RunLog& log);

// The form's element a refused start check concerns.
enum class StartField { CaseID, SourceID, TargetFolder, OutputFolder, KeywordFile };

// Called where the window stores the form's values in the settings, and when a check refuses
// Start (with the field and the message printed for it), so the window can mark the field.
struct StartCheckHooks {
    std::function<void()> caseIdValid;
    std::function<void()> outputPathValid;
    std::function<void(StartField field, const std::string& message)> refused;
};

// The start checks in their order. On pass, returns the run's snapshot (without the container
// format and package options, which the caller fills in from its own settings).
std::optional<RunParameters> startChecks(const FormValues& form, const OutputFolder& folder,
                                         const Workspace& workspace, Output& out, RunLog& log,
                                         const StartCheckHooks& hooks = {});

// The options a run takes from the window's dialogs (or the command line) rather than the form.
struct RunOptions {
    std::string containerFormats = "TAR";
    std::vector<std::string> jsonfiletypes;
    std::vector<std::string> mimetypes;
    bool physical_location = false;
};

// Called where the window stores the form's switches, before any check.
struct StartHooks {
    std::function<void()> switchesRead;
    StartCheckHooks checks;
};

// What a press of Start does once the form is read and the output-folder step has run: reset
// the tallies, print the package lists and the output folder, run the start checks. On pass,
// returns the complete snapshot of the run to launch.
std::optional<RunParameters> pressStart(const FormValues& form, const OutputFolder& folder,
                                        const RunOptions& options, const Workspace& workspace,
                                        RunCounters& counters, Output& out, RunLog& log,
                                        const StartHooks& hooks = {});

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
    // Threads that digest files while one reads and one records: -1 one per core, 0 none
    // (every stage on the run's own thread).
    int computeThreads = -1;
    // The size and number of the blocks in flight; 0 keeps the defaults (1 MiB, 64).
    std::size_t blockSize = 0;
    std::size_t blockCount = 0;
    // Set by another thread to end the run after the file being recorded: the files not yet
    // recorded are left out, and the report, archive and package are closed as at a normal end.
    std::atomic<bool>* stopRequested = nullptr;
    // Live figures for a watcher; null when nobody watches (no sizes are then taken).
    RunProgress* progress = nullptr;

    bool stopping() const { return stopRequested && stopRequested->load(); }
};

// The run body, on the worker thread. Never throws: a failure outside the per-file handling
// is printed and logged, and the run ends (the caller then posts its end event as always).
void WalkPath(const RunParameters& params, RunCounters& counters, RunServices services);

// Prints and logs the end-of-run summary.
void endOfRunSummary(const RunCounters& counters, std::chrono::nanoseconds runtime, Output& out,
                     RunLog& log);

// Visits every non-folder entry below a folder, top-down, a folder's own entries before those
// of its sub-folders, in listing order. Links to folders are not entered; folders that cannot be
// listed are skipped; the folder identified by `skip` (device and inode) is left out.
struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool valid = false;
};
void walkTree(const std::string& top, PlatformKind kind, const FolderIdentity& skip,
              const std::function<void(const std::string& path, const std::string& name,
                                       platform::EntryKind kind)>& visit);

}  // namespace tavrin
