#include "engine/run/report_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace tavrin {

namespace {

constexpr std::size_t kColumns = 9;
const std::array<std::string_view, kColumns> kHeader = {
    "Path",         "File", "Size",   "Modified Time", "Accessed Time",
    "Created Time", "MD5",  "Sector", "Keyword"};

enum class RecordEnd { Line, EndOfFile };

// One record of the report's CSV form. Fields longer than the bound are cut and flagged.
struct Record {
    std::vector<std::string> fields;
    std::uint64_t startLine = 0;
    bool oversized = false;
    std::size_t oversizedField = 0;
    std::string fault;        // a departure from the quoting rules
    bool terminated = false;  // ended by CR LF
    bool empty = true;        // nothing at all was read
};

class RecordReader {
  public:
    explicit RecordReader(std::istream& in) : in_(in) {}

    bool next(Record& r) {
        r.fields.clear();
        r.oversized = false;
        r.fault.clear();
        r.terminated = false;
        r.empty = true;
        r.startLine = line_;
        int c = get();
        if (c == EOF) {
            return false;
        }
        r.empty = false;
        for (;;) {
            std::string field;
            bool cut = false;
            const auto put = [&](char ch) {
                if (field.size() < kMaxReportField) {
                    field.push_back(ch);
                } else {
                    cut = true;
                }
            };
            if (c != '"') {
                if (r.fault.empty()) {
                    r.fault = fmt::format("field {} does not begin with a double quote",
                                          r.fields.size() + 1);
                }
                // Unquoted: up to the next comma or line end.
                while (c != EOF && c != ',' && c != '\r' && c != '\n') {
                    put(static_cast<char>(c));
                    c = get();
                }
            } else {
                for (;;) {
                    c = get();
                    if (c == EOF) {
                        if (r.fault.empty()) {
                            r.fault = "the file ends inside a quoted field";
                        }
                        break;
                    }
                    if (c == '"') {
                        c = get();
                        if (c == '"') {
                            put('"');
                            continue;
                        }
                        break;  // closing quote; c is what follows
                    }
                    if (c == '\n') {
                        ++line_;
                    }
                    put(static_cast<char>(c));
                }
                if (c != EOF && c != ',' && c != '\r' && c != '\n') {
                    if (r.fault.empty()) {
                        r.fault = fmt::format("field {} has text after its closing quote",
                                              r.fields.size() + 1);
                    }
                    while (c != EOF && c != ',' && c != '\r' && c != '\n') {
                        c = get();
                    }
                }
            }
            if (cut && !r.oversized) {
                r.oversized = true;
                r.oversizedField = r.fields.size() + 1;
            }
            if (r.fields.size() < kColumns + 1) {
                r.fields.push_back(std::move(field));
            } else if (r.fault.empty()) {
                r.fault = "the row has more than 9 fields";
            }
            if (c == ',') {
                c = get();
                continue;
            }
            if (c == '\r') {
                c = get();
                if (c == '\n') {
                    ++line_;
                    r.terminated = true;
                } else {
                    if (r.fault.empty()) {
                        r.fault = "a line ends with CR without LF";
                    }
                    if (c != EOF) {
                        in_.unget();
                    }
                }
            } else if (c == '\n') {
                ++line_;
                if (r.fault.empty()) {
                    r.fault = "a line ends with LF without CR";
                }
                r.terminated = true;
            }
            return true;
        }
    }

  private:
    int get() { return in_.get(); }

    std::istream& in_;
    std::uint64_t line_ = 1;
};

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
    RecordReader reader(in);
    Record r;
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
