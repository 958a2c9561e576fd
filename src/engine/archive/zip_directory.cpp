/*
 * Finds a ZIP archive's closing records in the last bytes of the file, turns them into absolute
 * file positions, then loads the central directory at those positions and tests it against the
 * rest of the file. readZipDirectory runs findZipEndRecords first and uses its results only when
 * the returned fault text is empty, because a failed search can leave the records partly filled.
 * Of the members themselves, at most one local header signature is looked at.
 */
#include "engine/archive/zip_directory.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "engine/archive/zip_format.h"

namespace tavrin {

using namespace zip;  // the shared layout: signatures, sizes, little-endian fields

std::string findZipEndRecords(const ByteSource& source, ZipEndRecords& records, bool& recognised) {
    constexpr std::uint16_t kCountFull = 0xFFFF;
    const std::uint64_t size = source.size();
    if (size < kEndSize) {
        return "the file is too short to be a ZIP archive";
    }
    // The comment length is a 16-bit field, so an end record whose comment closes the file begins
    // within the last 22 + 65535 = 65557 bytes.
    const auto tailSize =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndSize + kMaxComment));
    const std::uint64_t tailAt = size - tailSize;
    std::vector<unsigned char> tail(tailSize);
    if (!source.readAt(tailAt, tail.data(), tail.size())) {
        return "its end cannot be read";
    }
    // Starts one past the last possible position because the loop tests before it decrements: a
    // 22-byte file gives 1, and only position 0 is tried.
    std::size_t end = tailSize - kEndSize + 1;
    bool found = false;
    while (end-- > 0) {
        if (get32(&tail[end]) == kEndSignature &&
            end + kEndSize + get16(&tail[end + 20]) <= tailSize) {
            found = true;
            break;
        }
    }
    if (!found) {
        return "no end-of-central-directory record was found (the archive was cut short, or it "
               "is not a ZIP archive)";
    }
    recognised = true;
    if (get16(&tail[end + 4]) != 0 || get16(&tail[end + 6]) != 0) {
        return "the archive claims to span several disks";
    }
    const std::uint64_t endAt = tailAt + end;
    const std::uint16_t commentLength = get16(&tail[end + 20]);
    records.recordsEnd = endAt + kEndSize + commentLength;
    records.comment.assign(reinterpret_cast<const char*>(&tail[end + kEndSize]), commentLength);
    records.directorySize = get32(&tail[end + 12]);
    std::uint64_t offset = get32(&tail[end + 16]);
    records.entries = get16(&tail[end + 10]);
    records.entriesKnown = records.entries != kCountFull;
    std::uint64_t recordsAt = endAt;
    unsigned char zip64[kZip64EndSize + kZip64LocatorSize];
    // The 76 bytes directly before the end record are read as a ZIP64 end record (56) and its
    // locator (20). When the locator signature is there, the 64-bit fields replace the plain ones,
    // whether or not those were full.
    if (endAt >= sizeof zip64 && source.readAt(endAt - sizeof zip64, zip64, sizeof zip64) &&
        get32(zip64 + kZip64EndSize) == kZip64LocatorSignature) {
        if (get32(zip64) != kZip64EndSignature) {
            return "the ZIP64 end record is missing where its locator points";
        }
        records.directorySize = get64(zip64 + 40);
        offset = get64(zip64 + 48);
        records.entries = get64(zip64 + 32);
        records.entriesKnown = true;
        recordsAt = endAt - sizeof zip64;
    }
    // The size is compared first so that the subtraction cannot wrap, and the offset is never
    // added to anything that could overflow.
    if (records.directorySize > recordsAt || offset > recordsAt - records.directorySize) {
        return fmt::format(
            "the central directory ({} bytes at offset {}) lies outside the file before its end "
            "record at {}",
            records.directorySize, offset, recordsAt);
    }
    // The directory is taken to end where the end records begin, and the stored offset only yields
    // the shift. With records at 6000, a size of 500 and a stored offset of 4500, the directory is
    // at 5500 and base is 1000, as when 1000 bytes were put before the archive.
    records.directoryAt = recordsAt - records.directorySize;
    records.base = records.directoryAt - offset;
    return {};
}

std::optional<ZipDirectory> readZipDirectory(const ByteSource& source) {
    ZipDirectory dir;
    bool recognised = false;
    if (!findZipEndRecords(source, dir.end, recognised).empty()) {
        return std::nullopt;
    }
    const ZipEndRecords& end = dir.end;
    std::vector<unsigned char>& bytes = dir.bytes;
    bytes.resize(static_cast<std::size_t>(end.directorySize));
    if (!source.readAt(end.directoryAt, bytes.data(), bytes.size())) {
        return std::nullopt;
    }
    std::uint64_t firstOffset = 0;
    for (std::size_t at = 0; at < bytes.size(); ++dir.entries) {
        if (bytes.size() - at < kCentralFixed || get32(&bytes[at]) != kCentralSignature) {
            return std::nullopt;
        }
        // Name, extra field and comment follow the 46 fixed bytes, so lengths 9, 9 and 0 give 64.
        // The length is at least 46, so the walk moves on at each entry.
        const std::size_t length = kCentralFixed + get16(&bytes[at + 28]) + get16(&bytes[at + 30]) +
                                   get16(&bytes[at + 32]);
        if (length > bytes.size() - at) {
            return std::nullopt;
        }
        if (dir.entries == 0) {
            firstOffset = get32(&bytes[at + 42]);
        }
        at += length;
    }
    if (end.entriesKnown && dir.entries != end.entries) {
        return std::nullopt;
    }
    unsigned char signature[4];
    // A full 32-bit offset means the real one is in the entry's ZIP64 extra field, which is not
    // parsed here, so the local header test is skipped. Otherwise the header must lie before the
    // directory.
    if (dir.entries > 0 && firstOffset != kMax32 &&
        (firstOffset >= end.directoryAt - end.base ||
         !source.readAt(end.base + firstOffset, signature, sizeof signature) ||
         get32(signature) != kLocalSignature)) {
        return std::nullopt;
    }
    if (dir.entries == 0 && end.directoryAt != 0 && source.readAt(0, signature, sizeof signature) &&
        get32(signature) == kLocalSignature) {
        return std::nullopt;
    }
    return dir;
}

}  // namespace tavrin
