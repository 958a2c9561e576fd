#pragma once
// What one collection run works on and what it counts: the run as asked for (by the window or
// the command line), its options, the snapshot built from both when the start checks pass, and
// the run's tallies.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/archive/container_format.h"
#include "engine/base/case_layout.h"
#include "engine/base/digest_choice.h"
#include "engine/base/platform_kind.h"
#include "engine/hashsets/hash_sets.h"
#include "engine/run/bounded_list.h"
#include "engine/run/case_custody.h"
#include "engine/run/output_files.h"

namespace tavrin {

class ItemLock;

// A run as the examiner asks for it: the case and item numbers, the source folder, the outputs
// chosen and the keyword filter. The window's form and the command line each build one.
struct RunRequest {
    std::string caseId;
    std::string sourceId;
    std::string targetFolder;
    bool archiveEnabled = false;
    bool jsonEnabled = false;
    bool keywordFilteringEnabled = false;
    std::string keywordFileInput;
    // Who runs the collection and what they note of it (both optional): the run record, the
    // acquisition record and the DFXML name them.
    std::string examiner;
    std::string notes;
    // The standard forms other tools read, on request: DFXML and the Sleuth Kit's bodyfile.
    bool dfxmlEnabled = false;
    bool bodyfileEnabled = false;
    // How the run was asked for, as the DFXML's creator names it: the command line, or "window".
    std::string commandLine = "window";
};

// The bound on a file of a pseudo filesystem, read to its end: 64 MiB.
inline constexpr std::uint64_t kPseudoReadLimit = std::uint64_t{64} << 20;

// The options of a run beyond its request: the archive's format, the package's file types and
// how the source is walked (the window's dialogs, or the command line).
struct RunOptions {
    // The archive's format; none when no format is chosen (the run then archives nothing).
    std::optional<ContainerFormat> containerFormats = ContainerFormat::Tar;
    std::vector<std::string> acceptedExtensions;
    std::vector<std::string> classNames;
    bool physicalLocation = false;
    // Keep the walk on the source folder's filesystem: other filesystems mounted below it are
    // not entered (pseudo filesystems never are).
    bool oneFilesystem = false;
    // How much of a file of a pseudo filesystem is read at most; a longer one is not collected.
    std::uint64_t pseudoReadLimit = kPseudoReadLimit;
    // The digests computed beyond MD5, each a report column.
    ExtraDigests digests;
    // The hash sets every file is matched against (the report then has a "Hash Set" column),
    // and the labels of those whose files get a report row only.
    std::vector<HashSetSpec> hashSets;
    std::vector<std::string> leaveOutSets;
};

// The snapshot one run works on; nothing the examiner does changes it while the run lasts. It
// is the request and the options as they were at the start (with `targetFolder` in platform
// form), and what the start checks derived from them.
struct RunParameters : RunRequest, RunOptions {
    RunParameters() = default;
    RunParameters(RunRequest request, RunOptions options)
        : RunRequest(std::move(request)), RunOptions(std::move(options)) {}

    PlatformKind kind = PlatformKind::Linux;
    std::vector<std::string> searchKeywordsLower;
    std::string outputPath;
    std::string jobName;
    std::string tempFolder;  // the workspace's Temp folder; each run has a folder of its own there
    std::string dataFolder;  // the program's TavData folder, never collected
    // The item's lock, taken by the start checks and released when the run ends.
    std::shared_ptr<ItemLock> lock;

    // The names of the item folder's files.
    CaseLayout layout() const;
};

// Something the run did not collect, and why: a folder it did not enter, a file it did not read.
struct NotCollected {
    std::string path;
    std::string reason;
    bool operator==(const NotCollected&) const = default;
};

// A file the run could not collect: what failed ("Open Failed", "Read Failed", "Digest
// Failed") and the system's reason, empty when it gave none.
struct FailedFile {
    std::string path;
    std::string failure;
    std::string reason;
    bool operator==(const FailedFile&) const = default;
};

// A collected file with a note: why its start sector was not found, or what differed when it
// was read through its volume (empty when nothing did).
struct FileNote {
    std::string path;
    std::string reason;
};
using SectorNotFound = FileNote;

template <>
struct SpooledFields<NotCollected> {
    static constexpr std::size_t count = 2;
    static std::array<std::string_view, 2> of(const NotCollected& entry) {
        return {entry.path, entry.reason};
    }
    static NotCollected entry(std::vector<std::string>& fields) {
        return {std::move(fields[0]), std::move(fields[1])};
    }
};

template <>
struct SpooledFields<FailedFile> {
    static constexpr std::size_t count = 3;
    static std::array<std::string_view, 3> of(const FailedFile& entry) {
        return {entry.path, entry.failure, entry.reason};
    }
    static FailedFile entry(std::vector<std::string>& fields) {
        return {std::move(fields[0]), std::move(fields[1]), std::move(fields[2])};
    }
};

template <>
struct SpooledFields<FileNote> {
    static constexpr std::size_t count = 2;
    static std::array<std::string_view, 2> of(const FileNote& entry) {
        return {entry.path, entry.reason};
    }
    static FileNote entry(std::vector<std::string>& fields) {
        return {std::move(fields[0]), std::move(fields[1])};
    }
};

// How many collected files one hash set matched.
struct HashSetTally {
    std::string label;
    std::uint64_t matches = 0;
    bool leftOut = false;  // its files get their row only
};

// The tallies of a run. `counter` counts over every run of the program and is never reset. Each
// list of files keeps its first kListedInMemory entries and counts the rest (see BoundedList).
struct RunCounters {
    std::int64_t count = 0;
    std::int64_t progress = 0;
    std::int64_t filesRead = 0;
    std::uint64_t bytesCollected = 0;  // the content of the report's rows
    std::int64_t filesFailed = 0;
    BoundedList<FailedFile> failedFiles;
    std::int64_t counter = 0;
    double lastBannerTime = 0;
    double lastProgressTime = 0;
    std::int64_t examined = 0;  // walked entries the run has recorded
    // Left out on a live system: folders not entered (pseudo and other filesystems, the
    // program's own folders) and files past the read bound, each once.
    BoundedList<NotCollected> notCollected;
    // Folders of the source that could not be listed (each also in notCollected): a run with
    // any has not read all it was asked to.
    std::int64_t foldersUnlisted = 0;
    // Files that changed while they were read, recorded as read, in order of examination.
    BoundedList<std::string> changedFiles;
    // Collected files whose start sector was not found (sector 0 in report, archive and
    // package), each with the reason, in the order recorded.
    BoundedList<SectorNotFound> sectorsNotFound;
    // Files another program held, read through their volume, in the order recorded.
    BoundedList<FileNote> readThroughVolume;
    // Matches against the hash sets: per set (in the order given) the files that matched; the
    // files left out of the archive and package for a set; the files of the other sets (known
    // files of interest), each with its sets.
    std::vector<HashSetTally> hashSets;
    std::int64_t filesLeftOut = 0;
    BoundedList<FileNote> filesOfInterest;
    // How the last run ended when it did not go through the whole tree.
    bool stopped = false;       // on request: a signal, or the window's Stop
    std::string outputFailure;  // the run's own output could not be written (empty: none)
    std::string droppedFile;    // the file a stop left unfinished and out (empty: none)
    // Why the outputs could not be closed whole after the run stopped on its own output (empty:
    // they were, and they agree on what was collected).
    std::string closeFailure;
    std::uint64_t rowsInReport = 0;  // the rows that reached the report whole
    // Where the earlier report was kept (empty: there was none), and the outputs sealed at the
    // end (empty when the run could not seal them).
    std::string keptReport;
    std::vector<SealedOutput> sealed;
    // When the run's line went into the run record (UTC), and the acquisition record written
    // at its end (empty: none yet, or it could not be written).
    std::string started;
    std::string record;
    // The files the run writes in its item folder, in the seal's order (set when its outputs
    // are opened; empty when the run was refused before).
    std::vector<OutputFile> outputFiles;
    std::string logFailure;  // the day's log could not be written or made durable
    // The durable points between files and the time spent making outputs durable, end included.
    std::int64_t durablePoints = 0;
    double syncSeconds = 0;
    // The digest threads the run ran, and why that many (0: the files were read and digested on
    // the run's own thread).
    unsigned digestThreads = 0;
    std::string digestThreadsWhy;

    // What a start resets before its checks.
    void resetForStart();
    // From now on the entries of every list past those kept in memory are also written to spool
    // files in `folder` (one per list, removed with the counters), so that all of them can be
    // visited after the run (forEach).
    void spoolListsIn(const std::string& folder, PlatformKind kind);
    // Why a list cannot visit every entry it counted (its spool could not be written, or there
    // is none); empty when every list can.
    std::string listFailure() const;
};

}  // namespace tavrin
