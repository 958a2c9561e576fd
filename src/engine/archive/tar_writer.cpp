#include "engine/archive/tar_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "engine/archive/tar_format.h"
#include "engine/base/tavrin_error.h"
#include "engine/base/unicode_text.h"

namespace tavrin {

namespace {

constexpr std::size_t kBlock = 512;
constexpr std::uint64_t kRecord = 10240;  // archives end on a multiple of 20 blocks
constexpr std::size_t kNameField = 100;
constexpr std::size_t kOwnerNameField = 31;  // 32 bytes with the terminating zero
constexpr std::uint64_t kMaxOctal7 = 07777777;
constexpr std::uint64_t kMaxOctal11 = 077777777777;

using Block = std::array<unsigned char, kBlock>;

std::uint64_t roundUp(std::uint64_t n, std::uint64_t unit) {
    return (n + unit - 1) / unit * unit;
}

// The name as a plain ASCII header field can hold it: every other character becomes "?".
std::string asciiForm(std::string_view s) {
    std::string out;
    for (std::size_t pos = 0; pos < s.size();) {
        const DecodedUnit unit = decodeUtf8At(s, pos);
        out.push_back(unit.value < 0x80 && !unit.invalidByte ? static_cast<char>(unit.value) : '?');
        pos += unit.length;
    }
    return out;
}

// --- writing headers ---------------------------------------------------------------------

void putText(Block& b, std::size_t offset, std::size_t width, std::string_view text) {
    if (!text.empty()) {
        std::memcpy(b.data() + offset, text.data(), std::min(width, text.size()));
    }
}

// Octal digits filling the field but its last byte, which stays 0.
void putOctal(Block& b, std::size_t offset, std::size_t width, std::uint64_t value) {
    for (std::size_t i = width - 1; i-- > 0;) {
        b[offset + i] = static_cast<unsigned char>('0' + (value & 7));
        value >>= 3;
    }
    b[offset + width - 1] = 0;
}

unsigned headerSum(const Block& b) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < kBlock; ++i) {
        sum += (i >= 148 && i < 156) ? ' ' : b[i];
    }
    return sum;
}

struct HeaderFields {
    std::string_view name;
    char type;
    std::uint32_t mode;
    std::uint64_t uid;
    std::uint64_t gid;
    std::uint64_t size;
    std::string_view uname;
    std::string_view gname;
};

Block ustarHeader(const HeaderFields& f) {
    Block b{};
    putText(b, 0, kNameField, f.name);
    putOctal(b, 100, 8, f.mode & 07777);
    putOctal(b, 108, 8, f.uid <= kMaxOctal7 ? f.uid : 0);
    putOctal(b, 116, 8, f.gid <= kMaxOctal7 ? f.gid : 0);
    putOctal(b, 124, 12, f.size <= kMaxOctal11 ? f.size : 0);
    putOctal(b, 136, 12, 0);  // the time travels in the extended header
    b[156] = static_cast<unsigned char>(f.type);
    putText(b, 257, 6, std::string_view("ustar\0", 6));
    putText(b, 263, 2, "00");
    putText(b, 265, kOwnerNameField, f.uname);
    putText(b, 297, kOwnerNameField, f.gname);
    putOctal(b, 329, 8, 0);
    putOctal(b, 337, 8, 0);
    putOctal(b, 148, 7, headerSum(b));
    b[155] = ' ';
    return b;
}

std::size_t digitCount(std::size_t n) {
    std::size_t digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

void appendRecord(std::string& out, std::string_view key, std::string_view value) {
    const std::size_t body = key.size() + value.size() + 3;  // blank, "=", line break
    std::size_t length = body + digitCount(body);
    while (length != body + digitCount(length)) {
        length = body + digitCount(length);
    }
    out += std::to_string(length);
    out += ' ';
    out += key;
    out += '=';
    out += value;
    out += '\n';
}

bool ownerNameFits(std::string_view name) {
    return name.size() <= kOwnerNameField && isPlainAscii(name);
}

// "dir/PaxHeaders/base", the name other pax writers give the extended header of dir/base.
std::string paxHeaderName(std::string_view memberName) {
    const std::string ascii = asciiForm(memberName);
    const std::size_t slash = ascii.rfind('/');
    const std::string base = slash == std::string::npos ? ascii : ascii.substr(slash + 1);
    std::string name = slash == std::string::npos ? "PaxHeaders/" + base
                                                  : ascii.substr(0, slash) + "/PaxHeaders/" + base;
    if (name.size() > kNameField) {
        name = "PaxHeaders/" + base.substr(0, kNameField - 11);
    }
    return name;
}

}  // namespace

std::string paxTime(std::int64_t seconds, std::int32_t nanoseconds) {
    if (nanoseconds < 0 || nanoseconds >= 1000000000) {  // carry whole seconds over
        seconds += nanoseconds / 1000000000 - (nanoseconds % 1000000000 < 0 ? 1 : 0);
        nanoseconds = nanoseconds % 1000000000 + (nanoseconds % 1000000000 < 0 ? 1000000000 : 0);
    }
    std::string sign;
    std::uint64_t whole = 0;
    std::uint32_t fraction = 0;
    if (seconds < 0 && nanoseconds > 0) {
        // -2 s + 0.75 s is -1.25 s
        sign = "-";
        whole = static_cast<std::uint64_t>(-(seconds + 1));
        fraction = static_cast<std::uint32_t>(1000000000 - nanoseconds);
    } else {
        sign = seconds < 0 ? "-" : "";
        whole = seconds < 0 ? static_cast<std::uint64_t>(-(seconds + 1)) + 1
                            : static_cast<std::uint64_t>(seconds);
        fraction = static_cast<std::uint32_t>(nanoseconds);
    }
    std::string text = sign + std::to_string(whole);
    if (fraction != 0) {
        std::string digits = std::to_string(fraction);
        digits.insert(0, 9 - digits.size(), '0');
        digits.erase(digits.find_last_not_of('0') + 1);
        text += '.' + digits;
    }
    return text;
}

std::string paxRecords(const ArchiveMember& m, bool withOwnerNames, std::size_t sizeDigits) {
    std::string records;
    if (!isValidUtf8(m.name) ||
        (withOwnerNames && (!isValidUtf8(m.uname) || !isValidUtf8(m.gname)))) {
        appendRecord(records, "hdrcharset", "BINARY");
    }
    appendRecord(records, "mtime", paxTime(m.mtimeSec, m.mtimeNsec));
    if (m.name.size() > kNameField || !isPlainAscii(m.name)) {
        appendRecord(records, "path", m.name);
    }
    if (m.size > kMaxOctal11 || sizeDigits > 0) {
        std::string digits = std::to_string(m.size);
        digits.insert(0, sizeDigits > digits.size() ? sizeDigits - digits.size() : 0, '0');
        appendRecord(records, "size", digits);
    }
    if (m.uid > kMaxOctal7) {
        appendRecord(records, "uid", std::to_string(m.uid));
    }
    if (m.gid > kMaxOctal7) {
        appendRecord(records, "gid", std::to_string(m.gid));
    }
    if (withOwnerNames && !ownerNameFits(m.uname)) {
        appendRecord(records, "uname", m.uname);
    }
    if (withOwnerNames && !ownerNameFits(m.gname)) {
        appendRecord(records, "gname", m.gname);
    }
    return records;
}

TarWriter::TarWriter(const std::filesystem::path& archiveFile, PlatformKind kind)
    : file_(archiveFile), kind_(kind) {
    findEnd();
}

TarWriter::~TarWriter() {
    try {
        close();
    } catch (...) {
        // Nothing can be reported from here; the archive ends with its end blocks all the same.
    }
}

// The reader's walk over the headers (tar_format.h) says where the members end; an archive that
// ends inside its last member is cut back to the member before, and the cut is kept in
// recovery().
void TarWriter::findEnd() {
    const TarContinuation plan = planTarContinuation(ArchiveFileSource(file_));
    if (!plan.unreadable.empty()) {
        file_.fail("Cannot continue", "it is not a readable tar archive (" + plan.unreadable + ")");
    }
    end_ = plan.end;
    if (plan.torn.empty()) {
        return;
    }
    const std::uint64_t fileSize = file_.initialSize();
    recovery_ = ArchiveRecovery{true,
                                "its last member was torn",
                                plan.members,
                                end_,
                                fileSize - end_,
                                plan.torn,
                                end_ == 0 ? "Nothing was left, so the archive begins anew"
                                          : "New end blocks follow the kept members"};
    file_.seek(end_);
    file_.holdDigestsAt(end_);
    if (end_ == 0) {
        file_.endHere();
    } else {
        writeEnding();
    }
}

void TarWriter::buildHeaders(const ArchiveMember& m, std::size_t sizeDigits) {
    const bool owners = !isWindows(kind_);
    const std::string_view uname = owners ? std::string_view(m.uname) : std::string_view();
    const std::string_view gname = owners ? std::string_view(m.gname) : std::string_view();
    const std::string records = paxRecords(m, owners, sizeDigits);
    const std::string paxName = paxHeaderName(m.name);
    const std::string ustarName = asciiForm(m.name);
    const std::string_view fitUname = ownerNameFits(uname) ? uname : std::string_view();
    const std::string_view fitGname = ownerNameFits(gname) ? gname : std::string_view();

    headers_.clear();
    const auto appendBlock = [&](const Block& b) {
        headers_.insert(headers_.end(), b.begin(), b.end());
    };
    appendBlock(
        ustarHeader({paxName, 'x', 0644, m.uid, m.gid, records.size(), fitUname, fitGname}));
    headers_.insert(headers_.end(), records.begin(), records.end());
    headers_.resize(roundUp(headers_.size(), kBlock), 0);
    appendBlock(ustarHeader({ustarName, '0', m.mode, m.uid, m.gid, m.size, fitUname, fitGname}));
}

void TarWriter::beginMember(const ArchiveMember& m) {
    if (open_) {
        abortMember();
        throw TavrinError("Archive member " + memberName_ + " was not completed before " + m.name);
    }
    buildHeaders(m, 0);
    lastMemberAt_.reset();

    // The first header block is written last, once the member and the new end blocks are on
    // disk: until then the archive ends where it did, and a kill leaves it whole.
    file_.seek(end_ + kBlock);
    // The seal's digests take the first header block in its place now, and the member's bytes
    // as they come; the end blocks after the member are taken only if they stay the archive's.
    file_.releaseDigests();
    file_.markDigests(end_);
    file_.announce(end_, headers_.data(), kBlock);
    open_ = true;
    memberName_ = m.name;
    member_ = m;
    sizeDigits_ = m.size > kMaxOctal11 ? std::to_string(m.size).size() : 0;
    expected_ = m.size;
    written_ = 0;
    file_.append(headers_.data() + kBlock, headers_.size() - kBlock);
}

// The headers are built again for the lower size, with the pax size record (when there is one)
// kept at its length, so they take the same blocks and are overwritten where they are.
void TarWriter::shortenMember(std::uint64_t size) {
    if (!open_) {
        throw TavrinError("Archive member shortened without being begun");
    }
    if (size > expected_ || size < written_) {
        abortMember();
        throw TavrinError("Archive member " + memberName_ + " cannot end at " +
                          std::to_string(size) + " bytes: " + std::to_string(written_) +
                          " written, " + std::to_string(expected_) + " announced");
    }
    const std::size_t before = headers_.size();
    member_.size = size;
    buildHeaders(member_, sizeDigits_);
    if (headers_.size() != before) {
        abortMember();
        throw TavrinError("The headers of archive member " + memberName_ +
                          " changed length when its size was lowered");
    }
    file_.patch(end_ + kBlock, headers_.data() + kBlock, headers_.size() - kBlock);
    file_.announce(end_, headers_.data(), kBlock);
    expected_ = size;
}

void TarWriter::write(const void* data, std::size_t n) {
    if (!open_) {
        throw TavrinError("Archive content written outside a member");
    }
    if (n > expected_ - written_) {
        abortMember();
        throw TavrinError("The file for archive member " + memberName_ +
                          " grew beyond its size of " + std::to_string(expected_) +
                          " bytes while it was archived");
    }
    file_.append(data, n);
    written_ += n;
}

void TarWriter::endMember() {
    if (!open_) {
        throw TavrinError("Archive member ended without being begun");
    }
    if (written_ != expected_) {
        abortMember();
        throw TavrinError("The file for archive member " + memberName_ + " gave " +
                          std::to_string(written_) + " of its " + std::to_string(expected_) +
                          " bytes");
    }
    file_.appendZeros(static_cast<std::size_t>(roundUp(written_, kBlock) - written_));
    const std::uint64_t newEnd = file_.position();
    file_.holdDigestsAt(newEnd);
    writeEnding();
    file_.writeAt(end_, headers_.data(), kBlock);
    lastMemberAt_ = end_;
    end_ = newEnd;
    open_ = false;
}

// The end blocks are written again where the member's first header began, which ends the
// archive there at once.
void TarWriter::takeBackMember() {
    if (open_ || !lastMemberAt_) {
        throw TavrinError("No completed archive member to take back");
    }
    end_ = *lastMemberAt_;
    lastMemberAt_.reset();
    file_.seek(end_);
    file_.holdDigestsAt(end_);
    cutAtEnd();
    writeEnding();
}

void TarWriter::abortMember() {
    if (!open_) {
        return;
    }
    open_ = false;
    file_.discard();
    file_.seek(end_);
    file_.holdDigestsAt(end_);
    cutAtEnd();
    writeEnding();
}

// The archive is cut where it now ends before its end blocks are written: on a full disk the
// space of what is cut off is what lets them be written, and nothing is left behind them.
void TarWriter::cutAtEnd() {
    file_.endHere();
}

void TarWriter::writeEnding() {
    file_.appendZeros(2 * kBlock);
    file_.endHere();
    endingWritten_ = true;
}

// The end blocks stay the archive's now, so the digests take them as they are written.
void TarWriter::close() {
    abortMember();
    if (!endingWritten_) {
        return;  // nothing written: an archive continued without a member stays as it was
    }
    file_.seek(end_);
    file_.releaseDigests();
    file_.appendZeros(static_cast<std::size_t>(roundUp(end_ + 2 * kBlock, kRecord) - end_));
    file_.endHere();
    endingWritten_ = false;
}

}  // namespace tavrin
