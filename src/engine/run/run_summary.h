#pragma once
// The end of a run as the examiner reads it: what could not be read, how many files were, and
// how long it took.
#include <chrono>
#include <cstdint>
#include <string>

#include "engine/run/run_parameters.h"

namespace tavrin {

class Output;
class RunLog;

// The line after the entries a list kept in memory: how many more it counted, all of which
// the log has.
std::string moreEntriesLine(std::uint64_t more);

// A failed file as the summary and the window list it: "<path> -- <failure>: <reason>".
std::string failedFileLine(const FailedFile& failed);

// Prints and logs the end-of-run summary.
void endOfRunSummary(const RunCounters& counters, std::chrono::nanoseconds runtime, Output& out,
                     RunLog& log);

}  // namespace tavrin
