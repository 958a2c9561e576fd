#include "engine/archive/zip_writer.h"

#include <algorithm>
#include <ctime>
#include <limits>

#include "engine/log/run_log.h"
#include "engine/base/tavrin_error.h"
#include "engine/base/unicode_text.h"
#include "engine/platform/host_info.h"

namespace tavrin {

namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::size_t kLocalFixed = 30;
constexpr std::size_t kCentralFixed = 46;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kMaxComment = 0xFFFF;
constexpr std::uint32_t kMax32 = 0xFFFFFFFF;
constexpr std::uint16_t kMax16 = 0xFFFF;
constexpr std::uint16_t kVersionPlain = 20;
constexpr std::uint16_t kVersionZip64 = 45;
constexpr std::uint16_t kMadeByUnix = 3 << 8;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kUtf8Flag = 1 << 11;
constexpr std::uint16_t kZip64Tag = 0x0001;
constexpr std::uint16_t kTimestampTag = 0x5455;
constexpr std::uint32_t kRegularFile = 0100000;
constexpr std::size_t kOffsetCrc = 14;

void put16(std::vector<unsigned char>& out, std::uint16_t v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}
void put32(std::vector<unsigned char>& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}
void put64(std::vector<unsigned char>& out, std::uint64_t v) {
    put32(out, static_cast<std::uint32_t>(v));
    put32(out, static_cast<std::uint32_t>(v >> 32));
}
std::uint16_t get16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t get32(const unsigned char* p) {
    return get16(p) | static_cast<std::uint32_t>(get16(p + 2)) << 16;
}
std::uint64_t get64(const unsigned char* p) {
    return get32(p) | static_cast<std::uint64_t>(get32(p + 4)) << 32;
}
std::uint32_t clamp32(std::uint64_t v) {
    return v >= kMax32 ? kMax32 : static_cast<std::uint32_t>(v);
}

// The 0x5455 extra field with the modification time only (flags bit 0), in local and
// central headers alike.
void putTimestamp(std::vector<unsigned char>& out, std::int32_t unixTime) {
    put16(out, kTimestampTag);
    put16(out, 5);
    out.push_back(1);
    put32(out, static_cast<std::uint32_t>(unixTime));
}

}  // namespace

DosTime dosTimeOf(std::int64_t unixSeconds) {
    constexpr DosTime kEarliest{0, (0 << 9) | (1 << 5) | 1};  // 1980-01-01 00:00:00
    constexpr DosTime kLatest{(23 << 11) | (59 << 5) | 29,
                              (127 << 9) | (12 << 5) | 31};  // 2107-12-31 23:59:58
    std::tm local{};
    if (!platform::localTime(unixSeconds, local)) {
        return unixSeconds < 0 ? kEarliest : kLatest;
    }
    const int year = local.tm_year + 1900;
    if (year < 1980) {
        return kEarliest;
    }
    if (year > 2107) {
        return kLatest;
    }
    return {
        static_cast<std::uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2),
        static_cast<std::uint16_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday)};
}

ZipWriter::ZipWriter(const std::filesystem::path& archiveFile) : file_(archiveFile) {
    readExisting();
}

void ZipWriter::readExisting() {
    if (file_.initialSize() == 0 || readCentralDirectory()) {
        return;
    }
    // Not a ZIP archive: its content stays, the new archive follows it.
    base_ = 0;
    directoryAt_ = file_.initialSize();
    central_.clear();
    entryCount_ = 0;
    comment_.clear();
}

// Finds the end record (and the ZIP64 end record before it), then reads and checks the whole
// central directory, which is kept to be written again after every new member.
bool ZipWriter::readCentralDirectory() {
    const std::uint64_t size = file_.initialSize();
    if (size < kEndSize) {
        return false;
    }
    const std::size_t tailSize =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndSize + kMaxComment));
    const std::uint64_t tailAt = size - tailSize;
    std::vector<unsigned char> tail(tailSize);
    if (!file_.readAt(tailAt, tail.data(), tail.size())) {
        return false;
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
    if (!found || get16(&tail[end + 4]) != 0 || get16(&tail[end + 6]) != 0) {
        return false;  // no end record, or an archive spread over several disks
    }
    const std::uint64_t endAt = tailAt + end;
    std::uint64_t directorySize = get32(&tail[end + 12]);
    std::uint64_t directoryOffset = get32(&tail[end + 16]);
    std::uint64_t recordsAt = endAt;
    comment_.assign(reinterpret_cast<const char*>(&tail[end + kEndSize]), get16(&tail[end + 20]));

    unsigned char zip64[kZip64EndSize + kZip64LocatorSize];
    if (endAt >= sizeof zip64 && file_.readAt(endAt - sizeof zip64, zip64, sizeof zip64) &&
        get32(zip64 + kZip64EndSize) == kZip64LocatorSignature) {
        if (get32(zip64) != kZip64EndSignature) {
            return false;
        }
        directorySize = get64(zip64 + 40);
        directoryOffset = get64(zip64 + 48);
        recordsAt = endAt - sizeof zip64;
    }
    if (directorySize > recordsAt || directoryOffset > recordsAt - directorySize) {
        return false;
    }
    const std::uint64_t directoryAt = recordsAt - directorySize;
    std::vector<unsigned char> directory(static_cast<std::size_t>(directorySize));
    if (!file_.readAt(directoryAt, directory.data(), directory.size())) {
        return false;
    }
    std::uint64_t count = 0;
    for (std::size_t at = 0; at < directory.size(); ++count) {
        if (directory.size() - at < kCentralFixed || get32(&directory[at]) != kCentralSignature) {
            return false;
        }
        const std::size_t length = kCentralFixed + get16(&directory[at + 28]) +
                                   get16(&directory[at + 30]) + get16(&directory[at + 32]);
        if (length > directory.size() - at) {
            return false;
        }
        at += length;
    }
    base_ = directoryAt - directoryOffset;
    directoryAt_ = directoryAt;
    central_ = std::move(directory);
    entryCount_ = count;
    return true;
}

void ZipWriter::beginMember(const ArchiveMember& m) {
    if (open_) {
        abortMember();
        throw TavrinError("Archive member " + name_ + " was not completed before " + m.name);
    }
    if (m.name.size() > kMax16) {
        throw TavrinError("The archive member name is too long for ZIP: " + m.name);
    }
    name_ = m.name;
    expected_ = m.size;
    compressedWritten_ = 0;
    rawWritten_ = 0;
    feed_ = Feed::None;
    localHeaderAt_ = directoryAt_;
    zip64Local_ = ZipDeflater::bound(m.size) >= kMax32;
    flags_ = isPlainAscii(m.name) || !isValidUtf8(m.name) ? 0 : kUtf8Flag;
    const DosTime dos = dosTimeOf(m.mtimeSec);
    dosTime_ = dos.time;
    dosDate_ = dos.date;
    unixTime_ = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(m.mtimeSec, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max()));
    mode_ = kRegularFile | (m.mode & 07777);
    deflater_.reset();

    header_.clear();
    put32(header_, kLocalSignature);
    put16(header_, zip64Local_ ? kVersionZip64 : kVersionPlain);
    put16(header_, flags_);
    put16(header_, kDeflated);
    put16(header_, dosTime_);
    put16(header_, dosDate_);
    put32(header_, 0);  // CRC and sizes follow once the content is written
    put32(header_, zip64Local_ ? kMax32 : 0);
    put32(header_, zip64Local_ ? kMax32 : 0);
    put16(header_, static_cast<std::uint16_t>(m.name.size()));
    put16(header_, static_cast<std::uint16_t>((zip64Local_ ? 20 : 0) + 9));
    header_.insert(header_.end(), m.name.begin(), m.name.end());
    if (zip64Local_) {
        put16(header_, kZip64Tag);
        put16(header_, 16);
        put64(header_, 0);
        put64(header_, 0);
    }
    putTimestamp(header_, unixTime_);

    file_.seek(localHeaderAt_);
    open_ = true;
    file_.append(header_.data(), header_.size());
}

void ZipWriter::write(const void* data, std::size_t n) {
    if (!open_ || feed_ == Feed::Compressed) {
        throw TavrinError("Raw archive content written outside a member");
    }
    feed_ = Feed::Raw;
    if (n > expected_ - rawWritten_) {
        failMember("The file for archive member " + name_ + " grew beyond its size of " +
                   std::to_string(expected_) + " bytes while it was archived");
    }
    rawWritten_ += n;
    compressed_.clear();
    deflater_.compress(data, n, compressed_);
    compressedWritten_ += compressed_.size();
    file_.append(compressed_.data(), compressed_.size());
}

void ZipWriter::endMember() {
    if (!open_ || feed_ == Feed::Compressed) {
        throw TavrinError("Archive member ended without being begun");
    }
    compressed_.clear();
    const DeflateResult result = deflater_.finish(compressed_);
    compressedWritten_ += compressed_.size();
    file_.append(compressed_.data(), compressed_.size());
    completeMember(result);
}

void ZipWriter::writeCompressed(const void* data, std::size_t n) {
    if (!open_ || feed_ == Feed::Raw) {
        throw TavrinError("Compressed archive content written outside a member");
    }
    feed_ = Feed::Compressed;
    compressedWritten_ += n;
    file_.append(data, n);
}

void ZipWriter::endCompressedMember(const DeflateResult& result) {
    if (!open_ || feed_ == Feed::Raw) {
        throw TavrinError("Archive member ended without being begun");
    }
    if (result.compressedSize != compressedWritten_) {
        failMember("The compressed content of archive member " + name_ + " is " +
                   std::to_string(compressedWritten_) + " bytes, not " +
                   std::to_string(result.compressedSize));
    }
    completeMember(result);
}

void ZipWriter::failMember(const std::string& message) {
    abortMember();
    throw TavrinError(message);
}

void ZipWriter::completeMember(const DeflateResult& r) {
    if (r.rawSize != expected_) {
        failMember("The file for archive member " + name_ + " gave " + std::to_string(r.rawSize) +
                   " of its " + std::to_string(expected_) + " bytes");
    }
    if (!zip64Local_ && r.compressedSize >= kMax32) {
        failMember("The compressed archive member " + name_ + " outgrew its local header");
    }
    file_.flush();
    const std::uint64_t dataEnd = file_.position();

    // CRC and sizes into the local header.
    header_.clear();
    put32(header_, r.crc);
    if (zip64Local_) {
        file_.writeAt(localHeaderAt_ + kOffsetCrc, header_.data(), header_.size());
        header_.clear();
        put64(header_, r.rawSize);
        put64(header_, r.compressedSize);
        file_.writeAt(localHeaderAt_ + kLocalFixed + name_.size() + 4, header_.data(),
                      header_.size());
    } else {
        put32(header_, static_cast<std::uint32_t>(r.compressedSize));
        put32(header_, static_cast<std::uint32_t>(r.rawSize));
        file_.writeAt(localHeaderAt_ + kOffsetCrc, header_.data(), header_.size());
    }

    // The central directory entry; ZIP64 holds just the values that do not fit.
    const std::uint64_t offset = relative(localHeaderAt_);
    std::vector<unsigned char> zip64;
    if (r.rawSize >= kMax32) {
        put64(zip64, r.rawSize);
    }
    if (r.compressedSize >= kMax32) {
        put64(zip64, r.compressedSize);
    }
    if (offset >= kMax32) {
        put64(zip64, offset);
    }
    const std::uint16_t version = zip64Local_ || !zip64.empty() ? kVersionZip64 : kVersionPlain;
    const std::size_t rollback = central_.size();
    put32(central_, kCentralSignature);
    put16(central_, kMadeByUnix | version);
    put16(central_, version);
    put16(central_, flags_);
    put16(central_, kDeflated);
    put16(central_, dosTime_);
    put16(central_, dosDate_);
    put32(central_, r.crc);
    put32(central_, clamp32(r.compressedSize));
    put32(central_, clamp32(r.rawSize));
    put16(central_, static_cast<std::uint16_t>(name_.size()));
    put16(central_, static_cast<std::uint16_t>((zip64.empty() ? 0 : 4 + zip64.size()) + 9));
    put16(central_, 0);  // comment
    put16(central_, 0);  // disk
    put16(central_, 0);  // internal attributes
    put32(central_, mode_ << 16);
    put32(central_, clamp32(offset));
    central_.insert(central_.end(), name_.begin(), name_.end());
    if (!zip64.empty()) {
        put16(central_, kZip64Tag);
        put16(central_, static_cast<std::uint16_t>(zip64.size()));
        central_.insert(central_.end(), zip64.begin(), zip64.end());
    }
    putTimestamp(central_, unixTime_);
    ++entryCount_;
    try {
        writeDirectory(dataEnd);
    } catch (...) {
        central_.resize(rollback);
        --entryCount_;
        throw;
    }
    directoryAt_ = dataEnd;
    open_ = false;
    feed_ = Feed::None;
}

void ZipWriter::abortMember() {
    if (!open_) {
        return;
    }
    open_ = false;
    feed_ = Feed::None;
    deflater_.reset();
    file_.discard();
    writeDirectory(directoryAt_);
}

// The central directory at `at`, the ZIP64 end record and its locator when a count, size or
// offset needs them, then the end record; anything beyond is cut off.
void ZipWriter::writeDirectory(std::uint64_t at) {
    file_.seek(at);
    file_.append(central_.data(), central_.size());
    const std::uint64_t size = central_.size();
    const std::uint64_t offset = relative(at);
    header_.clear();
    if (entryCount_ >= kMax16 || size >= kMax32 || offset >= kMax32) {
        put32(header_, kZip64EndSignature);
        put64(header_, kZip64EndSize - 12);
        put16(header_, kMadeByUnix | kVersionZip64);
        put16(header_, kVersionZip64);
        put32(header_, 0);
        put32(header_, 0);
        put64(header_, entryCount_);
        put64(header_, entryCount_);
        put64(header_, size);
        put64(header_, offset);
        put32(header_, kZip64LocatorSignature);
        put32(header_, 0);
        put64(header_, relative(at + size));
        put32(header_, 1);
    }
    put32(header_, kEndSignature);
    put16(header_, 0);
    put16(header_, 0);
    put16(header_, static_cast<std::uint16_t>(std::min<std::uint64_t>(entryCount_, kMax16)));
    put16(header_, static_cast<std::uint16_t>(std::min<std::uint64_t>(entryCount_, kMax16)));
    put32(header_, clamp32(size));
    put32(header_, clamp32(offset));
    put16(header_, static_cast<std::uint16_t>(comment_.size()));
    header_.insert(header_.end(), comment_.begin(), comment_.end());
    file_.append(header_.data(), header_.size());
    file_.endHere();
}

}  // namespace tavrin
