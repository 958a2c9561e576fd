/*
 * Streams the report through a checked file and hands each parsed row to the caller, then turns a
 * failed open or a read that broke off into the returned reason.
 */
#include "engine/verify/form_rows.h"

#include <istream>

#include "engine/verify/checked_file.h"

namespace tavrin {

std::string forEachReportRow(const CaseLayout& layout,
                             const std::function<void(const ReportRow&)>& onRow) {
    CheckedFile file;
    if (!file.open(layout.itemFolder(), layout.report(), layout.kind())) {
        return "the report cannot be read again: " + file.failure();
    }
    CheckedFileBuffer buffer(file);
    std::istream in(&buffer);
    readReport(in, [&](ReportRow&& row) { onRow(row); });
    // Rows read before a failure have already gone to onRow, so a caller must look at this result
    // too.
    return buffer.failed() ? "the report cannot be read again to its end" : "";
}

}  // namespace tavrin
