#pragma once
// The check of one evidence archive (TAR or ZIP): every member read and hashed once, every report
// row found with its content, and every member accounted for: by a row of the report, or (for
// members of earlier runs, and earlier members a later one of the same name replaces) by a row
// of a kept earlier report with the same content. A member no report accounts for is a problem.
//
// Rows, kept rows and members meet by member name in a sort in the scratch folder, whatever order
// they arrive in; the problems are listed by report line and by member offset, so the result
// does not depend on the order the rows and members were written in.
#include <string>
#include <vector>

#include "engine/archive/container_format.h"
#include "engine/base/digest_choice.h"
#include "engine/base/platform_kind.h"
#include "engine/verify/report_files.h"
#include "engine/verify/verify_result.h"

namespace tavrin {

struct ArchiveCheckInput {
    ContainerFormat format = ContainerFormat::Tar;
    std::string file;
    std::string itemFolder;
    PlatformKind folderKind = PlatformKind::Linux;  // the form of the item folder's paths
    PlatformKind memberKind = PlatformKind::Linux;  // the rules the member names were made by
    const RowSpool* rows = nullptr;
    const RowSpool* keptRows = nullptr;
    ExtraDigests digests;  // the digests beyond MD5 the rows hold, each checked
    std::string scratch;   // the folder of the scratch files
    bool listAll = false;
    VerifyProgress* progress = nullptr;
};

struct ArchiveOutcome {
    ArchiveSummary summary;
    ProblemList problems;
    std::string fatal;  // why the archive could not be checked (names it)
};

ArchiveOutcome checkArchive(const ArchiveCheckInput& input);

}  // namespace tavrin
