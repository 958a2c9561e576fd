#include "engine/run/run_summary.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/base/output.h"
#include "engine/base/text_render.h"
#include "engine/log/run_log.h"
#include "engine/run/run_ending.h"

namespace tavrin {

namespace {

// Prints and logs one warning line.
void warn(Output& out, RunLog& log, const std::string& text) {
    out.print(text);
    log.warning(text);
}

// After the entries a list kept, how many more it counted: those are in the log, each logged
// when it was met.
template <typename List>
void sayMore(const List& list, const std::string& indent, Output& out, RunLog& log) {
    if (list.more() > 0) {
        warn(out, log, indent + moreEntriesLine(list.more()));
    }
}

// What a run on a live system left out, and the files that changed while read: neither is a
// read failure, so both stand apart from the list above.
void listLiveSystemNotes(const RunCounters& counters, Output& out, RunLog& log) {
    if (!counters.notCollected.empty()) {
        for (const NotCollected& item : counters.notCollected) {
            warn(out, log, fmt::format("Not collected: {} -- {}", item.path, item.reason));
        }
        sayMore(counters.notCollected, "", out, log);
        warn(out, log, fmt::format("Total Not Collected:\t{}\n", counters.notCollected.size()));
    }
    if (!counters.changedFiles.empty()) {
        warn(out, log,
             "Warning: The following files changed while collected; each is recorded as it was "
             "read");
        for (const std::string& path : counters.changedFiles) {
            warn(out, log, path);
        }
        sayMore(counters.changedFiles, "", out, log);
        warn(out, log,
             fmt::format("Total Files changed while collected:\t{}\n",
                         counters.changedFiles.size()));
    }
}

// The collected files without a start sector, under each reason in the order first met: they
// are in the report, archive and package with sector 0.
void listSectorsNotFound(const RunCounters& counters, Output& out, RunLog& log) {
    const auto& missing = counters.sectorsNotFound;
    if (missing.empty()) {
        return;
    }
    warn(out, log,
         "Warning: start sector not found for the following files; they were collected, with "
         "sector 0");
    std::vector<const std::string*> reasons;
    for (const SectorNotFound& file : missing) {
        if (std::none_of(reasons.begin(), reasons.end(),
                         [&](const std::string* reason) { return *reason == file.reason; })) {
            reasons.push_back(&file.reason);
        }
    }
    for (const std::string* reason : reasons) {
        warn(out, log, "Start sector not found: " + *reason);
        for (const SectorNotFound& file : missing) {
            if (file.reason == *reason) {
                warn(out, log, "    " + file.path);
            }
        }
    }
    sayMore(missing, "    ", out, log);
    warn(out, log, fmt::format("Total Start Sectors Not Found:\t{}\n", missing.size()));
}

// Files another program held, read through their volume: collected, but what that program
// still held in memory is not in them.
void listReadThroughVolume(const RunCounters& counters, Output& out, RunLog& log) {
    const auto& files = counters.readThroughVolume;
    if (files.empty()) {
        return;
    }
    warn(out, log,
         "Warning: the following files were in use by another program and were read through the "
         "volume: the bytes on disk when read, without what that program still held in memory");
    for (const FileNote& file : files) {
        warn(out, log,
             file.reason.empty() ? "    " + file.path
                                 : fmt::format("    {} ({})", file.path, file.reason));
    }
    sayMore(files, "    ", out, log);
    warn(out, log, fmt::format("Total Read Through the Volume:\t{}\n", files.size()));
}

// The hash sets' matches: the known files of interest one by one, then how many files each set
// matched and how many were left out of the archive and the package.
void listHashSetMatches(const RunCounters& counters, Output& out, RunLog& log) {
    if (!counters.filesOfInterest.empty()) {
        warn(out, log, "Known files of interest (in a hash set that is not left out):");
        for (const FileNote& file : counters.filesOfInterest) {
            warn(out, log, fmt::format("    {} ({})", file.path, file.reason));
        }
        sayMore(counters.filesOfInterest, "    ", out, log);
        warn(out, log,
             fmt::format("Total Known Files of Interest:\t{}\n", counters.filesOfInterest.size()));
    }
    for (const HashSetTally& set : counters.hashSets) {
        const std::string line =
            fmt::format("Hash set \"{}\": {} files{}", set.label, set.matches,
                        set.leftOut ? ", left out of the archive and the package" : "");
        out.print(line);
        log.info(line);
    }
    if (!counters.hashSets.empty()) {
        const std::string line =
            fmt::format("Total Left Out by Hash Sets:\t{}\n", counters.filesLeftOut);
        out.print(line);
        log.info(line);
    }
}

}  // namespace

std::string moreEntriesLine(std::uint64_t more) {
    return fmt::format("... and {} more (all in the log)", more);
}

std::string failedFileLine(const FailedFile& failed) {
    return failed.reason.empty()
               ? fmt::format("{} -- {}", failed.path, failed.failure)
               : fmt::format("{} -- {}: {}", failed.path, failed.failure, failed.reason);
}

void endOfRunSummary(const RunCounters& counters, std::chrono::nanoseconds runtime, Output& out,
                     RunLog& log) {
    // How the run ended heads the summary: a run that failed or was stopped is never
    // announced as finished.
    const RunEnding ending = runEnding(counters);
    out.print(ending.text);
    log.info("Import Finished");
    if (ending.kind == RunEndKind::completed) {
        log.info(ending.text);
    } else {
        log.warning(ending.text);
    }
    const auto both = [&](const std::string& text) {
        out.print(text);
        log.error(text);
    };
    if (counters.filesFailed >= 1) {
        both("Warning: The following files could not be read, and were skipped");
        for (const FailedFile& failed : counters.failedFiles) {
            both(failedFileLine(failed));
        }
        if (counters.failedFiles.more() > 0) {
            both(moreEntriesLine(counters.failedFiles.more()));
        }
        both(fmt::format("Total File Read Errors:\t{}\n", counters.filesFailed));
    }
    listLiveSystemNotes(counters, out, log);
    listSectorsNotFound(counters, out, log);
    listReadThroughVolume(counters, out, log);
    listHashSetMatches(counters, out, log);
    const std::string success =
        fmt::format("Total Files Successfully Read:\t{}\n", counters.filesRead);
    out.print(success);
    log.info(success);
    if (counters.stopped) {
        const std::string stopped =
            fmt::format("Run stopped on request: {} of the {} counted files were examined.",
                        counters.examined, counters.count);
        out.print(stopped);
        log.warning(stopped);
        if (!counters.droppedFile.empty()) {
            const std::string dropped =
                "Left out by the stop, unfinished when it came: " + counters.droppedFile;
            out.print(dropped);
            log.warning(dropped);
        }
    }
    if (!counters.keptReport.empty()) {
        const std::string kept = "The earlier report is kept as " + counters.keptReport;
        out.print(kept);
        log.info(kept);
    }
    if (!counters.sealed.empty()) {
        out.print("Sealed outputs (SHA-256):");
        for (const SealedOutput& output : counters.sealed) {
            out.print(fmt::format("  {}\n    SHA-256 {}", output.name, output.sha256));
        }
    }
    if (!counters.logFailure.empty()) {
        // Once, here: a log that cannot be written cannot tell of itself.
        out.print("Log Failure: " + counters.logFailure +
                  ". The run's record is the report and this summary; check the Logs folder's "
                  "drive.");
    }
    const std::string duration = durationText(runtime);
    out.print("Total Runtime= " + duration);
    log.info("\n Total Runtime= " + duration + " seconds");
    log.flush();
}

}  // namespace tavrin
