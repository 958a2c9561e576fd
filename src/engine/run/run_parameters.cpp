/*
 * Resets the tallies between runs, moves their long lists to disk and derives the item's file
 * names. spoolListsIn() sets up the spool files, and listFailure() later tells whether one of them
 * failed.
 */
#include "engine/run/run_parameters.h"

#include <fmt/format.h>

#include "engine/base/path_form.h"
#include "engine/platform/host_info.h"
#include "engine/platform/random_uuid.h"
#include "engine/run/output_folder.h"

namespace tavrin {

// Fields are cleared one by one, so a new tally must be added here by hand. count, progress,
// examined, counter and the two times are not touched and keep their values.
void RunCounters::resetForStart() {
    filesRead = 0;
    bytesCollected = 0;
    filesFailed = 0;
    failedFiles.clear();
    closeFailure.clear();
    rowsInReport = 0;
    notCollected.clear();
    foldersUnlisted = 0;
    changedFiles.clear();
    sectorsNotFound.clear();
    readThroughVolume.clear();
    hashSets.clear();
    filesLeftOut = 0;
    filesOfInterest.clear();
    stopped = false;
    outputFailure.clear();
    digestThreads = 0;
    digestThreadsWhy.clear();
    droppedFile.clear();
    keptReport.clear();
    sealed.clear();
    started.clear();
    record.clear();
    outputFiles.clear();
    logFailure.clear();
    durablePoints = 0;
    syncSeconds = 0;
}

void RunCounters::spoolListsIn(const std::string& folder, PlatformKind kind) {
    // Named by the process and a random suffix: runs of one workspace share its Temp folder.
    const std::string stem =
        fmt::format("lists-{}-{}", platform::processId(), randomUuid4().substr(0, 8));
    // Generic because the lists hold different entry types. A stem gives names like
    // lists-4711-1a2b3c4d-failed.spool.
    const auto spool = [&](auto& list, std::string_view name) {
        list.spoolTo(joinPath(folder, fmt::format("{}-{}.spool", stem, name), kind));
    };
    spool(failedFiles, "failed");
    spool(notCollected, "not-collected");
    spool(changedFiles, "changed");
    spool(sectorsNotFound, "sectors");
    spool(readThroughVolume, "through-volume");
    spool(filesOfInterest, "of-interest");
}

// Reports the first failure in the order below, even if several lists failed. A list spooled above
// must also be asked here.
std::string RunCounters::listFailure() const {
    for (const std::string& failure :
         {failedFiles.spoolFailure(), notCollected.spoolFailure(), changedFiles.spoolFailure(),
          sectorsNotFound.spoolFailure(), readThroughVolume.spoolFailure(),
          filesOfInterest.spoolFailure()}) {
        if (!failure.empty()) {
            return failure;
        }
    }
    return {};
}

// Computed anew at each call, so outputPath, caseId, sourceId and kind must be set before.
CaseLayout RunParameters::layout() const {
    return itemLayout(outputPath, caseId, sourceId, kind);
}

}  // namespace tavrin
