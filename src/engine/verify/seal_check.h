#pragma once
// The check of the seal "<job>_Seal.sha256", when the folder has one: every output it lists is
// read again and its SHA-256 compared, so an output changed after the run sealed it is named
// plainly, even where its content still agrees with the report (an edited report).
#include <string>

#include "engine/base/case_layout.h"
#include "engine/verify/verify_result.h"

namespace tavrin {

struct SealOutcome {
    SealSummary summary;
    ProblemList problems;
    std::string fatal;  // why the seal could not be checked (names the file)
};

SealOutcome checkSeal(const CaseLayout& layout, VerifyProgress* progress);

}  // namespace tavrin
