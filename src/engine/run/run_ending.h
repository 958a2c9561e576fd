#pragma once
// How a run ended, in the words the summary, the window, the command line and the record all
// use: completed, completed with files that could not be read, stopped, or failed and why.
#include <string>

#include "engine/run/run_parameters.h"

namespace tavrin {

enum class RunEndKind {
    completed,              // every file of the tree was read and recorded
    completedWithFailures,  // the tree was walked to its end, but files or folders were not read
    stopped,                // a stop request (the window's Stop, a signal) ended it early
    failed,                 // the run's own output could not be written
};

struct RunEnding {
    RunEndKind kind = RunEndKind::completed;
    // "Completed", "Completed with 2 failed files", "Stopped by the examiner",
    // "Failed: cannot create the report ..."
    std::string text;
};

// Read from the tallies of a run that has ended.
RunEnding runEnding(const RunCounters& counters);

}  // namespace tavrin
