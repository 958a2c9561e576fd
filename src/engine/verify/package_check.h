#pragma once
// The check of the VICS package: its document read as a stream in the package's layout, every
// entry held against the report row of its path, every copy hashed once, and every report row of
// a type the package covers (as its record of file types says) found with its entry. Entries
// and rows meet by path in a sort in the scratch folder, whatever order they arrive in.
#include <string>
#include <vector>

#include "engine/base/case_layout.h"
#include "engine/verify/report_files.h"
#include "engine/verify/verify_result.h"

namespace tavrin {

struct PackageCheckInput {
    const CaseLayout* layout = nullptr;
    const RowSpool* rows = nullptr;
    std::string scratch;  // the folder of the scratch files
    bool listAll = false;
    VerifyProgress* progress = nullptr;
};

struct PackageOutcome {
    PackageSummary summary;
    ProblemList problems;
    std::string fatal;  // why the package could not be checked (names the file)
};

PackageOutcome checkPackage(const PackageCheckInput& input);

}  // namespace tavrin
