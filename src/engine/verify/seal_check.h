#pragma once
// The check of the seal "<job>_Seal.sha256" and the run record "<job>_Runs.txt", which every item
// folder must have, whole: every output the seal lists is read again and its SHA-256 compared, so
// an output changed after the run sealed it is named plainly, even where its content still agrees
// with the report (an edited report); a run the record lists and the seal does not cover did not
// finish; an output the last sealed run wrote that is gone, and an output the seal does not cover,
// make the record incomplete.
#include <string>
#include <string_view>

#include "engine/base/case_layout.h"
#include "engine/verify/verify_result.h"

namespace tavrin {

// The last problem of an item folder that has neither a seal nor a run record.
inline constexpr std::string_view kNotSealed =
    "not sealed: the record cannot prove that it is complete";

struct SealOutcome {
    SealSummary summary;
    ProblemList problems;
    std::string fatal;  // why the seal could not be checked (names the file)
};

SealOutcome checkSeal(const CaseLayout& layout, VerifyProgress* progress);

}  // namespace tavrin
