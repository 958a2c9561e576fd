/*
 * Reads a report back row by row and checks that each row has the form its header promises. The
 * header decides which digest and hash set columns follow the nine fixed ones, and with that the
 * exact field count of the rows. A wrong header ends the scan at once, while a bad row is noted as
 * a problem and skipped. Good rows are handed to the callback as they are read and not kept, so
 * the caller decides what stays in memory.
 */
#include "engine/run/report_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <tuple>

#include "engine/run/csv_records.h"
#include "engine/run/csv_report.h"

namespace tavrin {

namespace {

constexpr std::size_t kColumns = 9;
const std::array<std::string_view, kColumns> kHeader = {
    "Path",         "File", "Size",   "Modified Time", "Accessed Time",
    "Created Time", "MD5",  "Sector", "Keyword"};

// The reader needs its column limit before the header has been seen, so it gets the widest form a
// report can have.
constexpr std::size_t kMostColumns = kColumns + 3;  // "SHA1", "SHA256" and "Hash Set"

// Lower-case digits are refused, so callers can compare digests as plain text.
bool isDigestText(std::string_view s, std::size_t digits) {
    return s.size() == digits && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
           });
}

// The extra digest columns after the nine (and whether "Hash Set" ends the header); nullopt
// when what follows them is not one of the lists a run writes.
std::optional<ExtraDigests> extraColumns(const std::vector<std::string>& header, bool& hashSets) {
    // Tries the four digest choices, each without and then with the hash set column, and takes the
    // one that matches exactly. A header of eleven fields ending in "SHA256","Hash Set" matches
    // {false, true} with `sets` true; one of nine fields matches the very first try.
    for (const ExtraDigests extra : {ExtraDigests{}, ExtraDigests{true, false},
                                     ExtraDigests{false, true}, ExtraDigests{true, true}}) {
        std::vector<std::string_view> columns = extra.columns();
        for (const bool sets : {false, true}) {
            if (sets) {
                columns.push_back(kHashSetColumn);
            }
            // The length is compared first, so std::equal cannot run past the end of the header.
            if (header.size() == kColumns + columns.size() &&
                std::equal(columns.begin(), columns.end(), header.begin() + kColumns)) {
                hashSets = sets;
                return extra;
            }
        }
    }
    return std::nullopt;
}

// The row's digests beyond MD5 in the header's order; a problem text when one is malformed.
std::string takeExtraDigests(const ExtraDigests& extra, std::vector<std::string>& fields,
                             ReportRow& row) {
    // `at` moves on for wanted digests alone: SHA256 is field 10 when SHA1 is present and field 9
    // when it is not. The caller must have checked the field count already, as nothing here tests
    // the bounds.
    std::size_t at = kColumns;
    for (const auto& [wanted, target, name, digits] :
         {std::tuple{extra.sha1, &row.sha1, "SHA1", std::size_t{40}},
          std::tuple{extra.sha256, &row.sha256, "SHA256", std::size_t{64}}}) {
        if (!wanted) {
            continue;
        }
        // A failure on SHA256 may come after SHA1 has been moved out of `fields`, so after a
        // problem text neither the row nor its fields can be used further.
        if (!isDigestText(fields[at], digits)) {
            return fmt::format(
                "the {} field is not {} upper-case hexadecimal digits; the row is "
                "not checked",
                name, digits);
        }
        *target = std::move(fields[at++]);
    }
    return {};
}

bool parseSize(std::string_view s, std::uint64_t& value) {
    // Nineteen digits at most keep the value below 2^64, so the multiplication below cannot
    // overflow. "0" is accepted, but "007" is refused for its leading zeros.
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

bool ReportRow::leftOutBySet() const {
    return hashSets.find(kLeftOutMark) != std::string::npos;
}

// One row with a digest is enough to set its flag; an empty list gives neither.
ExtraDigests digestsHeldBy(const std::vector<ReportRow>& rows) {
    ExtraDigests held;
    for (const ReportRow& row : rows) {
        held.sha1 = held.sha1 || !row.sha1.empty();
        held.sha256 = held.sha256 || !row.sha256.empty();
    }
    return held;
}

ReportScan readReport(std::istream& in, const std::function<void(ReportRow&&)>& onRow) {
    ReportScan scan;
    CsvRecordReader reader(in, kMostColumns, kMaxReportField);
    CsvRecord r;
    if (!reader.next(r)) {
        scan.headerProblem = "the report is empty";
        return scan;
    }
    // The field count is tested here because the comparison with kHeader below reads nine fields.
    // hashSetColumn can be set even if that comparison then fails, so callers must look at
    // headerOk first.
    const std::optional<ExtraDigests> extra = r.fault.empty() && r.fields.size() >= kColumns
                                                  ? extraColumns(r.fields, scan.hashSetColumn)
                                                  : std::nullopt;
    if (!extra || !std::equal(kHeader.begin(), kHeader.end(), r.fields.begin()) || !r.terminated) {
        scan.headerProblem =
            "its first line is not the report header \"Path\",\"File\",\"Size\",\"Modified "
            "Time\",\"Accessed Time\",\"Created Time\",\"MD5\",\"Sector\",\"Keyword\" (with "
            "\"SHA1\", \"SHA256\" and \"Hash Set\" after it when the run had them)";
        return scan;
    }
    scan.headerOk = true;
    scan.digests = *extra;
    // Nine for a plain report, and 9 + 2 + 1 = 12 with both digests and the hash set column.
    const std::size_t columns = kColumns + extra->columns().size() + (scan.hashSetColumn ? 1 : 0);
    std::uint64_t problemCount = 0;
    const auto problem = [&](std::uint64_t line, const std::string& text) {
        // The first 1000 problems are listed and the 1001st adds one closing note, so a badly
        // damaged report cannot make the list grow without end.
        if (++problemCount <= kMaxReportProblems) {
            scan.problems.push_back(fmt::format("line {}: {}", line, text));
        } else if (problemCount == kMaxReportProblems + 1) {
            scan.problems.push_back("further malformed rows are not listed");
        }
    };
    while (reader.next(r)) {
        // Tested before the other checks, so a row cut off in the middle gets this one message and
        // not a complaint about its fault or field count. Peeking tells the end of the stream from
        // an unterminated record with more data behind it.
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
        // Must pass before the fixed indexes below are used, since it guarantees that at least
        // nine fields are there.
        if (r.fields.size() != columns) {
            problem(r.startLine, fmt::format("the row has {} fields, not {}; it is not checked",
                                             r.fields.size(), columns));
            continue;
        }
        ReportRow row;
        row.line = r.startLine;
        if (!parseSize(r.fields[2], row.size)) {
            problem(r.startLine, "the Size field is not a decimal number; the row is not checked");
            continue;
        }
        if (!isDigestText(r.fields[6], 32)) {
            problem(r.startLine,
                    "the MD5 field is not 32 upper-case hexadecimal digits; the row is not "
                    "checked");
            continue;
        }
        if (r.fields[0].empty()) {
            problem(r.startLine, "the Path field is empty; the row is not checked");
            continue;
        }
        // The last check of the row. It takes fields from index 9 upwards, so the nine fixed ones
        // are still whole for the moves below.
        if (const std::string bad = takeExtraDigests(*extra, r.fields, row); !bad.empty()) {
            problem(r.startLine, bad);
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
        if (scan.hashSetColumn) {
            // The hash set column is the last one when present: index 9 without extra digests,
            // index 11 with both.
            row.hashSets = std::move(r.fields[columns - 1]);
        }
        ++scan.rows;
        onRow(std::move(row));
    }
    return scan;
}

}  // namespace tavrin
