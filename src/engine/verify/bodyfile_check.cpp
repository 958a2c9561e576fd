// The bodyfile's lines against the report's rows.
#include <fmt/format.h>

#include <charconv>
#include <string_view>
#include <vector>

#include "engine/base/text_render.h"
#include "engine/base/unicode_text.h"
#include "engine/run/bodyfile_writer.h"
#include "engine/verify/form_checks.h"
#include "engine/verify/form_lines.h"
#include "engine/verify/form_rows.h"

namespace tavrin {

namespace {

// MD5|name|inode|mode|UID|GID|size|atime|mtime|ctime|crtime
enum Field { kMd5, kName, kInode, kMode, kUid, kGid, kSize, kAtime, kMtime, kCtime, kCrtime };
// Must stay one more than kCrtime, the last Field, because difference checks a line against it
// before using any Field as an index.
constexpr std::size_t kFields = 11;

// The fields are views into the caller's line and become invalid once that line is changed. There
// is always one more field than there are bars: "a||b" gives three, the middle one empty, and an
// empty line gives one empty field.
std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    for (std::size_t bar; (bar = line.find('|')) != std::string_view::npos;) {
        fields.push_back(line.substr(0, bar));
        line.remove_prefix(bar + 1);
    }
    fields.push_back(line);
    return fields;
}

// The report's time text of a bodyfile time; empty when it is not one.
std::string timeOf(std::string_view seconds) {
    std::int64_t value = 0;
    if (std::from_chars(seconds.data(), seconds.data() + seconds.size(), value).ec != std::errc()) {
        return {};
    }
    // A number that timeText refuses by throwing ends as the empty text, like one that does not
    // parse, so a bad time cannot end the whole check.
    try {
        return timeText(value);
    } catch (const std::exception&) {
        return {};
    }
}

// Names the first difference found, or returns empty when the line agrees. Inode, mode, UID, GID,
// ctime and crtime are not compared.
std::string difference(const ReportRow& row, const std::vector<std::string_view>& fields) {
    if (fields.size() != kFields) {
        return fmt::format("it has {} fields, not {}", fields.size(), kFields);
    }
    if (fields[kName] != bodyfileName(row.path)) {
        return fmt::format("it names {}", fields[kName]);
    }
    // Both sides are lowered, so hex digits differing only in case agree.
    if (toLowerUtf8(fields[kMd5]) != toLowerUtf8(row.md5)) {
        return fmt::format("it gives the MD5 {}, the report {}", fields[kMd5], row.md5);
    }
    if (fields[kSize] != std::to_string(row.size)) {
        return fmt::format("it gives the size {}, the report {}", fields[kSize], row.size);
    }
    // The row holds its times as text, so the line's seconds are rendered the same way before
    // comparing.
    if (timeOf(fields[kMtime]) != row.modified || timeOf(fields[kAtime]) != row.accessed) {
        return fmt::format("its times (modified {}, accessed {}) are not the report's",
                           fields[kMtime], fields[kAtime]);
    }
    return {};
}

}  // namespace

// Walks both files once, in step: the nth line is held against the nth row, with no search by
// name. One line missing in the middle therefore shifts every later comparison.
FormOutcome checkBodyfile(const CaseLayout& layout) {
    FormOutcome out;
    const std::string path = layout.bodyfile();
    CheckedFile file;
    if (!openForm(layout, path, file, out)) {
        return out;
    }
    FormLines lines(file);
    std::string line;
    const std::string failure = forEachReportRow(layout, [&](const ReportRow& row) {
        if (!lines.next(line)) {
            out.problems.add(
                ProblemKind::FormDiffers, path,
                fmt::format("it has no line for report line {} ({})", row.line, row.path));
            return;
        }
        // The views from fieldsOf are used up here, before the next row's read overwrites line.
        if (const std::string differs = difference(row, fieldsOf(line)); !differs.empty()) {
            out.problems.add(ProblemKind::FormDiffers, path,
                             fmt::format("line {}, of report line {} ({}): {}", lines.number(),
                                         row.line, row.path, differs));
            return;
        }
        ++out.summary.agreeing;
    });
    if (!failure.empty()) {
        out.problems.add(ProblemKind::FormDiffers, layout.report(), failure);
    }
    // Leftover lines are counted into a single problem: 12 lines for 10 rows report 2.
    std::uint64_t extra = 0;
    while (lines.next(line)) {
        ++extra;
    }
    if (extra > 0) {
        out.problems.add(ProblemKind::FormDiffers, path,
                         fmt::format("it has {} lines past the report's rows", extra));
    }
    // A false from next does not say why the lines stopped, so the reader's failure is asked for
    // after the last read.
    if (!lines.failure().empty()) {
        out.problems.add(ProblemKind::FormDiffers, path, lines.failure());
    }
    return out;
}

}  // namespace tavrin
