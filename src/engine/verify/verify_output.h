#pragma once
// The result of a check as text: the summary lines, then the problems kept in full (and the count
// of the rest), and with listAll the members and copies only earlier runs account for; or the
// same as one JSON document. Each is written once, straight to the stream.
#include <ostream>

#include "engine/verify/case_verifier.h"

namespace tavrin {

// quiet leaves out the lines that only describe what was checked.
void writeVerifyLines(const VerifyResult& result, bool quiet, std::ostream& out);
void writeVerifyJson(const VerifyResult& result, std::ostream& out);

}  // namespace tavrin
