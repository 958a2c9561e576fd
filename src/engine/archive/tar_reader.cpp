#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "engine/archive/archive_reader.h"
#include "engine/archive/tar_format.h"
#include "engine/platform/md5_digest.h"

namespace tavrin {

namespace {

constexpr std::size_t kBlock = 512;
constexpr std::uint64_t kMaxExtendedHeader = 1 << 20;  // pax records or a GNU long name

using HeaderBlock = std::array<unsigned char, kBlock>;

std::uint64_t roundUp(std::uint64_t n) {
    return n + (kBlock - n % kBlock) % kBlock;
}

std::string fieldText(const HeaderBlock& b, std::size_t offset, std::size_t width) {
    const auto* begin = reinterpret_cast<const char*>(b.data() + offset);
    const auto* end = static_cast<const char*>(std::memchr(begin, 0, width));
    return std::string(begin, end ? end : begin + width);
}

struct PaxValues {
    std::optional<std::string> path;
    std::optional<std::uint64_t> size;
};

// Parses "<length> <key>=<value>\n" records; the text of the fault when they are malformed.
std::string parsePax(std::string_view records, PaxValues& values) {
    while (!records.empty()) {
        const std::size_t blank = records.find(' ');
        if (blank == 0 || blank == std::string_view::npos || blank > 20) {
            return "a record has no length";
        }
        std::uint64_t length = 0;
        for (std::size_t i = 0; i < blank; ++i) {
            if (records[i] < '0' || records[i] > '9') {
                return "a record length is not a number";
            }
            const auto digit = static_cast<unsigned>(records[i] - '0');
            // Bounded by the records' size at every digit, so it never wraps around.
            length = length * 10 + digit;
            if (length > records.size()) {
                return "a record length does not fit its records";
            }
        }
        if (length <= blank + 2 || length > records.size() || records[length - 1] != '\n') {
            return "a record length does not fit its records";
        }
        const std::string_view record = records.substr(blank + 1, length - blank - 2);
        const std::size_t equals = record.find('=');
        if (equals == std::string_view::npos) {
            return "a record has no \"=\"";
        }
        const std::string_view key = record.substr(0, equals);
        const std::string_view value = record.substr(equals + 1);
        if (key == "path") {
            values.path = std::string(value);
        } else if (key == "size") {
            if (value.empty() || value.size() > 19 ||
                !std::all_of(value.begin(), value.end(),
                             [](char c) { return c >= '0' && c <= '9'; })) {
                return "the size record is not a number";
            }
            std::uint64_t size = 0;
            for (const char c : value) {
                size = size * 10 + static_cast<unsigned>(c - '0');
            }
            values.size = size;
        }
        records.remove_prefix(length);
    }
    return {};
}

bool isZeroBlock(const HeaderBlock& b) {
    return std::all_of(b.begin(), b.end(), [](unsigned char c) { return c == 0; });
}

// After the first end block: a second one, then nothing but the zeros that fill the last record.
// The problem text, or empty.
std::string endBlocksFault(const ByteSource& source, std::uint64_t at,
                           std::vector<unsigned char>& buffer) {
    const std::uint64_t fileSize = source.size();
    if (fileSize - at < 2 * kBlock) {
        return fmt::format("at offset {}: the archive ends inside its end-of-archive blocks", at);
    }
    for (std::uint64_t pos = at; pos < fileSize;) {
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(fileSize - pos, buffer.size()));
        if (!source.readAt(pos, buffer.data(), n)) {
            return fmt::format("at offset {}: the end of the archive cannot be read", pos);
        }
        const auto* nonZero =
            std::find_if(buffer.data(), buffer.data() + n, [](unsigned char c) { return c != 0; });
        if (nonZero != buffer.data() + n) {
            const std::uint64_t where = pos + static_cast<std::uint64_t>(nonZero - buffer.data());
            return fmt::format("at offset {}: {} bytes follow the end-of-archive blocks", where,
                               fileSize - where);
        }
        pos += n;
    }
    return {};
}

}  // namespace

std::string unsafeMemberName(std::string_view name) {
    if (name.empty()) {
        return "its name is empty";
    }
    if (name.find('\0') != std::string_view::npos) {
        return "its name holds a NUL character";
    }
    if (name.front() == '/') {
        return "its name is absolute";
    }
    if (name.size() >= 3 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':' &&
        (name[2] == '/' || name[2] == '\\')) {
        return "its name begins with a drive";
    }
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/') {
            if (name.substr(start, i - start) == "..") {
                return "its name climbs out of the folder with \"..\"";
            }
            start = i + 1;
        }
    }
    return {};
}

ArchiveScan scanTar(const ByteSource& source, const ArchiveScanOptions& options) {
    ArchiveScan scan;
    const std::uint64_t fileSize = source.size();
    std::vector<unsigned char> buffer(std::max<std::size_t>(options.bufferSize, kBlock));
    Md5Digest md5;
    PaxValues pending;
    std::optional<std::string> longName;
    std::uint64_t pos = 0;
    HeaderBlock b{};
    const auto stop = [&](std::uint64_t at, const std::string& why) {
        scan.problems.push_back(fmt::format("at offset {}: {}", at, why));
    };
    for (;;) {
        if (pos >= fileSize) {
            if (pos == 0) {
                stop(0, "the file is empty");
            } else {
                stop(pos, "the archive ends without its end-of-archive blocks (it was cut short)");
            }
            break;
        }
        if (fileSize - pos < kBlock || !source.readAt(pos, b.data(), kBlock)) {
            stop(pos, "the file ends inside a header");
            break;
        }
        if (isZeroBlock(b)) {
            scan.recognised = scan.recognised || pos == 0;
            const std::string fault = endBlocksFault(source, pos, buffer);
            if (!fault.empty()) {
                scan.problems.push_back(fault);
            }
            break;
        }
        if (!tarChecksumMatches(b.data())) {
            stop(pos, "the header checksum does not match; nothing after it can be trusted");
            break;
        }
        scan.recognised = true;
        const char type = static_cast<char>(b[156]);
        const auto fieldSize = tarHeaderNumber(b.data(), 124, 12);
        if (!fieldSize) {
            stop(pos, "the header's size field is not a number");
            break;
        }
        const std::uint64_t headerAt = pos;
        pos += kBlock;
        const std::uint64_t left = fileSize - pos;
        if (type == 'x' || type == 'g' || type == 'L') {
            if (*fieldSize > kMaxExtendedHeader) {
                stop(headerAt, fmt::format("an extended header declares {} bytes, more than the "
                                           "{} any writer needs",
                                           *fieldSize, kMaxExtendedHeader));
                break;
            }
            if (*fieldSize > left) {
                stop(headerAt, "an extended header extends beyond the end of the file");
                break;
            }
            std::string data(static_cast<std::size_t>(*fieldSize), '\0');
            if (!source.readAt(pos, data.data(), data.size())) {
                stop(headerAt, "an extended header cannot be read");
                break;
            }
            pos += roundUp(*fieldSize);
            if (type == 'L') {
                longName = data.substr(0, data.find('\0'));
                continue;
            }
            PaxValues values;
            const std::string fault = parsePax(data, values);
            if (!fault.empty()) {
                stop(headerAt, "malformed extended header: " + fault);
                break;
            }
            if (type == 'x') {
                pending = std::move(values);
            }
            continue;
        }
        ArchiveMemberDigest member;
        member.offset = headerAt;
        if (pending.path) {
            member.name = std::move(*pending.path);
        } else if (longName) {
            member.name = std::move(*longName);
        } else {
            member.name = fieldText(b, 0, 100);
            const std::string prefix = fieldText(b, 345, 155);
            if (std::memcmp(b.data() + 257, "ustar", 5) == 0 && !prefix.empty()) {
                member.name = prefix + "/" + member.name;
            }
        }
        const std::uint64_t size = pending.size.value_or(*fieldSize);
        pending = {};
        longName.reset();
        const bool regular = type == '0' || type == '\0' || type == '7';
        const bool hasData = regular || type < '1' || type > '6';
        if (hasData && size > left) {
            member.problem = fmt::format(
                "it declares {} bytes but the archive ends {} bytes after its header", size, left);
            ++scan.members;
            if (options.onMember) {
                options.onMember(std::move(member));
            }
            stop(headerAt, "a member extends beyond the end of the file (it was cut short)");
            break;
        }
        if (!regular) {
            member.problem = fmt::format("it is not a regular file (type '{}')",
                                         type >= ' ' && type <= '~' ? type : '?');
            pos += hasData ? roundUp(size) : 0;
            ++scan.members;
            if (options.onMember) {
                options.onMember(std::move(member));
            }
            continue;
        }
        md5.reset();
        std::uint64_t remaining = size;
        bool readOk = true;
        while (remaining > 0) {
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buffer.size()));
            if (!source.readAt(pos + (size - remaining), buffer.data(), n)) {
                readOk = false;
                break;
            }
            md5.update(buffer.data(), n);
            remaining -= n;
            if (options.bytesRead) {
                options.bytesRead->fetch_add(n, std::memory_order_relaxed);
            }
        }
        unsigned char digest[16];
        md5.finish(digest);
        std::copy(std::begin(digest), std::end(digest), member.md5.begin());
        member.size = size - remaining;
        member.complete = readOk;
        if (!readOk) {
            member.problem = "its content cannot be read";
        } else {
            member.problem = unsafeMemberName(member.name);
        }
        pos += roundUp(size);
        ++scan.members;
        if (options.onMember) {
            options.onMember(std::move(member));
        }
        if (!readOk) {
            stop(headerAt, "a member's content cannot be read");
            break;
        }
    }
    return scan;
}

}  // namespace tavrin
