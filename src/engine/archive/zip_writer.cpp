#include "engine/archive/zip_writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <optional>

#include "engine/archive/zip_directory.h"
#include "engine/archive/zip_format.h"
#include "engine/archive/zip_recovery.h"
#include "engine/base/tavrin_error.h"
#include "engine/base/unicode_text.h"
#include "engine/log/run_log.h"
#include "engine/platform/host_info.h"

namespace tavrin {

namespace {

using namespace zip;  // the shared layout: signatures, sizes, little-endian fields
constexpr std::uint16_t kMax16 = 0xFFFF;
constexpr std::uint16_t kVersionPlain = 20;
constexpr std::uint16_t kVersionZip64 = 45;
constexpr std::uint16_t kMadeByUnix = 3 << 8;
constexpr std::uint16_t kUtf8Flag = 1 << 11;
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

namespace {
// Members up to this size are usually whole in the archive file's buffer when their header is
// patched, and so are digested as they are written.
constexpr std::uint64_t kDigestedAsWritten = 256 << 10;
}  // namespace

namespace {
// The directory's bytes held in memory before they go to the spool.
constexpr std::size_t kHeldDirectory = 64 << 10;
constexpr std::size_t kSpoolRead = 1 << 20;
}  // namespace

CentralDirectory::CentralDirectory(std::string spoolFile)
    : spoolFile_(std::move(spoolFile)), spooling_(!spoolFile_.empty()) {}

CentralDirectory::~CentralDirectory() {
    if (spool_) {
        spool_->close();
        platform::removeFile(spoolFile_);
    }
}

void CentralDirectory::append(const std::vector<unsigned char>& entry) {
    if (held_.size() + entry.size() > kHeldDirectory) {
        spill();
    }
    held_.insert(held_.end(), entry.begin(), entry.end());
}

void CentralDirectory::spill() {
    if (!spooling_ || held_.empty()) {
        return;
    }
    if (!spool_) {
        spool_ = std::make_unique<platform::OutputFile>();
        if (!spool_->open(spoolFile_, platform::OutputFile::Mode::Replace)) {
            spool_.reset();
            spooling_ = false;
            return;
        }
    }
    if (!spool_->writeAt(spooled_, held_.data(), held_.size())) {
        spooling_ = false;  // held in memory from now on; the spool keeps what it has
        return;
    }
    spooled_ += held_.size();
    held_.clear();
}

void CentralDirectory::shrink(std::uint64_t size) {
    if (size >= spooled_) {
        held_.resize(
            std::min<std::size_t>(held_.size(), static_cast<std::size_t>(size - spooled_)));
    } else {
        spooled_ = size;  // the spool's bytes past this are written over
        held_.clear();
    }
}

void CentralDirectory::adopt(const std::vector<unsigned char>& bytes) {
    clear();
    for (std::size_t at = 0; at < bytes.size(); at += kHeldDirectory) {
        spill();
        const std::size_t n = std::min(kHeldDirectory, bytes.size() - at);
        held_.insert(held_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
}

void CentralDirectory::forEachPiece(
    const std::function<void(const unsigned char*, std::size_t)>& piece) const {
    if (spooled_ > 0) {
        readBuffer_.resize(kSpoolRead);
        for (std::uint64_t at = 0; at < spooled_;) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(kSpoolRead, spooled_ - at));
            const long long n = spool_->readAt(at, readBuffer_.data(), want);
            if (n <= 0) {
                throw TavrinError(
                    fmt::format("Cannot read the ZIP archive's central directory back from {}: {}",
                                spoolFile_, n < 0 ? spool_->failure() : "it ends early"));
            }
            piece(readBuffer_.data(), static_cast<std::size_t>(n));
            at += static_cast<std::uint64_t>(n);
        }
    }
    if (!held_.empty()) {
        piece(held_.data(), held_.size());
    }
}

ZipWriter::ZipWriter(const std::filesystem::path& archiveFile, Clock clock,
                     std::string directorySpool)
    : file_(archiveFile), clock_(std::move(clock)), central_(std::move(directorySpool)) {
    if (!clock_) {
        clock_ = [] { return std::chrono::steady_clock::now(); };
    }
    lastCheckpoint_ = clock_();
    readExisting();
    atOpen_ = atCheckpoint_ = members();
}

ZipWriter::~ZipWriter() {
    try {
        close();
    } catch (...) {
        // Nothing can be reported from here; the next run recovers the archive.
    }
}

void ZipWriter::readExisting() {
    if (file_.initialSize() == 0 || readCentralDirectory()) {
        directoryOnDisk_ = file_.initialSize() != 0;
        return;
    }
    unsigned char signature[4];
    if (file_.readAt(0, signature, sizeof signature) && get32(signature) == kLocalSignature &&
        recover()) {
        return;
    }
    // Not a ZIP archive: its content stays, the new archive follows it.
    base_ = 0;
    membersEnd_ = file_.initialSize();
    central_.clear();
    entryCount_ = 0;
    comment_.clear();
}

// The reader's walk over the central directory (zip_directory.h); the directory is kept to be
// written again at every checkpoint.
bool ZipWriter::readCentralDirectory() {
    std::optional<ZipDirectory> dir = readZipDirectory(ArchiveFileSource(file_));
    if (!dir) {
        return false;
    }
    comment_ = std::move(dir->end.comment);
    base_ = dir->end.base;
    membersEnd_ = dir->end.directoryAt;
    central_.adopt(dir->bytes);
    entryCount_ = dir->entries;
    return true;
}

// Recovers the archive by the reader's plan (zip_recovery.h): the kept members' entries become
// the directory, what follows them is cut and the directory is written after them. False, with
// the file untouched, when the walk meets a member it cannot size (one with a data descriptor,
// whose size only its data tells), since more members may follow it.
bool ZipWriter::recover() {
    const std::uint64_t size = file_.initialSize();
    const ArchiveFileSource source(file_);
    const ZipRecoveryPlan plan =
        planZipRecovery(source, [this](const Entry& e) { appendEntry(e); });
    if (plan.readFailed) {
        file_.fail("Cannot read", "the file could not be read to its end");
    }
    if (!plan.foreign.empty()) {
        // Members this walk cannot size may be followed by more: the file is left as it is.
        central_.clear();
        recovery_ = ArchiveRecovery{false,
                                    "it has no readable central directory, and " + plan.foreign,
                                    0,
                                    0,
                                    0,
                                    "",
                                    "the new archive follows it"};
        return false;
    }
    base_ = 0;
    entryCount_ = plan.kept;
    comment_.clear();
    membersEnd_ = plan.membersEnd;
    recovery_ = ArchiveRecovery{true,
                                "its central directory was missing or damaged",
                                plan.kept,
                                plan.membersEnd,
                                size - plan.membersEnd,
                                plan.cutWhat,
                                "The central directory was rebuilt and new members follow the "
                                "kept ones"};
    dirty_ = true;
    checkpoint(membersEnd_);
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
    localHeaderAt_ = membersEnd_;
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
    lastMember_.reset();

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
    file_.markDigests(localHeaderAt_);
    // A large member's header reaches the disk before its sizes are patched into it: the seal's
    // digests skip the member as it is written and read it back whole once, instead of taking it
    // twice.
    if (m.size > kDigestedAsWritten) {
        file_.holdDigestsAt(localHeaderAt_);
    } else {
        file_.releaseDigests();
    }
    open_ = true;
    dirty_ = true;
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

void ZipWriter::appendEntry(const Entry& e) {
    // ZIP64 holds just the values that do not fit.
    std::vector<unsigned char> zip64;
    if (e.rawSize >= kMax32) {
        put64(zip64, e.rawSize);
    }
    if (e.compressedSize >= kMax32) {
        put64(zip64, e.compressedSize);
    }
    if (e.offset >= kMax32) {
        put64(zip64, e.offset);
    }
    const std::uint16_t version =
        std::max(e.versionNeeded, zip64.empty() ? kVersionPlain : kVersionZip64);
    entry_.clear();
    put32(entry_, kCentralSignature);
    put16(entry_, static_cast<std::uint16_t>(e.host << 8 | (version & 0xFF)));
    put16(entry_, version);
    put16(entry_, e.flags);
    put16(entry_, e.method);
    put16(entry_, e.dosTime);
    put16(entry_, e.dosDate);
    put32(entry_, e.crc);
    put32(entry_, clamp32(e.compressedSize));
    put32(entry_, clamp32(e.rawSize));
    put16(entry_, static_cast<std::uint16_t>(e.name.size()));
    put16(entry_,
          static_cast<std::uint16_t>((zip64.empty() ? 0 : 4 + zip64.size()) + (e.hasTime ? 9 : 0)));
    put16(entry_, 0);  // comment
    put16(entry_, 0);  // disk
    put16(entry_, 0);  // internal attributes
    put32(entry_, e.externalAttributes);
    put32(entry_, clamp32(e.offset));
    entry_.insert(entry_.end(), e.name.begin(), e.name.end());
    if (!zip64.empty()) {
        put16(entry_, kZip64Tag);
        put16(entry_, static_cast<std::uint16_t>(zip64.size()));
        entry_.insert(entry_.end(), zip64.begin(), zip64.end());
    }
    if (e.hasTime) {
        putTimestamp(entry_, e.unixTime);
    }
    central_.append(entry_);
}

void ZipWriter::completeMember(const DeflateResult& r) {
    if (r.rawSize != expected_) {
        failMember("The file for archive member " + name_ + " gave " + std::to_string(r.rawSize) +
                   " of its " + std::to_string(expected_) + " bytes");
    }
    if (!zip64Local_ && r.compressedSize >= kMax32) {
        failMember("The compressed archive member " + name_ + " outgrew its local header");
    }
    const std::uint64_t dataEnd = file_.position();

    // CRC and sizes into the local header: in the buffer while the member is still there, so a
    // small member reaches the disk in one write; else after its data is on disk. Either way a
    // header that holds its sizes on disk is followed by its whole data, or by the end of file.
    header_.clear();
    put32(header_, r.crc);
    if (zip64Local_) {
        file_.patch(localHeaderAt_ + kOffsetCrc, header_.data(), header_.size());
        header_.clear();
        put64(header_, r.rawSize);
        put64(header_, r.compressedSize);
        file_.patch(localHeaderAt_ + kLocalFixed + name_.size() + 4, header_.data(),
                    header_.size());
    } else {
        put32(header_, static_cast<std::uint32_t>(r.compressedSize));
        put32(header_, static_cast<std::uint32_t>(r.rawSize));
        file_.patch(localHeaderAt_ + kOffsetCrc, header_.data(), header_.size());
    }

    const std::uint64_t rollback = central_.size();
    appendEntry({zip64Local_ ? kVersionZip64 : kVersionPlain, 3, flags_, kDeflated, dosTime_,
                 dosDate_, r.crc, r.compressedSize, r.rawSize, mode_ << 16,
                 relative(localHeaderAt_), name_, true, unixTime_});
    ++entryCount_;
    const std::uint64_t since = sinceCheckpoint_;
    sinceCheckpoint_ += dataEnd - localHeaderAt_;
    memberBytes_ += dataEnd - localHeaderAt_;
    try {
        if (checkpointDue()) {
            checkpoint(dataEnd);
        } else {
            // The member ends the file until the next checkpoint: whatever an older directory
            // left beyond it goes.
            file_.endHere();
            directoryOnDisk_ = false;
        }
    } catch (...) {
        central_.shrink(rollback);
        --entryCount_;
        sinceCheckpoint_ = since;
        memberBytes_ -= dataEnd - localHeaderAt_;
        throw;
    }
    membersEnd_ = dataEnd;
    lastMember_ = LastMember{localHeaderAt_, rollback, dataEnd - localHeaderAt_};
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
    endAtMembers();
}

// Its entry leaves the directory kept for the checkpoints, and the file is cut back to its local
// header.
void ZipWriter::takeBackMember() {
    if (open_ || !lastMember_) {
        throw TavrinError("No completed archive member to take back");
    }
    const LastMember last = *lastMember_;
    lastMember_.reset();
    central_.shrink(last.directorySize);
    --entryCount_;
    membersEnd_ = last.at;
    sinceCheckpoint_ -= std::min(sinceCheckpoint_, last.bytes);
    dirty_ = true;
    endAtMembers();
}

// After a member was dropped or taken back: the file ends with the complete members, followed by
// their directory when a checkpoint is due.
void ZipWriter::endAtMembers() {
    if (checkpointDue()) {
        checkpointAfterCut();
    } else {
        file_.seek(membersEnd_);
        file_.endHere();
        directoryOnDisk_ = false;
    }
}

// The local header gets its sizes only when the member completes, so only the size the
// content is checked against changes. A ZIP64 local header chosen for the larger size stays.
void ZipWriter::shortenMember(std::uint64_t size) {
    if (!open_) {
        throw TavrinError("Archive member shortened without being begun");
    }
    if (size > expected_ || size < rawWritten_) {
        failMember("Archive member " + name_ + " cannot end at " + std::to_string(size) +
                   " bytes: " + std::to_string(rawWritten_) + " written, " +
                   std::to_string(expected_) + " announced");
    }
    expected_ = size;
}

void ZipWriter::close() {
    closing_ = true;  // the directories written from here on are the archive's last
    abortMember();
    if (dirty_) {
        checkpointAfterCut();
    }
}

// A durable point writes a checkpoint only when one is due anyway: the members on disk are
// whole without it (the next open recovers them), and a directory written at every durable point
// would cost its whole size once a second however few members came.
void ZipWriter::sync() {
    if (dirty_ && !open_ && checkpointDue()) {
        checkpoint(membersEnd_);
    }
    file_.sync();
}

// A checkpoint at the end of the complete members. When it cannot be written (a full disk), the
// file is first cut back to those members, which gives back the room of a torn member and of
// the last directory, and the directory is written once more.
void ZipWriter::checkpointAfterCut() {
    try {
        checkpoint(membersEnd_);
        return;
    } catch (const std::exception&) {
    }
    // Cut to the complete members first, which gives back the room of a torn member. When the
    // directory still does not fit (other files took the disk meanwhile), the members after the
    // last checkpoint go, whose directory once fitted, and at the last those of this run, which
    // ends the archive as it was opened. The archive ends whole either way; the cut members are
    // counted, for the run to say which rows lack their member.
    std::exception_ptr failure;
    for (const Members& kept : {members(), atCheckpoint_, atOpen_}) {
        if (failure && kept.count >= entryCount_) {
            continue;  // keeps no fewer members, so finds no more room
        }
        try {
            cutBackTo(kept);
            return;
        } catch (const std::exception&) {
            failure = std::current_exception();
        }
    }
    std::rethrow_exception(failure);
}

// Drops the members after `kept` and writes the directory of the others after them.
void ZipWriter::cutBackTo(const Members& kept) {
    if (kept.count < entryCount_) {
        membersCut_ += entryCount_ - kept.count;
        central_.shrink(kept.directorySize);
        entryCount_ = kept.count;
        membersEnd_ = kept.end;
        lastMember_.reset();
        dirty_ = true;
    }
    file_.discard();
    file_.seek(membersEnd_);
    file_.endHere();
    checkpoint(membersEnd_);
}

// Cheap while the directory is no larger than the member bytes written since the last one, or
// than a small fixed size: such directories cost at most as much writing as the members.
bool ZipWriter::checkpointCheap() const {
    constexpr std::uint64_t kSmallDirectory = 64 << 10;
    return central_.size() <= sinceCheckpoint_ + kSmallDirectory;
}

// Due when cheap. Else due once a second, or once ten times the last checkpoint's duration has
// passed, whichever is later (so writing directories takes at most about a tenth of the run's
// time), and only while the directories written so, this one included, add up to no more than
// the member bytes written (and a small allowance): at any number of members the run writes at
// most about twice its archive.
bool ZipWriter::checkpointDue() const {
    constexpr std::uint64_t kSpacedAllowance = 1 << 20;
    if (checkpointCheap()) {
        return true;
    }
    if (spacedDirectoryBytes_ + central_.size() > memberBytes_ + kSpacedAllowance) {
        return false;
    }
    const auto interval = std::max<std::chrono::steady_clock::duration>(std::chrono::seconds(1),
                                                                        10 * lastCheckpointCost_);
    return clock_() - lastCheckpoint_ >= interval;
}

void ZipWriter::checkpoint(std::uint64_t at) {
    const auto started = clock_();
    if (!checkpointCheap()) {
        spacedDirectoryBytes_ += central_.size();
    }
    directoryBytes_ += central_.size();
    writeDirectory(at);
    atCheckpoint_ = {at, central_.size(), entryCount_};
    directoryOnDisk_ = true;
    dirty_ = false;
    sinceCheckpoint_ = 0;
    lastCheckpoint_ = clock_();
    lastCheckpointCost_ = lastCheckpoint_ - started;
    ++checkpoints_;
}

// The central directory at `at`, the ZIP64 end record and its locator when a count, size or
// offset needs them, then the end record; anything beyond is cut off.
void ZipWriter::writeDirectory(std::uint64_t at) {
    file_.seek(at);
    // The next member writes over this directory: the seal's digests take in only the last
    // one, as it is written when the archive is closed, or read back when it was written before.
    file_.markDigests(at);
    if (!closing_) {
        file_.holdDigestsAt(at);
    }
    central_.forEachPiece(
        [&](const unsigned char* bytes, std::size_t n) { file_.append(bytes, n); });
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
