#pragma once
// The check an examiner runs before handing a case folder on: the CSV report read back, every
// row found with its content in the TAR and ZIP evidence archives and every member accounted for,
// the VICS package and its copies held against the report, the seal and the run record (a folder
// without them is never passed), and, when asked, the source folder read again and compared with
// the report as an audit. Nothing is
// extracted and nothing in the case folder is written; every byte is read once (the sealed
// outputs twice).
//
// Bounds: every file is read up to the size it had when opened, so the time is linear in the
// bytes of the item folder (and of the source, when audited) and, up to a logarithm of the sorts,
// in its count of report rows, members and entries. Rows, members and entries go to scratch files
// in the workspace's Temp folder (scratch_sort.h), so memory holds a bounded share of them, one
// name and size per package copy, and at most kMaxListedProblems problems in full, whatever the
// number of rows and problems.
#include <optional>
#include <string>
#include <vector>

#include "engine/base/platform_kind.h"
#include "engine/verify/verify_result.h"

namespace tavrin {

struct VerifyRequest {
    std::string caseId;
    std::string itemId;
    std::string workDirectory;  // holds TavData
    std::optional<std::string> source;
    PlatformKind kind = PlatformKind::Linux;  // the machine's kind
    bool listAll = false;  // also list members and copies that only earlier runs account for
    int computeThreads =
        -1;  // digest threads of the source audit; -1 one per processor the process may use
};

struct VerifyResult {
    int status = 0;     // 0 all agree, 1 a problem was found, 2 the check could not be made
    std::string fatal;  // why the check could not be made
    std::string itemFolder;
    std::string report;
    std::uint64_t rows = 0;
    bool tornReport = false;
    std::uint64_t keptReports = 0;
    ArchiveSummary tar;
    ArchiveSummary zip;
    PackageSummary package;
    SourceSummary source;
    SealSummary seal;
    // The DFXML, the bodyfile and the acquisition record.
    FormSummary dfxml;
    FormSummary bodyfile;
    FormSummary record;
    ProblemList problems;
    double seconds = 0;
};

// Never throws: a failure to check anything is status 2 with the reason in `fatal`.
VerifyResult verifyCase(const VerifyRequest& request, VerifyProgress* progress = nullptr);

}  // namespace tavrin
