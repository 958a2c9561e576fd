#include "engine/run/run_parameters.h"

#include "engine/run/output_folder.h"

namespace tavrin {

void RunCounters::resetForStart() {
    filesRead = 0;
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
    droppedFile.clear();
    keptReport.clear();
    sealed.clear();
    outputFiles.clear();
    logFailure.clear();
    durablePoints = 0;
    syncSeconds = 0;
}

CaseLayout RunParameters::layout() const {
    return itemLayout(outputPath, caseId, sourceId, kind);
}

}  // namespace tavrin
