/*
 * Gives an archive writer one file to append to, patch and cut, through a single write buffer.
 * Appended bytes gather in buffer_, which stands for the range starting at position_; flush()
 * writes them there and moves position_ past them. Direct writes go to a given offset and leave
 * position_ alone. A missing file is no error: the first write or endHere() creates it. The
 * destructor only closes the descriptor, so a caller must flush(), seek() or endHere() first or
 * lose what is buffered.
 */
#include "engine/archive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/run_log.h"

namespace tavrin {

namespace {
constexpr std::size_t kBufferSize = 1 << 20;
}

ArchiveFile::ArchiveFile(std::filesystem::path file) : path_(std::move(file)) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
        if (errno != ENOENT) {
            failWithErrno("Cannot open", errno);
        }
        return;
    }
    struct stat st {};
    const bool examined = fstat(fd_, &st) == 0;
    // Saved at once, because the close() below may overwrite errno before the message is built.
    const int error = errno;
    if (!examined || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        // A constructor that throws gets no destructor call, so the descriptor has to be closed
        // here.
        fd_ = -1;
        if (!examined) {
            failWithErrno("Cannot examine", error);
        }
        fail("Cannot open", "it is not a regular file");
    }
    initialSize_ = fileSize_ = static_cast<std::uint64_t>(st.st_size);
}

ArchiveFile::~ArchiveFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void ArchiveFile::fail(const std::string& what, const std::string& reason) const {
    throw TavrinError(what + " the archive " + path_.string() + ": " + reason);
}

void ArchiveFile::failWithErrno(const std::string& what, int error) const {
    fail(what, std::strerror(error));
}

void ArchiveFile::create() {
    // O_EXCL makes this fail if a file has appeared at the path since the constructor found none,
    // rather than write over it.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        failWithErrno("Cannot create", errno);
    }
}

// Returns false when the file ends before n bytes, with data perhaps partly filled. Bytes still in
// buffer_ are not seen.
bool ArchiveFile::readAt(std::uint64_t offset, void* data, std::size_t n) const {
    if (fd_ < 0) {
        return false;
    }
    auto* out = static_cast<unsigned char*>(data);
    while (n > 0) {
        const ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            failWithErrno("Cannot read", errno);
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
    // Must come before position_ changes, or the buffered bytes would land at the new offset.
    flush();
    position_ = offset;
}

void ArchiveFile::append(const void* data, std::size_t n) {
    const auto* in = static_cast<const unsigned char*>(data);
    if (buffer_.empty()) {
        buffer_.resize(kBufferSize);
    }
    while (n > 0) {
        // Large data skips the copy, but only with an empty buffer, which keeps the order. With
        // 100 bytes held, a 3 MiB append first fills and flushes the buffer, then writes the rest
        // directly.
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
    // Emptied before the write, so if that throws, these bytes are dropped and a later flush does
    // not try them again.
    buffered_ = 0;
    writeAll(position_, buffer_.data(), n);
    position_ += n;
}

void ArchiveFile::writeAt(std::uint64_t offset, const void* data, std::size_t n) {
    flush();
    writeAll(offset, static_cast<const unsigned char*>(data), n);
}

void ArchiveFile::patch(std::uint64_t offset, const void* data, std::size_t n) {
    // Only a range wholly inside the buffer is changed in memory. With position_ 1000 and 200
    // bytes held, 4 bytes at 1100 fit; 4 bytes at 1198 do not, so the buffer is flushed and the
    // file itself is written.
    if (offset >= position_ && offset - position_ <= buffered_ &&
        n <= buffered_ - (offset - position_)) {
        std::memcpy(buffer_.data() + (offset - position_), data, n);
        return;
    }
    writeAt(offset, data, n);
}

void ArchiveFile::writeAll(std::uint64_t offset, const unsigned char* data, std::size_t n) {
    if (fd_ < 0) {
        create();
    }
    while (n > 0) {
        const ssize_t put = ::pwrite(fd_, data, n, static_cast<off_t>(offset));
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            failWithErrno("Cannot write", errno);
        }
        data += put;
        n -= static_cast<std::size_t>(put);
        offset += static_cast<std::uint64_t>(put);
        fileSize_ = std::max(fileSize_, offset);
    }
}

void ArchiveFile::endHere() {
    flush();
    if (fd_ < 0) {
        create();
    }
    // Bytes past position_ remain when the caller moved back with seek() and then wrote less than
    // was there before.
    if (fileSize_ > position_) {
        if (::ftruncate(fd_, static_cast<off_t>(position_)) != 0) {
            failWithErrno("Cannot truncate", errno);
        }
        fileSize_ = position_;
    }
}

}  // namespace tavrin
