#pragma once
// A collection run's body, on the worker thread: the report, the package, the count and walk of
// the source folder, the examinations through the pipeline, and what closes them.
#include "engine/run/run_parameters.h"
#include "engine/run/run_services.h"

namespace tavrin {

// Writes the rows of the running run's report still in memory to the file; for a process that
// is about to end at once (a second stop signal). Any thread; never throws.
void flushActiveReport() noexcept;

// The run body, on the worker thread. Never throws: a failure outside the per-file handling
// is printed and logged, and the run ends (the caller then posts its end event as always).
void runCollection(const RunParameters& params, RunCounters& counters, RunServices services);

}  // namespace tavrin
