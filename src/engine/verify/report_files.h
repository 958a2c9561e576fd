#pragma once
// The reports a check holds the folder against: the report of the last run, read whole before
// anything is compared with it, and the earlier reports kept beside it, whose rows account for
// the archive members of earlier runs.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/case_layout.h"
#include "engine/run/report_reader.h"
#include "engine/verify/verify_result.h"

namespace tavrin {

struct ReportFiles {
    std::vector<ReportRow> rows;      // of the report
    bool torn = false;                // its last line is torn
    std::vector<ReportRow> keptRows;  // of every kept earlier report, in name order
    std::uint64_t keptReports = 0;
    ProblemList problems;  // rows that could not be read, in the report and the kept ones
    std::string fatal;     // why the reports cannot be read (names the file)
};

ReportFiles readReportFiles(const CaseLayout& layout);

}  // namespace tavrin
