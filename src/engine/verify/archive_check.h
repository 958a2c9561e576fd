#pragma once
// The check of one evidence archive (TAR or ZIP): every member read and hashed once, every report
// row found with its content, and every member accounted for: by a row of the report, or (for
// members of earlier runs, and earlier members a later one of the same name replaces) by a row
// of a kept earlier report with the same content. A member no report accounts for is a problem.
#include <string>
#include <vector>

#include "engine/archive/container_format.h"
#include "engine/base/platform_kind.h"
#include "engine/run/report_reader.h"
#include "engine/verify/verify_result.h"

namespace tavrin {

struct ArchiveCheckInput {
    ContainerFormat format = ContainerFormat::Tar;
    std::string file;
    std::string itemFolder;
    PlatformKind folderKind = PlatformKind::Linux;  // the form of the item folder's paths
    PlatformKind memberKind = PlatformKind::Linux;  // the rules the member names were made by
    const std::vector<ReportRow>* rows = nullptr;
    const std::vector<ReportRow>* keptRows = nullptr;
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
