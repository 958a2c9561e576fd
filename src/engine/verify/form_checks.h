#pragma once
// The item's forms for people and other tools held against what they describe: the DFXML's
// fileobjects and the bodyfile's lines against the report's rows, one for one and in order (the
// run wrote them together), and the acquisition record's outputs against the seal. Each reads
// its form and the report line by line, so memory stays bounded whatever their size.
#include "engine/base/case_layout.h"
#include "engine/verify/verify_result.h"

namespace tavrin {

// Each: nothing to check when the item has no such form (summary.present is false).
FormOutcome checkDfxml(const CaseLayout& layout);
FormOutcome checkBodyfile(const CaseLayout& layout);
FormOutcome checkRecord(const CaseLayout& layout);

}  // namespace tavrin
