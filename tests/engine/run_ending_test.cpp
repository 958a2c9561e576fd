/*
 * Feeds a table of run counters to runEnding and checks the kind and the exact words that come
 * back. Each row fills a fresh RunCounters, so no row depends on the one before. The expected
 * texts also pin the singular and plural forms, and failed files being named before folders.
 */
#include "engine/run/run_ending.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

struct EndingCase {
    const char* what;
    std::int64_t filesFailed;
    std::int64_t foldersUnlisted;
    bool stopped;
    const char* outputFailure;
    RunEndKind kind;
    const char* text;
};

// An output failure outranks a stop, and a stop outranks files that could not be read: the
// words name what the examiner must act on first.
TEST(RunEnding, NamesHowTheRunEnded) {
    // The last two rows set two causes at once: 2 failed files with a stop give the stop's text
    // alone, and a stop with an output failure gives the failure's.
    const EndingCase cases[] = {
        {"whole", 0, 0, false, "", RunEndKind::completed, "Completed"},
        {"one failed", 1, 0, false, "", RunEndKind::completedWithFailures,
         "Completed with 1 failed file"},
        {"failed and unlisted", 3, 2, false, "", RunEndKind::completedWithFailures,
         "Completed with 3 failed files and 2 folders that could not be listed"},
        {"unlisted only", 0, 1, false, "", RunEndKind::completedWithFailures,
         "Completed with 1 folder that could not be listed"},
        {"stopped", 2, 0, true, "", RunEndKind::stopped, "Stopped by the examiner"},
        {"disk full", 0, 0, true, "No space left on device", RunEndKind::failed,
         "Failed: No space left on device"},
    };
    for (const EndingCase& c : cases) {
        RunCounters counters;
        counters.filesFailed = c.filesFailed;
        counters.foldersUnlisted = c.foldersUnlisted;
        counters.stopped = c.stopped;
        counters.outputFailure = c.outputFailure;
        const RunEnding ending = runEnding(counters);
        EXPECT_EQ(ending.kind, c.kind) << c.what;
        EXPECT_EQ(ending.text, c.text) << c.what;
    }
}

}  // namespace
}  // namespace tavrin
