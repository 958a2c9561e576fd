/*
 * Checks a ZIP archive member by member and collects what is wrong with it. scanZip locates the
 * central directory, then walks its entries in order; each entry is widened from its ZIP64 field,
 * matched against its local header, placed in the file after the member before it, and finally
 * read and hashed. A fault in one member goes to the onMember callback with that member, and the
 * walk goes on. A fault in the archive's structure goes to the scan's problem list, and a broken
 * directory entry also ends the walk. The placing relies on directory entries coming in the order
 * of their members in the file.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/archive/archive_reader.h"
#include "engine/archive/zip_directory.h"
#include "engine/archive/zip_format.h"
#include "engine/archive/zip_member_check.h"
#include "engine/platform/digest.h"

namespace tavrin {

namespace {

using namespace zip;  // the shared layout: signatures, sizes, little-endian fields
constexpr std::uint16_t kStored = 0;

// Where the central directory lies, as the end records give it.
struct Directory {
    std::uint64_t at = 0;          // where the central directory begins in the file
    std::uint64_t size = 0;        // its length
    // Added to an entry's offset to get a position in the file: with a base of 100, offset 0 means
    // byte 100. The field `at` is already such a position and gets no base added.
    std::uint64_t base = 0;        // what the archive's own offsets are shifted by
    std::uint64_t entries = 0;     // as the end record counts them
    std::uint64_t recordsEnd = 0;  // where the end record and its comment end
};

std::string findDirectory(const ByteSource& source, Directory& dir, bool& recognised) {
    ZipEndRecords records;
    std::string fault = findZipEndRecords(source, records, recognised);
    // Copied even when a fault comes back, so the caller must test the returned text before it
    // uses dir.
    dir = {records.directoryAt, records.directorySize, records.base, records.entries,
           records.recordsEnd};
    return fault;
}

using CentralEntry = zip::Entry;  // what the directory says of a member

// The ZIP64 extra field fills in the values whose 32-bit fields hold 0xFFFFFFFF, in order.
std::string applyZip64(const unsigned char* extra, std::size_t length, CentralEntry& e,
                       bool sizeFull, bool compressedFull, bool offsetFull) {
    std::size_t at = 0;
    // `at` never passes length, because each field is bounded before it is skipped, so the
    // subtraction cannot wrap. A tail of one to three bytes is too short for a field header and is
    // ignored.
    while (length - at >= 4) {
        const std::uint16_t tag = get16(extra + at);
        const std::uint16_t fieldLength = get16(extra + at + 2);
        // At least 4 bytes remain here, so this cannot wrap either. With length 20 and at 0, a
        // field of 16 just fits; one of 17 is refused.
        if (fieldLength > length - at - 4) {
            return "an extra field runs past its header";
        }
        if (tag == kZip64Tag) {
            const unsigned char* p = extra + at + 4;
            std::size_t left = fieldLength;
            const auto take = [&](std::uint64_t& value) {
                if (left < 8) {
                    return false;
                }
                value = get64(p);
                p += 8;
                left -= 8;
                return true;
            };
            // Only the flagged values are present in the field, so the order of these calls
            // decides which 8 bytes each one gets. If only the offset is flagged, the first 8
            // bytes are the offset. On a short field, e may already be partly changed, so callers
            // drop the entry on any fault.
            if ((sizeFull && !take(e.rawSize)) || (compressedFull && !take(e.compressedSize)) ||
                (offsetFull && !take(e.offset))) {
                return "the ZIP64 extra field is shorter than the values it must hold";
            }
            return {};
        }
        at += 4 + fieldLength;
    }
    // No ZIP64 field was found, which matters only if some 32-bit field held the marker value.
    if (sizeFull || compressedFull || offsetFull) {
        return "a size or offset needs a ZIP64 extra field that is missing";
    }
    return {};
}

// Reads a member's data through the member check (zip_member_check.h), hashing its content and
// counting it for progress.
class MemberReader {
  public:
    // The options are kept by reference and must outlive the reader.
    MemberReader(const ByteSource& source, const ArchiveScanOptions& options)
        : options_(options), check_(source, options.bufferSize), digests_(options.digests) {}

    // The problem text; empty when the member checks out.
    std::string digest(const CentralEntry& e, std::uint64_t dataAt, ArchiveMemberDigest& m) {
        // One reader serves all members of a scan, so the digests of the previous member have to
        // be cleared first.
        digests_.reset();
        const ZipMemberContent content =
            check_.check(e, dataAt, [this](const unsigned char* data, std::size_t n) {
                digests_.update(data, n);
                // The counter is optional. Relaxed order is enough, as the count publishes no
                // other data.
                if (options_.bytesRead) {
                    options_.bytesRead->fetch_add(n, std::memory_order_relaxed);
                }
            });
        // Size and digests are filled in even when there is a problem; the member's complete flag
        // tells the receiver whether they count.
        m.size = content.size;
        digests_.finish(m);
        return content.problem;
    }

  private:
    const ArchiveScanOptions& options_;
    ZipMemberCheck check_;
    MemberDigests digests_;
};

constexpr std::uint16_t kDescriptorFlag = 1 << 3;
constexpr std::uint32_t kDescriptorSignature = 0x08074b50;

// What the local header at localAt says differently from the directory entry: the method, the
// CRC and the sizes (unless the sizes follow the data in a descriptor), the name. Empty when the
// two agree. dataAt gets where the member's data begins.
std::string localHeaderFault(const ByteSource& source, std::uint64_t localAt,
                             const unsigned char* local, const CentralEntry& e,
                             std::uint64_t& dataAt) {
    const std::size_t nameLength = get16(local + 26);
    const std::size_t extraLength = get16(local + 28);
    std::vector<unsigned char> variable(nameLength + extraLength);
    if (!source.readAt(localAt + kLocalFixed, variable.data(), variable.size())) {
        return "its local header runs past the end of the file";
    }
    // Set before the comparisons below, so it may hold a value even when a fault is returned.
    dataAt = localAt + kLocalFixed + variable.size();
    // The lengths are compared first, so memcmp stays within both buffers.
    if (nameLength != e.name.size() ||
        (nameLength > 0 && std::memcmp(e.name.data(), variable.data(), nameLength) != 0)) {
        return "its local header names it differently than its directory entry";
    }
    const std::uint16_t method = get16(local + 8);
    if (method != e.method) {
        return fmt::format("its local header gives compression method {}, its directory entry {}",
                           method, e.method);
    }
    // With a descriptor, the header's own CRC and size fields may be zero, and comparing them
    // would fault good members. The name and method have been compared by now.
    if ((get16(local + 6) & kDescriptorFlag) != 0) {
        return {};
    }
    CentralEntry sizes;
    sizes.crc = get32(local + 14);
    sizes.compressedSize = get32(local + 18);
    sizes.rawSize = get32(local + 22);
    // The flags are worked out from the 32-bit fields before the call overwrites them. A local
    // header holds no offset, hence the last false.
    const std::string fault =
        applyZip64(variable.data() + nameLength, extraLength, sizes, sizes.rawSize == kMax32,
                   sizes.compressedSize == kMax32, false);
    if (!fault.empty()) {
        return "its local header is malformed: " + fault;
    }
    if (sizes.crc != e.crc) {
        return fmt::format("its local header gives CRC-32 {:08X}, its directory entry {:08X}",
                           sizes.crc, e.crc);
    }
    if (sizes.compressedSize != e.compressedSize || sizes.rawSize != e.rawSize) {
        return fmt::format(
            "its local header gives {} bytes stored for {}, its directory entry {} for {}",
            sizes.compressedSize, sizes.rawSize, e.compressedSize, e.rawSize);
    }
    return {};
}

// The length of the data descriptor after a member's data (none unless the flag says so).
std::uint64_t descriptorLength(const ByteSource& source, std::uint64_t at, const CentralEntry& e,
                               bool zip64) {
    if ((e.flags & kDescriptorFlag) == 0) {
        return 0;
    }
    unsigned char signature[4];
    const bool marked =
        source.readAt(at, signature, sizeof signature) && get32(signature) == kDescriptorSignature;
    // The signature is optional in the format. A CRC of 4 bytes and two sizes of 4 or 8 bytes make
    // 12 or 20, so the result is 12, 16, 20 or 24. A failed read counts as no signature.
    return (marked ? 4 : 0) + (zip64 ? 20 : 12);
}

// Where the members must lie: one after the other from the start of the file, each beginning
// where the one before it ends, the last ending where the directory begins. So no two members
// share bytes (a member cannot be read twice, or quote the next one's header as its content),
// and no bytes hide before, between or after them.
class MemberTiling {
  public:
    MemberTiling(ArchiveScan& scan) : scan_(scan) {}

    // The member's problem when it overlaps the bytes of the member before it; empty when not.
    std::string place(std::uint64_t at, std::uint64_t end, std::string_view name) {
        // next_ stays put on an overlap, so later members are measured against the last one that
        // was placed. With next_ at 500, a member at 300 is refused, and one at 520 is then
        // accepted with a gap of 20 bytes.
        if (at < next_) {
            return fmt::format(
                "it begins at offset {}, inside the bytes of the member before it in the "
                "directory (which end at offset {})",
                at, next_);
        }
        // A gap is the archive's problem and not this member's, so the member is still placed and
        // its content still checked.
        if (at > next_) {
            scan_.problems.push_back(
                fmt::format("at offset {}: {} bytes before the member \"{}\" belong to no member",
                            next_, at - next_, name));
        }
        next_ = end;
        return {};
    }

    // Meaningful only after the whole directory was walked; otherwise the members not yet reached
    // would be reported as stray bytes.
    void finish(const Directory& dir, std::uint64_t fileSize) {
        if (next_ < dir.at) {
            scan_.problems.push_back(fmt::format(
                "at offset {}: {} bytes before the central directory belong to no member", next_,
                dir.at - next_));
        }
        if (dir.recordsEnd < fileSize) {
            scan_.problems.push_back(
                fmt::format("at offset {}: {} bytes follow the end-of-central-directory record",
                            dir.recordsEnd, fileSize - dir.recordsEnd));
        }
    }

  private:
    ArchiveScan& scan_;
    // Starts at 0, so bytes before the first member count as a gap.
    std::uint64_t next_ = 0;
};

}  // namespace

ArchiveScan scanZip(const ByteSource& source, const ArchiveScanOptions& options) {
    ArchiveScan scan;
    Directory dir;
    const std::string fault = findDirectory(source, dir, scan.recognised);
    if (!fault.empty()) {
        scan.problems.push_back(fault);
        return scan;
    }
    MemberReader reader(source, options);
    MemberTiling tiling(scan);
    const std::uint64_t dirEnd = dir.at + dir.size;
    std::uint64_t at = dir.at;
    std::vector<unsigned char> header(kCentralFixed);
    std::vector<unsigned char> variable;
    while (at < dirEnd) {
        // The room is tested first, so the read stays inside the directory, and the signature is
        // looked at only after a successful read.
        if (dirEnd - at < kCentralFixed || !source.readAt(at, header.data(), kCentralFixed) ||
            get32(header.data()) != kCentralSignature) {
            scan.problems.push_back(fmt::format(
                "at offset {}: the central directory holds something that is not an entry", at));
            // Leaving here keeps `at` below dirEnd, which skips the final tiling check after the
            // loop.
            break;
        }
        const std::size_t nameLength = get16(&header[28]);
        const std::size_t extraLength = get16(&header[30]);
        const std::size_t commentLength = get16(&header[32]);
        const std::size_t variableLength = nameLength + extraLength + commentLength;
        // The test above left at least kCentralFixed bytes, so this cannot wrap. Three 16-bit
        // lengths also bound the buffer to 196605 bytes.
        if (variableLength > dirEnd - at - kCentralFixed) {
            scan.problems.push_back(
                fmt::format("at offset {}: a central directory entry runs past the directory", at));
            break;
        }
        variable.resize(variableLength);
        if (!source.readAt(at + kCentralFixed, variable.data(), variable.size())) {
            scan.problems.push_back(fmt::format("at offset {}: the entry cannot be read", at));
            break;
        }
        CentralEntry e;
        e.flags = get16(&header[8]);
        e.method = get16(&header[10]);
        e.crc = get32(&header[16]);
        e.compressedSize = get32(&header[20]);
        e.rawSize = get32(&header[24]);
        e.offset = get32(&header[42]);
        e.name.assign(reinterpret_cast<const char*>(variable.data()), nameLength);
        ArchiveMemberDigest m;
        m.name = e.name;
        const std::uint64_t entryAt = at;
        // Advanced before any `continue` below, so a rejected member cannot stall the loop.
        at += kCentralFixed + variableLength;
        // Faulty members count too, since the total is compared with the end record's.
        ++scan.members;
        // Runs once per entry, as the last step for it: m is moved into the callback and must not
        // be used afterwards.
        const auto deliver = [&](std::string problem) {
            m.problem = std::move(problem);
            m.complete = m.problem.empty();
            if (options.onMember) {
                options.onMember(std::move(m));
            }
        };
        const std::string extraFault =
            applyZip64(variable.data() + nameLength, extraLength, e, e.rawSize == kMax32,
                       e.compressedSize == kMax32, e.offset == kMax32);
        if (!extraFault.empty()) {
            // No local header is known yet, so the member is reported at its directory entry.
            m.offset = entryAt;
            deliver(extraFault);
            continue;
        }
        // The order matters: the first test keeps the sum from overflowing, the second keeps the
        // subtraction from wrapping. With a directory at 1000, base 0 and offset 980, only 20
        // bytes remain, too few for a local header.
        if (e.offset > std::numeric_limits<std::uint64_t>::max() - dir.base ||
            e.offset + dir.base > dir.at || dir.at - (e.offset + dir.base) < kLocalFixed) {
            m.offset = entryAt;
            deliver(fmt::format("its directory entry points to offset {}, outside the members",
                                e.offset));
            continue;
        }
        const std::uint64_t localAt = e.offset + dir.base;
        m.offset = localAt;
        unsigned char local[kLocalFixed];
        if (!source.readAt(localAt, local, kLocalFixed) || get32(local) != kLocalSignature) {
            deliver("no local header stands where its directory entry points");
            continue;
        }
        std::uint64_t dataAt = 0;
        const std::string localFault = localHeaderFault(source, localAt, local, e, dataAt);
        if (!localFault.empty()) {
            deliver(localFault);
            continue;
        }
        // The local name and extra field were bounded only by the end of the file, so dataAt can
        // lie past the directory's start. Passing both tests also means the sum below cannot
        // overflow.
        if (dataAt > dir.at || e.compressedSize > dir.at - dataAt) {
            deliver(
                fmt::format("its {} bytes of data extend beyond the members into the "
                            "central directory",
                            e.compressedSize));
            continue;
        }
        const std::uint64_t dataEnd = dataAt + e.compressedSize;
        // The descriptor is capped at the directory's start: data ending at 1500 with a 16-byte
        // descriptor ends the member at 1516, or at 1510 if the directory begins there.
        const std::uint64_t memberEnd = std::min(
            dir.at, dataEnd + descriptorLength(source, dataEnd, e,
                                               e.rawSize >= kMax32 || e.compressedSize >= kMax32));
        // Placed before the encryption and method tests, so members whose content is not read
        // still claim their bytes. A member rejected earlier claims none, and its bytes show up in
        // the gap before the next placed one.
        const std::string overlap = tiling.place(localAt, memberEnd, m.name);
        if (!overlap.empty()) {
            deliver(overlap);
            continue;
        }
        if (e.flags & 1) {
            deliver("it is encrypted");
            continue;
        }
        if (e.method != kStored && e.method != kDeflated) {
            deliver(
                fmt::format("it uses compression method {}, which is neither stored nor "
                            "deflate",
                            e.method));
            continue;
        }
        std::string problem = reader.digest(e, dataAt, m);
        // The name is judged only when the content checks out, so a content problem is the one
        // reported.
        if (problem.empty()) {
            problem = unsafeMemberName(m.name);
        }
        deliver(std::move(problem));
    }
    // Compared only when the archive has no other problem, as a walk cut short would give a wrong
    // count. Faults of single members do not prevent it.
    if (scan.problems.empty() && scan.members != dir.entries) {
        scan.problems.push_back(fmt::format(
            "the end record counts {} members, the directory holds {}", dir.entries, scan.members));
    }
    // True when the walk was not broken off, and also for an empty directory, where any bytes
    // before it are still reported.
    if (at >= dirEnd) {
        tiling.finish(dir, source.size());
    }
    return scan;
}

}  // namespace tavrin
