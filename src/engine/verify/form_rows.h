#pragma once
// The item's report read again row by row, in its order, for the checks of the forms written
// beside it.
#include <functional>
#include <string>

#include "engine/base/case_layout.h"
#include "engine/run/report_reader.h"

namespace tavrin {

// Calls onRow for every well-formed row in order; the reason the report could not be read
// whole, or empty (rows that cannot be read are the report check's problems).
std::string forEachReportRow(const CaseLayout& layout,
                             const std::function<void(const ReportRow&)>& onRow);

}  // namespace tavrin
