#pragma once
// Reads back the CSV report "<case>_<item>_Report.csv" in the exact form the report writer
// makes: the nine-column header (with "SHA1" and "SHA256" after it when the run computed
// them), then one row per examination, every field in double quotes
// (quotes doubled), lines ended by CR LF, bytes as written (names that are not UTF-8 included).
// A row that does not have this form is a problem of its own and the reading goes on; a torn
// last line (a run that was killed while writing) is reported, not fatal. Fields are bounded in
// length, so a hostile report cannot make the reader hold more than one bounded row at a time.
#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <vector>

#include "engine/base/digest_choice.h"

namespace tavrin {

struct ReportRow {
    std::uint64_t line = 0;  // line number where the row begins (the header is line 1)
    std::string path;
    std::string name;
    std::uint64_t size = 0;
    std::string modified;
    std::string accessed;
    std::string created;
    std::string md5;       // 32 upper-case hexadecimal digits
    std::string sha1;      // 40 of them, when the report has the column; empty otherwise
    std::string sha256;    // 64 of them, likewise
    std::string hashSets;  // the "Hash Set" column, when the report has it
    // Whether a hash set the run left out holds the file: it then has no archive member,
    // package copy or entry.
    bool leftOutBySet() const;
    std::string sector;
    std::string keyword;
};

struct ReportScan {
    bool headerOk = false;       // the first line is the report's header
    ExtraDigests digests;        // the digest columns the header has beyond MD5
    bool hashSetColumn = false;  // the header ends with "Hash Set"
    std::string headerProblem;
    std::uint64_t rows = 0;             // well-formed rows delivered
    std::vector<std::string> problems;  // rows that could not be taken, with their line
    bool tornLastLine = false;
};

inline constexpr std::size_t kMaxReportField = 256 * 1024;
inline constexpr std::size_t kMaxReportProblems = 1000;  // beyond this, counted only

// The digests beyond MD5 that any of the rows holds.
ExtraDigests digestsHeldBy(const std::vector<ReportRow>& rows);

// Reads the report from the stream; onRow is called for each well-formed row in order.
// Stops at the header when it is not the report's header.
ReportScan readReport(std::istream& in, const std::function<void(ReportRow&&)>& onRow);

}  // namespace tavrin
