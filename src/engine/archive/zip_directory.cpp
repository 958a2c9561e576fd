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
    const auto tailSize =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndSize + kMaxComment));
    const std::uint64_t tailAt = size - tailSize;
    std::vector<unsigned char> tail(tailSize);
    if (!source.readAt(tailAt, tail.data(), tail.size())) {
        return "its end cannot be read";
    }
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
    if (records.directorySize > recordsAt || offset > recordsAt - records.directorySize) {
        return fmt::format(
            "the central directory ({} bytes at offset {}) lies outside the file before its end "
            "record at {}",
            records.directorySize, offset, recordsAt);
    }
    records.directoryAt = recordsAt - records.directorySize;
    records.base = records.directoryAt - offset;
    return {};
}

}  // namespace tavrin
