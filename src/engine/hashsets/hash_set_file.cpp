#include "engine/hashsets/hash_set_file.h"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/base/tavrin_error.h"
#include "engine/base/text_render.h"
#include "engine/hashsets/rds_database.h"
#include "engine/platform/file_access.h"
#include "engine/platform/read_only_file.h"

namespace tavrin {

namespace {

constexpr std::string_view kHashdeepHeading = "%%%% HASHDEEP-1.0";
constexpr std::string_view kSqliteHeading{"SQLite format 3\0", 16};
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kBlockSize = 64 << 10;
// How much of a line a message shows.
constexpr std::size_t kShownText = 80;

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::optional<DigestKind> kindOfLength(std::size_t digits) {
    switch (digits) {
        case 32:
            return DigestKind::Md5;
        case 40:
            return DigestKind::Sha1;
        case 64:
            return DigestKind::Sha256;
        default:
            return std::nullopt;
    }
}

// Text of the set in a message: quoted, escaped, and cut to its first characters.
std::string shown(std::string_view text) {
    return fmt::format("\"{}\"{}", escapedText(text.substr(0, kShownText), '"'),
                       text.size() > kShownText ? "..." : "");
}

// Where a digest comes from, for the messages.
struct Place {
    const std::string& path;
    std::string_view unit;  // "line" or "row"
    std::uint64_t number;
};

[[noreturn]] void refuse(const Place& at, std::string_view what) {
    throw TavrinError(fmt::format("The hash set {} cannot be used: {} {}: {}", quotedPath(at.path),
                                  at.unit, at.number, what));
}

bool sameStatus(const platform::FileStatus& a, const platform::FileStatus& b) {
    return a.size == b.size && a.modified.seconds == b.modified.seconds &&
           a.modified.nanoseconds == b.modified.nanoseconds &&
           a.created.seconds == b.created.seconds &&
           a.created.nanoseconds == b.created.nanoseconds && a.inode == b.inode &&
           a.device == b.device;
}

// The set file read block by block, each block digested as it passes; at the end its size and
// change time are held to those it had when it was opened.
class SetReader {
  public:
    explicit SetReader(const std::string& path) : path_(path), buffer_(kBlockSize) {
        if (!file_.open(path) || !platform::statPath(path, start_)) {
            throw TavrinError(
                fmt::format("The hash set {} cannot be read: {}", quotedPath(path),
                            file_.failure().empty() ? "it does not exist" : file_.failure()));
        }
    }

    // The next block; empty at the end of the file.
    std::string_view block() {
        const long long n = file_.read(buffer_.data(), buffer_.size());
        if (n < 0) {
            throw TavrinError(fmt::format("The hash set {} cannot be read: {}", quotedPath(path_),
                                          file_.failure()));
        }
        digest_.update(buffer_.data(), static_cast<std::size_t>(n));
        read_ += static_cast<std::uint64_t>(n);
        return {buffer_.data(), static_cast<std::size_t>(n)};
    }

    // Reads what is left, then the facts of all that was read.
    HashSetFacts finish() {
        while (!block().empty()) {
        }
        checkUnchanged(read_ == start_.size);
        unsigned char raw[32];
        digest_.finish(raw);
        return {read_, lowerDigestText(raw, sizeof raw)};
    }

    // Throws when the file's size or change time is not the one it had when opened, or `whole`
    // is false: what was read is then not the set as it is.
    void checkUnchanged(bool whole = true) const {
        platform::FileStatus now;
        if (!whole || !platform::statPath(path_, now) || !sameStatus(start_, now)) {
            throw TavrinError(fmt::format(
                "The hash set {} changed while it was read (its size or change time at the end "
                "is not the one at the start): it cannot be used as it is. Let whatever writes "
                "it finish, or give a copy that nothing writes, and start again.",
                quotedPath(path_)));
        }
    }

  private:
    const std::string& path_;
    platform::ReadOnlyFile file_;
    platform::FileStatus start_;
    Sha256Digest digest_;
    std::uint64_t read_ = 0;
    std::vector<char> buffer_;
};

// The lines of a set, each at most kMaxHashSetLine bytes (without its line end), held in one
// buffer of that size whatever the file holds.
class SetLines {
  public:
    SetLines(SetReader& reader, std::string_view first, const std::string& path)
        : reader_(reader), block_(first), path_(path) {
        line_.reserve(kMaxHashSetLine + 1);
        if (block_.starts_with(kByteOrderMark)) {
            block_.remove_prefix(kByteOrderMark.size());
        }
    }

    // The next line without its LF or CR LF; false at the end.
    bool next(std::string_view& line) {
        line_.clear();
        bool any = false;
        for (;;) {
            if (block_.empty()) {
                block_ = reader_.block();
                if (block_.empty()) {
                    break;
                }
            }
            any = true;
            const std::size_t end = block_.find('\n');
            const std::string_view part = block_.substr(0, end);
            if (line_.size() + part.size() > kMaxHashSetLine + 1) {
                refuse({path_, "line", number_ + 1},
                       fmt::format("it is longer than {} bytes, which no digest line is",
                                   kMaxHashSetLine));
            }
            line_.append(part);
            block_.remove_prefix(end == std::string_view::npos ? block_.size() : end + 1);
            if (end != std::string_view::npos) {
                break;
            }
        }
        if (!any) {
            return false;
        }
        ++number_;
        line = line_;
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (line.size() > kMaxHashSetLine) {
            refuse({path_, "line", number_},
                   fmt::format("it is longer than {} bytes, which no digest line is",
                               kMaxHashSetLine));
        }
        return true;
    }

    Place place() const { return {path_, "line", number_}; }

  private:
    SetReader& reader_;
    std::string_view block_;
    const std::string& path_;
    std::string line_;
    std::uint64_t number_ = 0;
};

// The digest in text (hex of either case) handed to the sink; `wanted` when the column or the
// line's tag names its kind.
void takeDigestText(std::string_view text, std::optional<DigestKind> wanted, const Place& at,
                    const DigestSink& sink) {
    std::array<unsigned char, 32> bytes{};
    const std::optional<DigestKind> kind = kindOfLength(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (hexValue(text[i]) < 0) {
            refuse(at, fmt::format("{} is not a digest (not hexadecimal digits)", shown(text)));
        }
    }
    if (!kind || (wanted && *kind != *wanted)) {
        refuse(at, fmt::format("{} has {} hexadecimal digits, not {}", shown(text), text.size(),
                               wanted ? fmt::format("the {} of {}", digestSize(*wanted) * 2,
                                                    digestName(*wanted))
                                      : std::string("32 (MD5), 40 (SHA-1) or 64 (SHA-256)")));
    }
    for (std::size_t i = 0; i < text.size() / 2; ++i) {
        bytes[i] =
            static_cast<unsigned char>(hexValue(text[2 * i]) * 16 + hexValue(text[2 * i + 1]));
    }
    sink(*kind, bytes.data());
}

std::vector<std::string_view> split(std::string_view text, char separator, std::size_t most) {
    std::vector<std::string_view> parts;
    while (parts.size() + 1 < most) {
        const auto at = text.find(separator);
        if (at == std::string_view::npos) {
            break;
        }
        parts.push_back(text.substr(0, at));
        text.remove_prefix(at + 1);
    }
    parts.push_back(text);
    return parts;
}

// hashdeep: "%%%% size,md5,sha256,filename" names the columns of the rows that follow; "## "
// lines are comments. The file name is the last column and may hold commas.
void readHashdeep(SetLines& lines, const DigestSink& sink) {
    std::vector<std::optional<DigestKind>> columns;
    for (std::string_view text; lines.next(text);) {
        const Place at = lines.place();
        if (text.empty() || text.starts_with("##")) {
            continue;
        }
        if (text.starts_with("%%%% ")) {
            columns.clear();
            for (const std::string_view name : split(text.substr(5), ',', SIZE_MAX)) {
                columns.push_back(name == "md5"      ? std::optional(DigestKind::Md5)
                                  : name == "sha1"   ? std::optional(DigestKind::Sha1)
                                  : name == "sha256" ? std::optional(DigestKind::Sha256)
                                                     : std::nullopt);
            }
            continue;
        }
        if (columns.empty()) {
            refuse(at, "a row before the \"%%%% size,md5,...\" line that names the columns");
        }
        const std::vector<std::string_view> fields = split(text, ',', columns.size());
        if (fields.size() != columns.size()) {
            refuse(at, fmt::format("the row has {} fields, the columns line names {}",
                                   fields.size(), columns.size()));
        }
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (columns[i]) {
                takeDigestText(fields[i], columns[i], at, sink);
            }
        }
    }
}

// A BSD-style line, "MD5 (<name>) = <hex>" (SHA1, SHA256): its digest text and kind; nothing
// when the line does not begin with one of the tags.
struct TaggedDigest {
    std::string_view text;
    DigestKind kind;
};
std::optional<TaggedDigest> taggedDigest(std::string_view line, const Place& at) {
    static constexpr std::pair<std::string_view, DigestKind> kTags[] = {
        {"MD5 (", DigestKind::Md5}, {"SHA1 (", DigestKind::Sha1}, {"SHA256 (", DigestKind::Sha256}};
    for (const auto& [tag, kind] : kTags) {
        if (!line.starts_with(tag)) {
            continue;
        }
        const std::size_t equals = line.rfind(") = ");
        if (equals == std::string_view::npos || equals + 1 < tag.size()) {
            refuse(at, fmt::format("{} is not a digest line (\"{}<name>) = <digest>\")",
                                   shown(line), tag));
        }
        return TaggedDigest{line.substr(equals + 4), kind};
    }
    return std::nullopt;
}

// md5sum-style lines, GNU's escaped ones and BSD's tagged ones, and plain lists: the digest,
// then nothing or "  name" / " *name".
void readDigestLines(SetLines& lines, const DigestSink& sink) {
    for (std::string_view text; lines.next(text);) {
        const Place at = lines.place();
        if (text.empty()) {
            continue;
        }
        // GNU's tools put a backslash in front of a line whose name they escaped; the digest
        // is the same.
        const std::string_view line = text.starts_with('\\') ? text.substr(1) : text;
        if (const std::optional<TaggedDigest> tagged = taggedDigest(line, at)) {
            takeDigestText(tagged->text, tagged->kind, at, sink);
            continue;
        }
        const auto end = line.find(' ');
        if (end != std::string_view::npos &&
            (end + 1 >= line.size() || (line[end + 1] != ' ' && line[end + 1] != '*'))) {
            refuse(at, fmt::format("{} is not a digest line (a digest alone, or a digest, two "
                                   "spaces and a name)",
                                   shown(text)));
        }
        takeDigestText(line.substr(0, end), std::nullopt, at, sink);
    }
}

// The set's text in the form its first line shows.
void readDigestText(SetReader& reader, std::string_view first, const std::string& path,
                    const DigestSink& sink) {
    std::string_view head =
        first.substr(first.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0);
    head = head.substr(0, head.find('\n'));
    SetLines lines(reader, first, path);
    if (head == kHashdeepHeading || head == std::string(kHashdeepHeading) + "\r") {
        std::string_view heading;
        lines.next(heading);
        readHashdeep(lines, sink);
    } else {
        readDigestLines(lines, sink);
    }
}

}  // namespace

HashSetFacts hashSetFacts(const std::string& path) {
    return SetReader(path).finish();
}

HashSetFacts readHashSetFile(const std::string& path, const DigestSink& sink) {
    SetReader reader(path);
    const std::string_view first = reader.block();
    if (first.empty()) {
        throw TavrinError(
            fmt::format("The hash set {} cannot be used: it is empty", quotedPath(path)));
    }
    if (first.starts_with(kSqliteHeading)) {
        readRdsDatabase(
            path, [&](std::string_view text, std::optional<DigestKind> kind, std::uint64_t row) {
                takeDigestText(text, kind, {path, "row", row}, sink);
            });
        return reader.finish();
    }
    try {
        readDigestText(reader, first, path, sink);
    } catch (const TavrinError&) {
        reader.checkUnchanged();  // a line torn by a change is the change's fault
        throw;
    }
    return reader.finish();
}

}  // namespace tavrin
