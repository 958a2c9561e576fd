#pragma once
// The acquisition record of a run that has ended, gathered and written: the facts of the case,
// the examiner, the host and the source, the run's options and counts, the digests of the
// item's outputs, and the run sections of the item's earlier record carried over.
#include <string>
#include <vector>

#include "engine/run/acquisition_record.h"
#include "engine/run/case_custody.h"
#include "engine/run/run_parameters.h"

namespace tavrin {

// The record's facts for a run that has ended; `outputs` are the digests of the item's outputs
// (the record itself not among them), `sealed` whether the seal written next covers them.
AcquisitionRecord acquisitionRecordOf(const RunParameters& params, const RunCounters& counters,
                                      const std::vector<SealedOutput>& outputs, bool sealed);

// The record of a run that has just started: its run has not ended, which a record that still
// says so after the run tells of a run that was killed or lost its power.
AcquisitionRecord startedRecordOf(const RunParameters& params, const RunCounters& counters);

// Writes the record into the item folder, replacing the earlier one in one step; the run
// sections of the earlier one are carried over, but for a section of this run's own start. When
// the new file cannot be made beside it (a full disk), the record is rewritten in place, in the
// room the record written at the run's start keeps for it. Returns its path. Throws OutputError.
std::string writeAcquisitionRecord(const CaseLayout& layout, AcquisitionRecord record);

}  // namespace tavrin
