// The POSIX half of the read-only case-folder file.
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/platform/posix_open.h"
#include "engine/platform/read_only_file.h"

namespace tavrin::platform {

namespace {

int openReadOnly(const std::string& path) {
    // O_NONBLOCK lets the open of a FIFO return at once instead of waiting for a writer, so that
    // open() can then refuse it by its type.
    return openLeavingAccessTime(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
}

}  // namespace

ReadOnlyFile::~ReadOnlyFile() {
    close();
}

bool ReadOnlyFile::open(const std::string& path) {
    close();
    // System calls take the path as a C string and would stop at the NUL, reaching for a shorter
    // name than the one given.
    if (path.find('\0') != std::string::npos) {
        failure_ = "the path holds a NUL character";
        return false;
    }
    const int fd = openReadOnly(path);
    if (fd < 0) {
        failure_ = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
        return false;
    }
    struct stat st {};
    // The type is asked of the descriptor, not the path, so the file checked is the one read
    // later, even if the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0) {
        // Taken before ::close, which may change errno.
        failure_ = std::strerror(errno);
        ::close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        failure_ = "it is not a regular file";
        ::close(fd);
        return false;
    }
    // O_NONBLOCK served the open only; it is cleared and the other status flags are kept.
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) {
        ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    }
    handle_ = fd;
    size_ = static_cast<std::uint64_t>(st.st_size);
    failure_.clear();
    return true;
}

bool ReadOnlyFile::readAt(std::uint64_t offset, void* data, std::size_t n) const {
    auto* out = static_cast<unsigned char*>(data);
    while (n > 0) {
        // pread leaves the descriptor's position alone, so readAt() does not disturb read(). After
        // a short count the loop asks for the rest.
        const ssize_t got = ::pread(static_cast<int>(handle_), out, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            failure_ = std::strerror(errno);
            return false;
        }
        if (got == 0) {
            failure_ = "the file ends early";
            return false;
        }
        out += got;
        n -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

long long ReadOnlyFile::read(void* data, std::size_t n) {
    for (;;) {
        // One successful call is enough here, so the count may be below n before the end of the
        // file.
        const ssize_t got = ::read(static_cast<int>(handle_), data, n);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            failure_ = std::strerror(errno);
        }
        return got;
    }
}

// A repeated call finds handle_ at -1 and closes nothing twice; failure_ is kept.
void ReadOnlyFile::close() {
    if (handle_ != -1) {
        ::close(static_cast<int>(handle_));
        handle_ = -1;
    }
    size_ = 0;
}

}  // namespace tavrin::platform
#endif
