#pragma once
// Runs the examinations of a walk through the three stages. With no compute threads every stage
// runs inline on the calling thread; otherwise one reader thread opens and reads the files in
// walk order, a pool of compute threads digests them (different files on different threads),
// and the calling thread records them in walk order. Memory in flight is bounded by a pool of
// blocks; a file larger than the pool streams through block by block. Both ways produce the
// same lines, rows, members and entries in the same order.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "engine/archive/zip_deflater.h"
#include "engine/location/volume_file_reader.h"
#include "engine/run/examination_recorder.h"
#include "engine/run/run_parameters.h"
#include "engine/run/run_services.h"

namespace tavrin {

struct PipelineShape {
    unsigned computeThreads = 0;      // 0: everything on the calling thread
    std::size_t blockSize = 1 << 20;  // bytes read at a time
    std::size_t blockCount = 64;      // blocks in flight (threaded)
    std::size_t jobsInFlight = 1024;  // examinations between reader and recorder (threaded)
    // A ZIP member larger than this is deflated in pieces of this many bytes (see ZipDeflater);
    // when a block holds a whole piece, the pieces of one file are deflated on several threads.
    std::uint64_t pieceSize = kPieceSize;
    // When no stage has moved for this long, reportStall gets what each stage waits for
    // (threaded; zero: never).
    std::chrono::milliseconds stallReportAfter{60'000};
    std::function<void(const std::string& text)> reportStall;
    // Set when the run is asked to stop: the reader walks no further, and a file with more than
    // dropAbove bytes still to read is dropped (not collected) rather than finished.
    const std::atomic<bool>* stop = nullptr;
    std::uint64_t dropAbove = 8 << 20;
    // Files this says lie on a pseudo filesystem (whose stated sizes are not true) are read to
    // their end, up to readToEndBound bytes, rather than to their stated size. Empty: none.
    std::function<bool(const platform::FileStatus& status)> readsToEnd;
    std::uint64_t readToEndBound = std::uint64_t{64} << 20;
    // Counts the bytes digested, for a watcher of the run; may be null.
    RunProgress* progress = nullptr;
    // Reads a file another program holds (its open refused, or its read broken off by a lock)
    // another way; null: such a file fails. Used on the reader's thread only.
    HeldFileReader* heldFiles = nullptr;
    // The digests computed beyond MD5 (for the report's columns and for matching hash sets).
    ExtraDigests extraDigests;

    // Why there are that many compute threads, for the run's log and summary.
    std::string computeThreadsWhy;

    // One compute thread per processor this process may keep busy (its affinity mask and its CPU
    // quota counted, see platform::processorBudget).
    static PipelineShape forThisMachine();
};

// The walk of the examination: calls visit for every entry, in walk order.
using EntryWalk =
    std::function<void(const std::function<void(const std::string& path, const std::string& name,
                                                platform::EntryKind kind)>& visit)>;

// Returns the failure that ended the examinations early (a stage failed, the others were
// cancelled and the job being recorded dropped), or null when every entry was recorded. The
// process never ends because of a stage's failure.
[[nodiscard]] std::exception_ptr runExaminations(const RunParameters& params, const EntryWalk& walk,
                                                 ExaminationRecorder& recorder,
                                                 const PipelineShape& shape);

}  // namespace tavrin
