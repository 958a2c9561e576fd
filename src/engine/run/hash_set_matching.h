#pragma once
// A run's hash sets: read before the run starts (a bad set refuses the run before anything of
// the item is written), then each collected file's digests matched against them. A match names
// the sets in the report's "Hash Set" column; a file of a set the examiner leaves out keeps its
// row but gets no archive member, package copy or entry, and its column says so.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/output.h"
#include "engine/hashsets/hash_sets.h"
#include "engine/log/run_log.h"
#include "engine/run/csv_report.h"
#include "engine/run/examination_job.h"

namespace tavrin {

// Reads the sets into a scratch folder of `tempFolder`; null when none is given. Throws
// TavrinError for a bad set, or a set to leave out that no set given is labelled.
// Prints and logs how many digests each set gave.
std::unique_ptr<HashSets> loadHashSets(const std::vector<HashSetSpec>& specs,
                                       const std::vector<std::string>& leaveOut,
                                       const std::string& tempFolder, Output& out, RunLog& log);

struct SetMatch {
    std::vector<std::uint16_t> sets;  // by position, ascending
    bool leftOut = false;             // one of them is left out
    bool ofInterest = false;          // one of them is not
    std::string column;               // "NSRL (left out); Case 12"
};

// The file's digests as the job holds them (those in `computed` beyond MD5) against the sets.
SetMatch matchSets(const HashSets& sets, const std::vector<std::string>& leaveOut,
                   const ExaminationJob& job, const ExtraDigests& computed);

}  // namespace tavrin
