#pragma once
// The result of a check as text: the summary lines, then the problems kept in full (and the count
// of the rest), and with listAll the members and copies only earlier runs account for; or the
// same as one JSON document. Each is written once, straight to the stream.
#include <ostream>
#include <string>
#include <vector>

#include "engine/run/acquisition_record.h"
#include "engine/verify/case_verifier.h"

namespace tavrin {

// quiet leaves out the lines that only describe what was checked.
void writeVerifyLines(const VerifyResult& result, bool quiet, std::ostream& out);
void writeVerifyJson(const VerifyResult& result, std::ostream& out);

// The result as a page of the acquisition record's look: `facts` first (case, item, when, where),
// the summary and what was checked, then the problems kept in full.
std::string verifyPageHtml(const VerifyResult& result, const std::vector<RecordFact>& facts);

// Writes the page to `path`, which must lie outside the item folder: verify never writes into the
// item. Throws TavrinError saying why it cannot.
void writeVerifyPage(const VerifyResult& result, const std::vector<RecordFact>& facts,
                     const std::string& path);

}  // namespace tavrin
