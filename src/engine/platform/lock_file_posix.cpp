// The POSIX half of the lock file: flock on a descriptor opened without following links.
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/platform/lock_file.h"
#include "engine/platform/output_file.h"

namespace tavrin::platform {

namespace {

// Guards a path with flock, which belongs to the open file and not to its name, so take() must
// prove that the file it locked is still the one at the path. It opens, checks the kind, locks,
// then compares device and inode, and starts again when they differ. From then on handle_ carries
// the lock: readText and writeText work through it, and letGo or release ends it. The bound on
// attempts keeps take() from looping forever while others replace the file.
constexpr int kAttempts = 8;

// O_NOFOLLOW makes open fail with ELOOP on a link, whose system text would speak of too many
// levels.
std::string openFailure(int error) {
    return error == ELOOP ? "it is a symbolic link" : std::strerror(error);
}

// Reads up to `limit` bytes from the start of the descriptor.
Outcome readFrom(int fd, std::string& text, std::uint64_t limit) {
    text.clear();
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
        // Reading by offset leaves the descriptor's own position alone. A text of 5000 bytes
        // typically arrives as 4096, then 904, then 0, which ends the loop.
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return Outcome::failed(std::strerror(errno));
        }
        if (got == 0) {
            return {};
        }
        if (Outcome kept = appendWithin(text, buffer, static_cast<std::size_t>(got), limit);
            !kept) {
            return kept;
        }
        offset += got;
    }
}

}  // namespace

LockFile::~LockFile() {
    // Only closes: a holder that wants the file gone must call release() itself.
    letGo();
}

LockFile::Take LockFile::take(const std::string& path) {
    // An object holds one lock at most, so an earlier one is given up even if this take then
    // fails.
    letGo();
    path_ = path;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // O_NONBLOCK keeps the open from waiting on a FIFO, and O_CLOEXEC keeps started programs
        // from inheriting the descriptor, which would hold the lock on after this process closed
        // it.
        const int fd =
            ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        if (fd < 0) {
            failure_ = openFailure(errno);
            return Take::Failed;
        }
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            failure_ = S_ISREG(opened.st_mode) ? std::strerror(errno) : "not a regular file";
            ::close(fd);
            return Take::Failed;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK || error == EINTR) {
                return Take::HeldByAnother;
            }
            failure_ = std::strerror(error);
            return Take::Failed;
        }
        // The holder before may have removed the file between our open and our lock: the lock
        // counts only on the file that is at the path now.
        struct stat atPath {};
        if (::lstat(path.c_str(), &atPath) == 0 && atPath.st_dev == opened.st_dev &&
            atPath.st_ino == opened.st_ino) {
            handle_ = fd;
            return Take::Taken;
        }
        ::close(fd);
    }
    failure_ = "the lock file kept being replaced while it was taken";
    return Take::Failed;
}

Outcome LockFile::readText(std::string& text, std::uint64_t limit) {
    return readFrom(static_cast<int>(handle_), text, limit);
}

// Needs a held lock. The old text is cut before the new is written, so a failure part way leaves
// the file empty or with only the beginning of the new text.
Outcome LockFile::writeText(std::string_view text) {
    const int fd = static_cast<int>(handle_);
    if (::ftruncate(fd, 0) != 0) {
        return Outcome::failed(std::strerror(errno));
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t put =
            ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put < 0) {
            return Outcome::failed(std::strerror(errno));
        }
        done += static_cast<std::size_t>(put);
    }
    if (::fsync(fd) != 0) {
        return Outcome::failed(std::strerror(errno));
    }
    return {};
}

void LockFile::letGo() {
    if (handle_ != -1) {
        ::close(static_cast<int>(handle_));
        handle_ = -1;
    }
}

void LockFile::release() {
    // The name goes while the lock is still held. Closing first would let another process take the
    // file and then lose it to this unlink.
    if (handle_ != -1) {
        ::unlink(path_.c_str());
        letGo();
    }
}

// Takes no lock itself, so it can run beside a holder, and may see an empty or partial text while
// writeText is at work.
Outcome readLockText(const std::string& path, std::string& text, std::uint64_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return Outcome::failed(openFailure(errno));
    }
    struct stat st {};
    Outcome read = ::fstat(fd, &st) != 0  ? Outcome::failed(std::strerror(errno))
                   : !S_ISREG(st.st_mode) ? Outcome::failed("not a regular file")
                                          : readFrom(fd, text, limit);
    ::close(fd);
    return read;
}

}  // namespace tavrin::platform
#endif
