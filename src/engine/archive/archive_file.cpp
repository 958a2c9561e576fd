/*
 * Keeps one archive file that is appended to through a buffer, patched, read back and cut, while
 * its digests are carried along. position_ is the file offset of the buffer's first byte, so the
 * next appended byte belongs at position_ + buffered_. Writes to disk pass through writeAll, which
 * keeps fileSize_ and feeds digests_. A file that does not exist yet is created by the first write
 * or by endHere.
 */
#include "engine/archive/archive_file.h"

#include <algorithm>
#include <cstring>

#include "engine/base/tavrin_error.h"
#include "engine/log/run_log.h"
#include "engine/platform/host_info.h"

namespace tavrin {

namespace {
constexpr std::size_t kBufferSize = 1 << 20;
}

ArchiveFile::ArchiveFile(std::filesystem::path file)
    : path_(std::move(file)),
      pathText_(platform::pathText(path_)),
      digests_([this](std::uint64_t offset, void* data, std::size_t n) {
          return readBack(offset, data, n);
      }) {
    // A missing file is no error: the object stays closed and readAt returns false until something
    // is written.
    if (!file_.open(pathText_, platform::OutputFile::Mode::OpenExisting)) {
        if (!file_.missing()) {
            failWithSystemReason("Cannot open");
        }
        return;
    }
    if (!file_.isRegular()) {
        file_.close();
        fail("Cannot open", "it is not a regular file");
    }
    if (!file_.size(fileSize_)) {
        failWithSystemReason("Cannot examine");
    }
    initialSize_ = fileSize_;
}

// Does not flush: bytes still in the buffer are lost unless flush, sync or endHere ran before.
ArchiveFile::~ArchiveFile() = default;

void ArchiveFile::fail(const std::string& what, const std::string& reason) const {
    throw TavrinError(what + " the archive " + pathText_ + ": " + reason);
}

void ArchiveFile::failWithSystemReason(const std::string& what) const {
    fail(what, file_.failure());
}

void ArchiveFile::failOutput(const std::string& what) const {
    throw OutputError(what + " the archive " + pathText_ + ": " + file_.failure());
}

void ArchiveFile::create() {
    if (!file_.open(pathText_, platform::OutputFile::Mode::CreateNew)) {
        failOutput("Cannot create");
    }
}

// Sees only what has reached the file, not the buffer. Short reads are continued; false means the
// end came before n bytes, and data may then be partly filled.
bool ArchiveFile::readAt(std::uint64_t offset, void* data, std::size_t n) const {
    if (!file_.isOpen()) {
        return false;
    }
    auto* out = static_cast<unsigned char*>(data);
    while (n > 0) {
        const long long got = file_.readAt(offset, out, n);
        if (got < 0) {
            failWithSystemReason("Cannot read");
        }
        if (got == 0) {
            return false;
        }
        out += got;
        n -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

void ArchiveFile::seek(std::uint64_t offset) {
    // The buffered bytes belong at the old position, so they must go out before it changes.
    flush();
    position_ = offset;
}

void ArchiveFile::append(const void* data, std::size_t n) {
    const auto* in = static_cast<const unsigned char*>(data);
    if (buffer_.empty()) {
        buffer_.resize(kBufferSize);
    }
    while (n > 0) {
        // Large blocks skip the buffer when it is empty. With 1 KiB buffered, a 3 MiB block first
        // fills the buffer to 1 MiB and flushes it, then the rest goes out in one write.
        if (buffered_ == 0 && n >= buffer_.size()) {
            writeAll(position_, in, n);
            position_ += n;
            return;
        }
        const std::size_t take = std::min(n, buffer_.size() - buffered_);
        std::memcpy(buffer_.data() + buffered_, in, take);
        buffered_ += take;
        in += take;
        n -= take;
        if (buffered_ == buffer_.size()) {
            flush();
        }
    }
}

void ArchiveFile::appendZeros(std::size_t n) {
    static constexpr unsigned char kZeros[512] = {};
    while (n > 0) {
        const std::size_t take = std::min(n, sizeof kZeros);
        append(kZeros, take);
        n -= take;
    }
}

void ArchiveFile::flush() {
    if (buffered_ == 0) {
        return;
    }
    const std::size_t n = buffered_;
    // Emptied before the write: if that throws, a later flush does not repeat it, and position_
    // still marks where the failed write began, so endHere can cut there.
    buffered_ = 0;
    writeAll(position_, buffer_.data(), n);
    position_ += n;
}

void ArchiveFile::sync() {
    flush();
    if (file_.isOpen() && !file_.sync()) {
        failOutput("Cannot make durable");
    }
}

void ArchiveFile::writeAt(std::uint64_t offset, const void* data, std::size_t n) {
    flush();
    writeAll(offset, static_cast<const unsigned char*>(data), n);
}

void ArchiveFile::patch(std::uint64_t offset, const void* data, std::size_t n) {
    // Patches in memory only when the whole range is buffered. With position_ 1000 and 512 bytes
    // buffered, 12 bytes at 1500 fit; 13 would not, and writeAt flushes before overwriting.
    // Comparing differences avoids overflow in offset + n.
    if (offset >= position_ && offset - position_ <= buffered_ &&
        n <= buffered_ - (offset - position_)) {
        std::memcpy(buffer_.data() + (offset - position_), data, n);
        return;
    }
    writeAt(offset, data, n);
}

void ArchiveFile::writeAll(std::uint64_t offset, const unsigned char* data, std::size_t n) {
    if (!file_.isOpen()) {
        create();
    }
    if (!file_.writeAt(offset, data, n)) {
        // Part of it may be on disk: a later cut must take that back as well.
        fileSize_ = std::max(fileSize_, offset + n);
        digests_.cut(offset);
        failOutput("Cannot write");
    }
    fileSize_ = std::max(fileSize_, offset + n);
    // Only a write with the same offset, length and content counts as the announced one; giving it
    // to digests_ again would take the bytes in twice.
    if (!announced_.empty() && offset == announcedAt_ && n == announced_.size() &&
        std::memcmp(data, announced_.data(), n) == 0) {
        announced_.clear();  // taken in when announced
        return;
    }
    // Bytes from heldFrom_ on are kept from the digests: with heldFrom_ 4096, a write of 200 bytes
    // at 4000 passes on 96.
    if (offset < heldFrom_) {
        digests_.wrote(offset, data,
                       static_cast<std::size_t>(std::min<std::uint64_t>(n, heldFrom_ - offset)));
    }
}

// Holds one announcement at a time; a new one replaces the last.
void ArchiveFile::announce(std::uint64_t offset, const void* data, std::size_t n) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    announced_.assign(bytes, bytes + n);
    announcedAt_ = offset;
    digests_.wrote(offset, data, n);
}

// The file as it will be: what is on disk, with the announced bytes in their place.
long long ArchiveFile::readBack(std::uint64_t offset, void* data, std::size_t n) {
    const long long got = file_.readAt(offset, data, n);
    if (got < 0 || announced_.empty()) {
        return got;
    }
    // Overlays the part that overlaps: 512 bytes read at 1000 with 16 announced at 1500 give the
    // range 1500 to 1512, so 12 bytes are copied to data + 500. The count returned does not grow.
    const std::uint64_t end = offset + static_cast<std::uint64_t>(got);
    const std::uint64_t from = std::max(offset, announcedAt_);
    const std::uint64_t to = std::min(end, announcedAt_ + announced_.size());
    if (from < to) {
        std::memcpy(static_cast<unsigned char*>(data) + (from - offset),
                    announced_.data() + (from - announcedAt_), static_cast<std::size_t>(to - from));
    }
    return got;
}

void ArchiveFile::markDigests(std::uint64_t at) {
    digests_.mark(at);
}

platform::OutputDigestValues ArchiveFile::finishDigests() {
    // Brings fileSize_ up to date, since buffered bytes are not counted in it.
    flush();
    try {
        return digests_.finish(fileSize_);
    } catch (const std::exception& e) {
        fail("Cannot digest", e.what());
    }
}

// Makes the append position the end of the file, dropping older content behind it; with nothing
// written yet, it leaves an empty file.
void ArchiveFile::endHere() {
    flush();
    if (!file_.isOpen()) {
        create();
    }
    if (fileSize_ > position_) {
        if (!file_.truncate(position_)) {
            failOutput("Cannot truncate");
        }
        fileSize_ = position_;
        digests_.cut(fileSize_);
        if (announcedAt_ >= fileSize_) {
            announced_.clear();  // its member is gone
        }
    }
}

}  // namespace tavrin
