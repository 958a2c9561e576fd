/*
 * Turns the tallies of an ended run into its kind and the sentence that describes it. The checks
 * run from gravest to mildest and the first match wins, so a run that was stopped and also has
 * failed files reads as stopped.
 */
#include "engine/run/run_ending.h"

#include <fmt/format.h>

namespace tavrin {

namespace {

std::string countOf(std::int64_t n, const char* one, const char* many) {
    return fmt::format("{} {}", n, n == 1 ? one : many);
}

// "2 failed files and 1 folder that could not be listed"
std::string whatWasNotRead(const RunCounters& counters) {
    std::string text;
    if (counters.filesFailed > 0) {
        text = countOf(counters.filesFailed, "failed file", "failed files");
    }
    if (counters.foldersUnlisted > 0) {
        // The joint is added only when failed files came first: with 0 failed files and 1 folder
        // the text starts at the folder.
        text += text.empty() ? "" : " and ";
        text += countOf(counters.foldersUnlisted, "folder that could not be listed",
                        "folders that could not be listed");
    }
    return text;
}

}  // namespace

RunEnding runEnding(const RunCounters& counters) {
    // Tested first because a broken output outranks everything else the tallies hold.
    if (!counters.outputFailure.empty()) {
        return {RunEndKind::failed, "Failed: " + counters.outputFailure};
    }
    if (counters.stopped) {
        return {RunEndKind::stopped, "Stopped by the examiner"};
    }
    if (counters.filesFailed > 0 || counters.foldersUnlisted > 0) {
        return {RunEndKind::completedWithFailures, "Completed with " + whatWasNotRead(counters)};
    }
    return {RunEndKind::completed, "Completed"};
}

}  // namespace tavrin
