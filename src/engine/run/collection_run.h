#pragma once
// A collection run's body, on the worker thread: the report, the package, the count and walk of
// the source folder, the examinations through the pipeline, and what closes them.
#include <cstddef>
#include <functional>

#include "engine/run/run_parameters.h"

namespace tavrin {

class Output;
class RunLog;

// Seconds on a monotonic clock, for the banner and progress timers.
using RunClock = std::function<double()>;
double steadySeconds();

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
    // The size and number of the blocks in flight, and the jobs between reader and recorder;
    // 0 keeps the defaults (1 MiB, 64, 1024).
    std::size_t blockSize = 0;
    std::size_t blockCount = 0;
    std::size_t jobsInFlight = 0;
};

// The run body, on the worker thread. Never throws: a failure outside the per-file handling
// is printed and logged, and the run ends (the caller then posts its end event as always).
void WalkPath(const RunParameters& params, RunCounters& counters, RunServices services);

}  // namespace tavrin
