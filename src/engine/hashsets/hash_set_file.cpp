#include "engine/hashsets/hash_set_file.h"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/base/tavrin_error.h"
#include "engine/hashsets/rds_database.h"
#include "engine/platform/file_stream.h"

namespace tavrin {

namespace {

constexpr std::string_view kHashdeepHeading = "%%%% HASHDEEP-1.0";
constexpr std::string_view kSqliteHeading{"SQLite format 3\0", 16};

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

// Where a digest comes from, for the messages.
struct Place {
    const std::string& path;
    std::string_view unit;  // "line" or "row"
    std::uint64_t number;
};

[[noreturn]] void refuse(const Place& at, std::string_view what) {
    throw TavrinError(fmt::format("The hash set {} cannot be used: {} {}: {}", at.path, at.unit,
                                  at.number, what));
}

// The digest in text (hex of either case) handed to the sink; `wanted` when the column names
// its kind.
void takeDigestText(std::string_view text, std::optional<DigestKind> wanted, const Place& at,
                    const DigestSink& sink) {
    std::array<unsigned char, 32> bytes{};
    const std::optional<DigestKind> kind = kindOfLength(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (hexValue(text[i]) < 0) {
            refuse(at, fmt::format("\"{}\" is not a digest (not hexadecimal digits)", text));
        }
    }
    if (!kind || (wanted && *kind != *wanted)) {
        refuse(at, fmt::format("\"{}\" has {} hexadecimal digits, not {}", text, text.size(),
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

std::string_view withoutCr(std::string_view line) {
    return !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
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
void readHashdeep(platform::FileStream& in, const std::string& path, const DigestSink& sink) {
    std::vector<std::optional<DigestKind>> columns;
    std::string line;
    for (std::uint64_t number = 2; std::getline(in, line); ++number) {
        const std::string_view text = withoutCr(line);
        const Place at{path, "line", number};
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

// md5sum-style lines and plain lists: the digest, then nothing or "  name" / " *name".
void readDigestLines(platform::FileStream& in, std::string_view firstLine, const std::string& path,
                     const DigestSink& sink) {
    std::string line(firstLine);
    std::uint64_t number = 1;
    do {
        const std::string_view text = withoutCr(line);
        if (!text.empty()) {
            const auto end = text.find(' ');
            if (end != std::string_view::npos &&
                (end + 1 >= text.size() || (text[end + 1] != ' ' && text[end + 1] != '*'))) {
                refuse({path, "line", number},
                       fmt::format("\"{}\" is not a digest line (a digest alone, or a digest, "
                                   "two spaces and a name)",
                                   text.substr(0, 80)));
            }
            takeDigestText(text.substr(0, end), std::nullopt, {path, "line", number}, sink);
        }
        ++number;
    } while (std::getline(in, line));
}

}  // namespace

void readHashSetFile(const std::string& path, const DigestSink& sink) {
    platform::FileStream in;
    if (!in.open(path)) {
        throw TavrinError(fmt::format("The hash set {} cannot be read: {}", path, in.failure()));
    }
    std::string first;
    if (!std::getline(in, first)) {
        throw TavrinError(fmt::format("The hash set {} cannot be used: it is empty", path));
    }
    if (first.starts_with(kSqliteHeading)) {
        readRdsDatabase(
            path, [&](std::string_view text, std::optional<DigestKind> kind, std::uint64_t row) {
                takeDigestText(text, kind, {path, "row", row}, sink);
            });
        return;
    }
    if (withoutCr(first) == kHashdeepHeading) {
        readHashdeep(in, path, sink);
        return;
    }
    readDigestLines(in, first, path, sink);
}

}  // namespace tavrin
