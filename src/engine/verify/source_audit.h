#pragma once
// The audit of the source: the source folder walked and read again through the collection
// pipeline (access times left as they were), each file's MD5, size and modified time held
// against its report row; files changed, missing, unreadable and new are problems. The files
// read and the report's rows meet by path in a sort in the scratch folder, whatever order they
// arrive in.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/base/digest_choice.h"
#include "engine/base/platform_kind.h"
#include "engine/verify/report_files.h"
#include "engine/verify/verify_result.h"

namespace tavrin {

class HeldFileReader;

struct SourceAuditInput {
    std::string source;      // in platform form
    std::string itemFolder;  // never walked, even when the source holds it
    std::string tavData;     // the program's own TavData folder, never walked either
    // The folders the run did not enter (other and pseudo filesystems, the program's own
    // folders): the audit walks the source with the run's own boundary.
    std::vector<std::string> notEntered;
    PlatformKind kind = PlatformKind::Linux;
    int computeThreads = -1;  // digest threads; -1 one per processor the process may use
    const RowSpool* rows = nullptr;
    ExtraDigests digests;  // the digests beyond MD5 the rows hold, each checked
    const std::set<std::string>* keywords = nullptr;  // the report's keywords
    std::string scratch;                              // the folder of the scratch files
    VerifyProgress* progress = nullptr;
    // Reads files another program holds when it is not the audit's own (on Windows they are
    // read through their NTFS volume).
    HeldFileReader* heldFiles = nullptr;
};

struct SourceOutcome {
    SourceSummary summary;
    ProblemList problems;
};

// Throws what the pipeline throws (a set-up failure, a failed walk).
SourceOutcome auditSource(const SourceAuditInput& input);

}  // namespace tavrin
