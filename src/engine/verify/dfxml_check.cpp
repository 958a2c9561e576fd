// The DFXML's fileobjects against the report's rows.
#include <fmt/format.h>

#include <functional>
#include <string_view>
#include <tuple>

#include "engine/base/markup_text.h"
#include "engine/base/unicode_text.h"
#include "engine/verify/form_checks.h"
#include "engine/verify/form_lines.h"
#include "engine/verify/form_rows.h"

namespace tavrin {

namespace {

// Values stay text as written, so a size that is not a number shows up as a difference instead of
// a parse failure. An empty digest means the object gave none.
struct FileObject {
    std::uint64_t line = 0;
    std::string filename;  // as the document holds it (escaped)
    std::string size;
    std::string md5, sha1, sha256;
    bool error = false;
};

// The text of "<tag>text</tag>" on a line of its own (leading blanks allowed); nothing else.
bool elementText(std::string_view line, std::string_view open, std::string_view close,
                 std::string& text) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos || line.substr(start, open.size()) != open ||
        !line.ends_with(close)) {
        return false;
    }
    // For "    <filesize>120</filesize>" the line has 28 characters; less 4 blanks, 10 for the
    // opening tag and 11 for the closing one, 3 remain: "120". The tags cannot overlap, as one
    // ends with ">" and the other starts with "<", so the length does not drop below zero.
    text = line.substr(start + open.size(), line.size() - start - open.size() - close.size());
    return true;
}

// The fileobjects of the document in order, those of failures passed over.
class FileObjects {
  public:
    explicit FileObjects(FormLines& lines) : lines_(lines) {}
    // Rows are paired with objects by position alone, so an object with an error has to be skipped
    // here; returning it would shift every later pair by one.
    bool next(FileObject& object) {
        while (nextObject(object)) {
            if (!object.error) {
                return true;
            }
        }
        return false;
    }
    // Becomes true only when reading reaches the </dfxml> line, so it tells nothing until next()
    // has been called until it returns false.
    bool ended() const { return ended_; }

  private:
    bool nextObject(FileObject& object) {
        std::string line;
        while (lines_.next(line)) {
            if (line == "</dfxml>") {
                ended_ = true;
                return false;
            }
            // The line must match exactly, its two leading blanks included; other lines between
            // objects are passed over.
            if (line == "  <fileobject>") {
                // Clears the fields of the object before, since an element missing from this one
                // would otherwise keep the old value.
                object = {};
                object.line = lines_.number();
                readBody(object);
                return true;
            }
        }
        return false;
    }
    // Elements may come in any order, unknown lines are ignored and a repeated element keeps its
    // last value. If the lines end before the closing tag, the object is still returned with what
    // was read, and ended_ stays false.
    void readBody(FileObject& object) {
        std::string line, text;
        while (lines_.next(line) && line != "  </fileobject>") {
            if (elementText(line, "<filename>", "</filename>", text)) {
                object.filename = text;
            } else if (elementText(line, "<filesize>", "</filesize>", text)) {
                object.size = text;
            } else if (elementText(line, "<error>", "</error>", text)) {
                object.error = true;
            } else if (elementText(line, "<hashdigest type=\"md5\">", "</hashdigest>", text)) {
                object.md5 = text;
            } else if (elementText(line, "<hashdigest type=\"sha1\">", "</hashdigest>", text)) {
                object.sha1 = text;
            } else if (elementText(line, "<hashdigest type=\"sha256\">", "</hashdigest>", text)) {
                object.sha256 = text;
            }
        }
    }

    FormLines& lines_;
    bool ended_ = false;
};

// What differs between a row and its fileobject; empty when nothing does.
std::string difference(const ReportRow& row, const FileObject& object) {
    // The row's path is escaped for the comparison, so the document's text never has to be
    // unescaped. Checks stop at the first difference, which means one row adds at most one
    // problem.
    if (object.filename != markupEscaped(row.path)) {
        return fmt::format("its fileobject of line {} names {}", object.line, object.filename);
    }
    // Compared as text, so "0120" differs from a size of 120.
    if (object.size != std::to_string(row.size)) {
        return fmt::format("its fileobject of line {} gives the size {}, the report {}",
                           object.line, object.size, row.size);
    }
    for (const auto& [name, held, reported] :
         {std::tuple{"MD5", &object.md5, &row.md5}, std::tuple{"SHA-1", &object.sha1, &row.sha1},
          std::tuple{"SHA-256", &object.sha256, &row.sha256}}) {
        // Letter case is ignored, so AB12 equals ab12. A digest missing on both sides agrees; one
        // missing on a single side is a difference.
        if (toLowerUtf8(*held) != toLowerUtf8(*reported)) {
            return fmt::format("its fileobject of line {} gives the {} {}, the report {}",
                               object.line, name, *held, *reported);
        }
    }
    return {};
}

}  // namespace

FormOutcome checkDfxml(const CaseLayout& layout) {
    FormOutcome out;
    const std::string path = layout.dfxml();
    CheckedFile file;
    if (!openForm(layout, path, file, out)) {
        return out;
    }
    FormLines lines(file);
    FileObjects objects(lines);
    // Each row uses up one object whether they agree or not, and nothing realigns them afterwards.
    // With rows a, b, c and objects a, c, row b is held against c and row c finds none: one
    // agreeing, two problems.
    const std::string failure = forEachReportRow(layout, [&](const ReportRow& row) {
        FileObject object;
        if (!objects.next(object)) {
            out.problems.add(
                ProblemKind::FormDiffers, path,
                fmt::format("it has no fileobject for report line {} ({})", row.line, row.path));
            return;
        }
        if (const std::string differs = difference(row, object); !differs.empty()) {
            out.problems.add(ProblemKind::FormDiffers, path,
                             fmt::format("report line {} ({}): {}", row.line, row.path, differs));
            return;
        }
        ++out.summary.agreeing;
    });
    if (!failure.empty()) {
        out.problems.add(ProblemKind::FormDiffers, layout.report(), failure);
    }
    // Besides counting, this loop reads the document to its end, which ended() below depends on.
    // Seven objects for five rows give one problem naming 2, not one problem each.
    std::uint64_t extra = 0;
    for (FileObject object; objects.next(object);) {
        ++extra;
    }
    if (extra > 0) {
        out.problems.add(ProblemKind::FormDiffers, path,
                         fmt::format("it has {} fileobjects past the report's rows", extra));
    }
    // Asked first because a read failure or an overlong line also leaves ended() false and would
    // otherwise be reported as an unfinished run.
    if (!lines.failure().empty()) {
        out.problems.add(ProblemKind::FormDiffers, path, lines.failure());
    } else if (!objects.ended()) {
        out.problems.add(ProblemKind::FormDiffers, path,
                         "it does not end with </dfxml>: the run that wrote it did not finish");
    }
    return out;
}

}  // namespace tavrin
