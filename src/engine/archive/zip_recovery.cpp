#include "engine/archive/zip_recovery.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "engine/archive/zip_format.h"
#include "engine/archive/zip_member_check.h"

namespace tavrin {

using namespace zip;  // the shared layout: signatures, sizes, little-endian fields

namespace {

// Reads the archive from its start in large windows, for the walk over its local headers.
class WindowReader {
  public:
    explicit WindowReader(const ByteSource& file) : file_(file) {}

    // The n bytes at offset (n at most a window); nullptr when the file ends before.
    const unsigned char* at(std::uint64_t offset, std::size_t n) {
        if (offset < windowAt_ || offset - windowAt_ + n > window_.size()) {
            const std::uint64_t size = file_.size();
            if (offset > size || n > size - offset) {
                return nullptr;
            }
            window_.resize(static_cast<std::size_t>(
                std::min<std::uint64_t>(std::max<std::size_t>(kWindow, n), size - offset)));
            windowAt_ = offset;
            if (!file_.readAt(offset, window_.data(), window_.size())) {
                window_.clear();
                return nullptr;
            }
        }
        return window_.data() + (offset - windowAt_);
    }

  private:
    static constexpr std::size_t kWindow = 1 << 20;
    const ByteSource& file_;
    std::vector<unsigned char> window_;
    std::uint64_t windowAt_ = 0;
};

// A member found by its local header.
struct LocalMember {
    std::uint64_t at = 0;      // the local header
    std::uint64_t dataAt = 0;  // its data
    zip::Entry entry;
};

// Whether a member's data is whole: its deflate stream (or stored bytes) ends exactly at its
// compressed size and gives the raw size and CRC of its header. Members that are encrypted or
// compressed otherwise cannot be checked here and are taken as their header describes them.
bool memberDataIsWhole(const ByteSource& file, const LocalMember& m) {
    const zip::Entry& e = m.entry;
    if ((e.flags & 1) != 0 || (e.method != 0 && e.method != kDeflated)) {
        return true;
    }
    constexpr std::size_t kPiece = 256 << 10;
    ZipMemberCheck check(file, kPiece);
    const ZipMemberContent content = check.check(e, m.dataAt);
    return content.problem.empty() && content.unread == 0;
}

std::string inQuotes(const std::string& name) {
    return "\"" + name + "\"";
}

}  // namespace

// Walks the local headers from the start of the file. Every member whose header holds its sizes
// and whose data is there is kept; the walk ends at the end of the file, at a central directory
// or end record (old or torn), at a torn member, or at data that is no member (a directory
// overwritten with garbage). The last member kept has its data checked, since only it can have
// been cut short while bytes of an older directory still follow it. The plan says where the kept
// members end; the writer cuts there and writes their directory after them.
ZipRecoveryPlan planZipRecovery(const ByteSource& source,
                                const std::function<void(const zip::Entry&)>& onKept) {
    ZipRecoveryPlan plan;
    const std::uint64_t size = source.size();
    WindowReader reader(source);
    std::uint64_t pos = 0;
    std::optional<LocalMember> last;
    std::uint64_t kept = 0;
    std::string cutWhat;
    std::string foreign;
    while (pos < size) {
        const unsigned char* h = reader.at(pos, std::min<std::uint64_t>(kLocalFixed, size - pos));
        if (h == nullptr) {
            plan.readFailed = true;
            return plan;
        }
        if (size - pos >= 4 && (get32(h) == kCentralSignature || get32(h) == kEndSignature ||
                                get32(h) == kZip64EndSignature)) {
            cutWhat = "an old or incomplete central directory";
            break;
        }
        if (size - pos < 4 || get32(h) != kLocalSignature) {
            cutWhat = size - pos < 4 ? "an incomplete member header" : "data that is no member";
            break;
        }
        if (size - pos < kLocalFixed) {
            cutWhat = "an incomplete member header";
            break;
        }
        LocalMember m;
        m.at = pos;
        zip::Entry& e = m.entry;
        e.versionNeeded = get16(h + 4);
        e.flags = get16(h + 6);
        e.method = get16(h + 8);
        e.dosTime = get16(h + 10);
        e.dosDate = get16(h + 12);
        e.crc = get32(h + 14);
        e.compressedSize = get32(h + 18);
        e.rawSize = get32(h + 22);
        const std::size_t nameLength = get16(h + 26);
        const std::size_t extraLength = get16(h + 28);
        if (size - pos - kLocalFixed < nameLength + extraLength) {
            cutWhat = "an incomplete member header";
            break;
        }
        const unsigned char* named = reader.at(pos + kLocalFixed, nameLength + extraLength);
        if (named == nullptr) {
            plan.readFailed = true;
            return plan;
        }
        e.name.assign(reinterpret_cast<const char*>(named), nameLength);
        if ((e.flags & 8) != 0) {
            foreign = "the member " + inQuotes(e.name) + " at offset " + std::to_string(pos) +
                      " keeps its sizes in a data descriptor";
            break;
        }
        bool zip64Found = false;
        const unsigned char* extra = named + nameLength;
        for (std::size_t at = 0; at + 4 <= extraLength;) {
            const std::uint16_t tag = get16(extra + at);
            const std::size_t length = get16(extra + at + 2);
            if (length > extraLength - at - 4) {
                break;
            }
            const unsigned char* body = extra + at + 4;
            if (tag == kZip64Tag && length >= 16) {
                zip64Found = true;
                if (e.rawSize == kMax32) {
                    e.rawSize = get64(body);
                }
                if (e.compressedSize == kMax32) {
                    e.compressedSize = get64(body + 8);
                }
            } else if (tag == kTimestampTag && length >= 5 && (body[0] & 1) != 0) {
                e.hasTime = true;
                e.unixTime = static_cast<std::int32_t>(get32(body + 1));
            }
            at += 4 + length;
        }
        if ((get32(h + 18) == kMax32 || get32(h + 22) == kMax32) && !zip64Found) {
            foreign = "the member " + inQuotes(e.name) + " at offset " + std::to_string(pos) +
                      " lacks the ZIP64 sizes its header announces";
            break;
        }
        m.dataAt = pos + kLocalFixed + nameLength + extraLength;
        // A header whose sizes were not yet written, or whose data runs past the end.
        if ((e.method != 0 && e.compressedSize == 0) || e.compressedSize > size - m.dataAt) {
            cutWhat = "the torn member " + inQuotes(e.name);
            break;
        }
        e.host = 0;  // the local header does not hold the file's mode
        e.externalAttributes = 0;
        e.offset = pos;
        if (last) {
            onKept(last->entry);  // held back until it is known not to be the torn last one
        }
        ++kept;
        last = std::move(m);
        pos = last->dataAt + e.compressedSize;
    }
    if (last && !memberDataIsWhole(source, *last)) {
        // The last member's data is not what its header says: it was being written.
        --kept;
        pos = last->at;
        cutWhat = "the torn member " + inQuotes(last->entry.name);
        foreign.clear();
    } else if (last) {
        onKept(last->entry);
    }
    plan.foreign = std::move(foreign);
    plan.kept = kept;
    plan.membersEnd = pos;
    plan.cutWhat = std::move(cutWhat);
    return plan;
}

}  // namespace tavrin
