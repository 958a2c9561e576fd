/*
 * Walks a tar archive header by header in two ways: scanTar also reads the content, digests it and
 * hands members to a callback, while planTarContinuation skips the content and finds where a
 * writer may go on. Both start at offset 0 and step by whole blocks, since a header's place
 * follows from the size of what precedes it; a bad checksum or size field therefore ends either
 * walk. Values from extended headers are held until the member they describe. The scan lists
 * faults in its result; the plan separates a torn tail, which can be cut off, from damage that
 * forbids continuing.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "engine/archive/archive_reader.h"
#include "engine/archive/tar_format.h"
#include "engine/platform/digest.h"

namespace tavrin {

namespace {

constexpr std::size_t kBlock = 512;
constexpr std::uint64_t kMaxExtendedHeader = 1 << 20;  // pax records or a GNU long name

using HeaderBlock = std::array<unsigned char, kBlock>;

// The space n bytes take up in whole blocks: 700 gives 1024, while 512 and 0 stay as they are
// thanks to the outer remainder. Callers bound n by what is left of the file first, which keeps
// the sum from wrapping.
std::uint64_t roundUp(std::uint64_t n) {
    return n + (kBlock - n % kBlock) % kBlock;
}

// A text that fills its field has no NUL behind it, so the search stops at width and the whole
// field is taken.
std::string fieldText(const HeaderBlock& b, std::size_t offset, std::size_t width) {
    const auto* begin = reinterpret_cast<const char*>(b.data() + offset);
    const auto* end = static_cast<const char*>(std::memchr(begin, 0, width));
    return std::string(begin, end ? end : begin + width);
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
    // Begins with the first end block again, so a non-zero byte in the second block is found by
    // the same search as one far behind it.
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

// Gives the first reason that applies, or an empty text. scanTar keeps it as the member's problem
// and goes on with the next header.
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
    // The step past the last character closes the last part too, so "a/.." is caught. Whole parts
    // are compared, so "a..b" passes.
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
    // At least one block: with an empty buffer the read loops would ask for 0 bytes and never
    // advance.
    std::vector<unsigned char> buffer(std::max<std::size_t>(options.bufferSize, kBlock));
    MemberDigests digests(options.digests);
    // What extended headers say waits here, across rounds of the loop, for the next member header.
    TarPaxValues pending;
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
            // A zero block at offset 0 is an archive without members, which still counts as tar.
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
            // Tested before the string is allocated, so a declared size cannot make the scan
            // reserve more than 1 MiB here.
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
                // The name ends at its first NUL; without one, find gives npos and the data is
                // taken whole.
                longName = data.substr(0, data.find('\0'));
                continue;
            }
            TarPaxValues values;
            const std::string fault = parseTarPax(data, values);
            if (!fault.empty()) {
                stop(headerAt, "malformed extended header: " + fault);
                break;
            }
            // A global header's records must be well formed, but their values are not applied to
            // members.
            if (type == 'x') {
                pending = std::move(values);
            }
            continue;
        }
        ArchiveMemberDigest member;
        member.offset = headerAt;
        // A pax path comes before a GNU long name, and both come before the header's own fields,
        // where "dir" as prefix and "a.txt" as name give "dir/a.txt".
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
        // The pax size comes first because the header field may be unable to hold the value:
        // TarWriter puts 0 there when eleven octal digits are too few.
        const std::uint64_t size = pending.size.value_or(*fieldSize);
        // Cleared before the branches below, some of which go on to the next header; a value left
        // here would be given to the wrong member.
        pending = {};
        longName.reset();
        const bool regular = type == '0' || type == '\0' || type == '7';
        // Types '1' to '6' have no data blocks, so their size is neither compared with the rest of
        // the file nor skipped over.
        const bool hasData = regular || type < '1' || type > '6';
        if (hasData && size > left) {
            // The cut member is still reported, with its name and offset, but its remaining
            // content is not read or digested.
            member.problem = fmt::format(
                "it declares {} bytes but the archive ends {} bytes after its header", size, left);
            ++scan.members;
            if (options.onMember) {
                options.onMember(std::move(member));
            }
            stop(headerAt, "a member extends beyond the end of the file (it was cut short)");
            break;
        }
        // A link, folder or unknown type is a problem of that member alone, so the scan steps over
        // its data, if it has some, and continues.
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
        digests.reset();
        std::uint64_t remaining = size;
        bool readOk = true;
        while (remaining > 0) {
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buffer.size()));
            // size - remaining is what was read so far: 10000 bytes through a 4096-byte buffer are
            // read at 0, 4096 and 8192, the last time 1808 bytes.
            if (!source.readAt(pos + (size - remaining), buffer.data(), n)) {
                readOk = false;
                break;
            }
            digests.update(buffer.data(), n);
            remaining -= n;
            // A running count for whoever holds the counter; relaxed order is enough for the sum
            // but publishes no other data.
            if (options.bytesRead) {
                options.bytesRead->fetch_add(n, std::memory_order_relaxed);
            }
        }
        // Also reached after a failed read: the digests and the size then cover the pieces read
        // before it, and complete is false.
        digests.finish(member);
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
        // Stops only after the callback has had the member, so the incomplete one is reported as
        // well.
        if (!readOk) {
            stop(headerAt, "a member's content cannot be read");
            break;
        }
    }
    return scan;
}

namespace {

bool hasContent(char type) {
    // Links, devices, folders and FIFOs carry no data; everything else (regular files, pax and
    // GNU extension headers, types unknown to us) is followed by its size in data blocks.
    return type < '1' || type > '6';
}

// Headers that belong to the member after them. 'g' is left out: it stands on its own, so an
// archive may end right behind it.
bool isExtension(char type) {
    return type == 'x' || type == 'L' || type == 'K';
}

}  // namespace

// Moves memberAt forward once a member is whole. A tear leaves it at the first header of the torn
// member, extended headers included, and that offset becomes the end.
TarContinuation planTarContinuation(const ByteSource& source) {
    constexpr std::uint64_t kMaxPaxData = 64u << 20;  // larger extended headers are not believed
    const std::uint64_t fileSize = source.size();
    TarContinuation plan;
    // For faults other than a torn tail. plan.end is still 0 here, so a caller must look at
    // unreadable before using it.
    const auto unreadable = [&](std::uint64_t at, const std::string& why) {
        plan.unreadable = why + " at offset " + std::to_string(at);
        return plan;
    };
    std::uint64_t pos = 0;
    std::uint64_t memberAt = 0;  // where the current member's first header begins
    std::optional<std::uint64_t> nextSize;
    std::string name;
    bool sawHeader = false;
    HeaderBlock b{};
    while (pos < fileSize) {
        if (fileSize - pos < kBlock) {
            std::string rest(static_cast<std::size_t>(fileSize - pos), '\0');
            const bool zeros = source.readAt(pos, rest.data(), rest.size()) &&
                               rest.find_first_not_of('\0') == std::string::npos;
            // When pos has moved past memberAt, an extended header was already read and its member
            // is what is lacking. Otherwise the rest is a cut end block or a cut header, told
            // apart by its bytes.
            plan.torn = pos != memberAt ? "a member without its header"
                        : zeros         ? "incomplete end blocks"
                                        : "an incomplete header";
            break;
        }
        if (!source.readAt(pos, b.data(), kBlock)) {
            return unreadable(pos, "the file could not be read");
        }
        // pos stays on this block, so the next member is written over the old end blocks.
        if (isZeroBlock(b)) {
            if (pos != memberAt) {
                plan.torn = "an extended header without its member";
            }
            break;
        }
        if (!tarChecksumMatches(b.data())) {
            return unreadable(pos, "header checksum does not match");
        }
        sawHeader = true;
        const char type = static_cast<char>(b[156]);
        const auto fieldSize = tarHeaderNumber(b.data(), 124, 12);
        if (!fieldSize) {
            return unreadable(pos, "invalid size field");
        }
        std::uint64_t size = *fieldSize;
        // An 'x' or 'g' header's size is the length of its own records, so a pending pax size must
        // not replace it.
        if (type != 'x' && type != 'g' && nextSize) {
            size = *nextSize;
            nextSize.reset();
        }
        const std::uint64_t headerAt = pos;
        if (!isExtension(type)) {
            name = fieldText(b, 0, 100);
        }
        pos += kBlock;
        if (type == 'S' && b[482] != 0) {  // GNU sparse map continues in extension blocks
            bool more = true;
            // Byte 504 says whether another extension block follows. If more is still set after
            // the loop, the file ended before the map did.
            while (more && fileSize - pos >= kBlock) {
                HeaderBlock extension{};
                if (!source.readAt(pos, extension.data(), kBlock)) {
                    return unreadable(pos, "the file could not be read");
                }
                pos += kBlock;
                more = extension[504] != 0;
            }
            if (more) {
                plan.torn = "the torn member \"" + name + "\"";
                break;
            }
        }
        if (type == 'x') {
            // Compared with the file before the limit: records running past the end are a tear
            // that can be cut off, while oversized ones that are wholly present make the archive
            // unreadable.
            if (size > fileSize - pos) {
                plan.torn = "the torn extended header of a member";
                break;
            }
            if (size > kMaxPaxData) {
                return unreadable(headerAt, "extended header does not fit");
            }
            std::string records(size, '\0');
            if (!source.readAt(pos, records.data(), records.size())) {
                return unreadable(headerAt, "the file could not be read");
            }
            TarPaxValues values;
            if (!parseTarPax(records, values).empty()) {
                return unreadable(headerAt, "malformed extended header");
            }
            // Assigned even when the records hold no size, which drops the value of an earlier 'x'
            // header.
            nextSize = values.size;
        }
        if (hasContent(type)) {
            if (size > fileSize - pos) {
                plan.torn = isExtension(type) ? "the torn extended header of a member"
                                              : "the torn member \"" + name + "\"";
                break;
            }
            // Padding cut short after whole content is written again with the next member.
            pos += roundUp(size);
        }
        if (!isExtension(type)) {
            // With an 'x' header at 2048, its records at 2560 and the member header at 3072,
            // memberAt stays 2048 until the member's data is passed; a cut before that takes away
            // all three.
            memberAt = pos;
            if (type != 'g') {
                ++plan.members;
            }
        }
    }
    // Catches a file that ends exactly behind an extended header's blocks or inside their padding,
    // where the loop stops without seeing a tear.
    if (pos >= fileSize && memberAt != pos && plan.torn.empty()) {
        plan.torn = "an extended header without its member";
    }
    // An empty file arrives here with end 0. The end may also lie beyond the file: a header and
    // 700 bytes make 1212, but the next member goes to 1536.
    if (plan.torn.empty()) {
        plan.end = pos;
        return plan;
    }
    // Without one valid header the file may be something other than tar, so it is refused and not
    // cut back to 0. If a header was seen, an end of 0 means the first member was torn.
    if (!sawHeader) {
        return unreadable(0, "the file ends inside a header");  // nothing in it reads as tar
    }
    plan.end = memberAt;
    return plan;
}

}  // namespace tavrin
