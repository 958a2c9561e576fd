#pragma once
// Reads back the CSV report "<case>_<item>_Report.csv" in the exact form the report writer
// makes: the nine-column header, then one row per examination, every field in double quotes
// (quotes doubled), lines ended by CR LF, bytes as written (names that are not UTF-8 included).
// A row that does not have this form is a problem of its own and the reading goes on; a torn
// last line (a run that was killed while writing) is reported, not fatal. Fields are bounded in
// length, so a hostile report cannot make the reader hold more than one bounded row at a time.
#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <vector>

namespace tavrin {

struct ReportRow {
    std::uint64_t line = 0;  // line number where the row begins (the header is line 1)
    std::string path;
    std::string name;
    std::uint64_t size = 0;
    std::string modified;
    std::string accessed;
    std::string created;
    std::string md5;  // 32 upper-case hexadecimal digits
    std::string sector;
    std::string keyword;
};

struct ReportScan {
    bool headerOk = false;  // the first line is the report's header
    std::string headerProblem;
    std::uint64_t rows = 0;             // well-formed rows delivered
    std::vector<std::string> problems;  // rows that could not be taken, with their line
    bool tornLastLine = false;
};

inline constexpr std::size_t kMaxReportField = 256 * 1024;
inline constexpr std::size_t kMaxReportProblems = 1000;  // beyond this, counted only

// Reads the report from the stream; onRow is called for each well-formed row in order.
// Stops at the header when it is not the report's header.
ReportScan readReport(std::istream& in, const std::function<void(ReportRow&&)>& onRow);

}  // namespace tavrin
