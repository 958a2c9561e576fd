/*
 * Turns a report row and its file status into one bodyfile line and writes the lines through a
 * buffered output. The free functions only format text; BodyfileWriter owns the file, opens it in
 * its constructor and turns each failed operation into an OutputError with the path and the
 * reason. Callers add lines, then sync and close.
 */
#include "engine/run/bodyfile_writer.h"

#include <fmt/format.h>

#include "engine/base/tavrin_error.h"
#include "engine/base/unicode_text.h"

namespace tavrin {

namespace {

// The Sleuth Kit's letter of an entry's type.
char typeLetter(std::uint32_t mode) {
    // The mask keeps only the file type bits. Regular files and types not listed here both come
    // out as 'r'.
    switch (mode & 0170000) {
        case 0040000:
            return 'd';
        case 0120000:
            return 'l';
        case 0020000:
            return 'c';
        case 0060000:
            return 'b';
        case 0010000:
            return 'p';
        case 0140000:
            return 'h';
        default:
            return 'r';
    }
}

// One of the three permission triples: r, w, and x or the special bit's letter.
void appendTriple(std::string& out, std::uint32_t bits, bool special, char setLetter) {
    out += (bits & 4) ? 'r' : '-';
    out += (bits & 2) ? 'w' : '-';
    // The special bit takes the place of x, so its case has to tell whether execute is set: 's'
    // with it, 'S' without.
    if (special) {
        out += (bits & 1) ? setLetter : static_cast<char>(setLetter - 'a' + 'A');
    } else {
        out += (bits & 1) ? 'x' : '-';
    }
}

}  // namespace

std::string bodyfileName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and would
        // pass for control characters; as it is, UTF-8 names go through unchanged.
        const auto byte = static_cast<unsigned char>(c);
        // The percent sign is encoded too, so that decoding is unambiguous: "a|b" becomes "a%7Cb",
        // and a name that really holds "%7C" becomes "%257C".
        if (c == '|' || c == '%' || byte < 0x20 || byte == 0x7F) {
            out += fmt::format("%{:02X}", byte);
        } else {
            out += c;
        }
    }
    return out;
}

// For 0104755 the type is 'r', the owner's 7 with the set-user bit gives "rws", and both 5s give
// "r-x": "r/rrwsr-xr-x".
std::string bodyfileMode(std::uint32_t mode) {
    const char type = typeLetter(mode);
    std::string out{type, '/', type};
    appendTriple(out, (mode >> 6) & 7, (mode & 04000) != 0, 's');
    appendTriple(out, (mode >> 3) & 7, (mode & 02000) != 0, 's');
    appendTriple(out, mode & 7, (mode & 01000) != 0, 't');
    return out;
}

std::string bodyfileLine(const FileRecord& record, const platform::FileStatus& status,
                         PlatformKind kind) {
    const bool windows = isWindows(kind);
    // Digest, name and size come from the report row, the rest from the status. A third time of
    // 1700000000 ends the line as "0|1700000000" for windows and "1700000000|0" otherwise.
    return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}\n", toLowerUtf8(record.md5),
                       bodyfileName(record.path), status.inode, bodyfileMode(status.mode),
                       status.uid, status.gid, record.size, status.accessed.seconds,
                       status.modified.seconds, windows ? 0 : status.created.seconds,
                       windows ? status.created.seconds : 0);
}

BodyfileWriter::BodyfileWriter(std::string path) : path_(std::move(path)) {
    if (!file_.open(path_, platform::OutputFile::Mode::Replace)) {
        throw OutputError(fmt::format("Cannot create the bodyfile {}: {}", path_, file_.failure()));
    }
}

void BodyfileWriter::add(const FileRecord& record, const platform::FileStatus& status,
                         PlatformKind kind) {
    const std::string line = bodyfileLine(record, status, kind);
    if (!file_.write(line.data(), line.size())) {
        throw OutputError(fmt::format("Cannot write the bodyfile {}: {}", path_, file_.failure()));
    }
}

void BodyfileWriter::sync() {
    if (!file_.sync()) {
        throw OutputError(
            fmt::format("Cannot make the bodyfile {} durable: {}", path_, file_.failure()));
    }
}

void BodyfileWriter::close() {
    // Closing a file that is not open does nothing, so a second call is harmless. A failure to
    // close is thrown, not dropped.
    if (file_.isOpen() && !file_.close()) {
        throw OutputError(fmt::format("Cannot write the bodyfile {}: {}", path_, file_.failure()));
    }
}

}  // namespace tavrin
