#pragma once
// The reports a check holds the folder against: the report of the last run, read through before
// anything is compared with it, and the earlier reports kept beside it, whose rows account for
// the archive members of earlier runs. Their rows go to spools in the scratch folder, in report
// order, and each check reads them back from there: memory holds none of them.
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "engine/base/case_layout.h"
#include "engine/base/digest_choice.h"
#include "engine/run/report_reader.h"
#include "engine/verify/scratch_sort.h"
#include "engine/verify/verify_result.h"

namespace tavrin {

// Report rows written to a scratch spool, each with its position in it.
class RowSpool {
  public:
    explicit RowSpool(const std::string& scratch) : spool_(scratch) {}
    void add(const ReportRow& row);
    void finish() { spool_.finish(); }
    std::uint64_t count() const { return spool_.count(); }

    class Reader {
      public:
        explicit Reader(const RowSpool& rows) : reader_(rows.spool_) {}
        // The next row (the fields a check compares: all but the access and creation times and
        // the sector); false at the end.
        bool next(ReportRow& row);

      private:
        Spool::Reader reader_;
        std::string record_;
    };

  private:
    Spool spool_;
    std::string record_;
};

struct ReportFiles {
    std::unique_ptr<RowSpool> rows;      // of the report
    bool torn = false;                   // its last line is torn
    std::unique_ptr<RowSpool> keptRows;  // of every kept earlier report, in name order
    std::uint64_t keptReports = 0;
    ExtraDigests digests;            // the digests beyond MD5 that any row of the report holds
    std::string firstPath;           // of the report's first row
    bool rowInSource = false;        // a row of the report lies in the source given
    std::set<std::string> keywords;  // the report's keywords
    ProblemList problems;            // rows that could not be read, in the report and the kept ones
    std::string fatal;               // why the reports cannot be read (names the file)
};

// `source` (in platform form, empty when none is audited) is the folder rowInSource looks for.
ReportFiles readReportFiles(const CaseLayout& layout, const std::string& scratch,
                            const std::string& source);

}  // namespace tavrin
