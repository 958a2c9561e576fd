#include "engine/run/report_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "engine/run/csv_records.h"

namespace tavrin {

namespace {

constexpr std::size_t kColumns = 9;
const std::array<std::string_view, kColumns> kHeader = {
    "Path",         "File", "Size",   "Modified Time", "Accessed Time",
    "Created Time", "MD5",  "Sector", "Keyword"};

bool isMd5Text(std::string_view s) {
    return s.size() == 32 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
           });
}

bool parseSize(std::string_view s, std::uint64_t& value) {
    if (s.empty() || s.size() > 19 || (s.size() > 1 && s[0] == '0')) {
        return false;
    }
    value = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
}

}  // namespace

ReportScan readReport(std::istream& in, const std::function<void(ReportRow&&)>& onRow) {
    ReportScan scan;
    CsvRecordReader reader(in, kColumns, kMaxReportField);
    CsvRecord r;
    if (!reader.next(r)) {
        scan.headerProblem = "the report is empty";
        return scan;
    }
    if (!r.fault.empty() || r.fields.size() != kColumns ||
        !std::equal(kHeader.begin(), kHeader.end(), r.fields.begin()) || !r.terminated) {
        scan.headerProblem =
            "its first line is not the report header \"Path\",\"File\",\"Size\",\"Modified "
            "Time\",\"Accessed Time\",\"Created Time\",\"MD5\",\"Sector\",\"Keyword\"";
        return scan;
    }
    scan.headerOk = true;
    std::uint64_t problemCount = 0;
    const auto problem = [&](std::uint64_t line, const std::string& text) {
        if (++problemCount <= kMaxReportProblems) {
            scan.problems.push_back(fmt::format("line {}: {}", line, text));
        } else if (problemCount == kMaxReportProblems + 1) {
            scan.problems.push_back("further malformed rows are not listed");
        }
    };
    while (reader.next(r)) {
        if (!r.terminated && in.peek() == EOF) {
            scan.tornLastLine = true;
            problem(r.startLine,
                    "the last line is cut short (the run that wrote it was stopped); the row is "
                    "not checked");
            break;
        }
        if (r.oversized) {
            problem(r.startLine, fmt::format("field {} is longer than {} bytes; the row is not "
                                             "checked",
                                             r.oversizedField, kMaxReportField));
            continue;
        }
        if (!r.fault.empty()) {
            problem(r.startLine, r.fault + "; the row is not checked");
            continue;
        }
        if (r.fields.size() != kColumns) {
            problem(r.startLine, fmt::format("the row has {} fields, not 9; it is not checked",
                                             r.fields.size()));
            continue;
        }
        ReportRow row;
        row.line = r.startLine;
        if (!parseSize(r.fields[2], row.size)) {
            problem(r.startLine, "the Size field is not a decimal number; the row is not checked");
            continue;
        }
        if (!isMd5Text(r.fields[6])) {
            problem(r.startLine,
                    "the MD5 field is not 32 upper-case hexadecimal digits; the row is not "
                    "checked");
            continue;
        }
        if (r.fields[0].empty()) {
            problem(r.startLine, "the Path field is empty; the row is not checked");
            continue;
        }
        row.path = std::move(r.fields[0]);
        row.name = std::move(r.fields[1]);
        row.modified = std::move(r.fields[3]);
        row.accessed = std::move(r.fields[4]);
        row.created = std::move(r.fields[5]);
        row.md5 = std::move(r.fields[6]);
        row.sector = std::move(r.fields[7]);
        row.keyword = std::move(r.fields[8]);
        ++scan.rows;
        onRow(std::move(row));
    }
    return scan;
}

}  // namespace tavrin
