/*
 * Reads a form line by line straight from the checked file's buffer, counting lines and keeping
 * the first failure, after which next() gives nothing more; openForm does the presence and open
 * checks before that.
 */
#include "engine/verify/form_lines.h"

#include <fmt/format.h>

namespace tavrin {

bool FormLines::next(std::string& line) {
    line.clear();
    if (!failure_.empty()) {
        return false;
    }
    std::streambuf* buffer = in_.rdbuf();
    for (;;) {
        const auto c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            if (buffer_.failed()) {
                failure_ = fmt::format("it cannot be read past line {}", number_);
            }
            // A last line without a line feed still counts. After a failed read, the part already
            // gathered is returned as a line and the following call gives false.
            if (line.empty()) {
                return false;
            }
            ++number_;
            return true;
        }
        if (c == '\n') {
            ++number_;
            return true;
        }
        // Tested before the byte is added, so a line of exactly 1,048,576 bytes passes and one
        // more byte fails. number_ counts finished lines, hence the + 1.
        if (line.size() == kMaxFormLine) {
            failure_ = fmt::format("line {} is longer than {} bytes", number_ + 1, kMaxFormLine);
            return false;
        }
        line += static_cast<char>(c);
    }
}

bool openForm(const CaseLayout& layout, const std::string& path, CheckedFile& file,
              FormOutcome& out) {
    out.summary.file = path;
    out.summary.present = somethingAt(path);
    if (!out.summary.present) {
        return false;
    }
    if (!file.open(layout.itemFolder(), path, layout.kind())) {
        out.problems.add(ProblemKind::FormDiffers, path, "it cannot be read: " + file.failure());
        return false;
    }
    return true;
}

}  // namespace tavrin
