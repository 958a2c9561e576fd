// The POSIX half of the output files: descriptors, pread/pwrite, fsync and rename.
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/platform/output_file.h"

namespace tavrin::platform {

bool OutputFile::fail() {
    failure_ = std::strerror(errno);
    return false;
}

bool OutputFile::open(const std::string& path, Mode mode) {
    close();
    missing_ = false;
    // Never through a link planted at the name, and never blocking on a FIFO: an output is a
    // regular file or it is not opened.
    int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    switch (mode) {
        case Mode::CreateNew:
            flags |= O_RDWR | O_CREAT | O_EXCL;
            break;
        case Mode::Replace:
            flags |= O_RDWR | O_CREAT | O_TRUNC;
            break;
        // O_APPEND moves to the end and writes in one step, so the bytes of one write() from
        // another process never land over ours: sharing needs nothing more.
        case Mode::Append:
        case Mode::SharedAppend:
            flags |= O_WRONLY | O_CREAT | O_APPEND;
            break;
        case Mode::OpenExisting:
            flags |= O_RDWR;
            break;
    }
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        missing_ = errno == ENOENT;
        if (errno == ELOOP) {
            failure_ = "it is a symbolic link, and outputs are not written through links";
            return false;
        }
        return fail();
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        failure_ = S_ISREG(st.st_mode) ? std::strerror(errno) : "it is not a regular file";
        ::close(fd);
        return false;
    }
    handle_ = fd;
    mode_ = mode;
    return true;
}

bool OutputFile::write(const void* data, std::size_t n) {
    const auto* in = static_cast<const unsigned char*>(data);
    while (n > 0) {
        const ssize_t put = ::write(static_cast<int>(handle_), in, n);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail();
        }
        in += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

bool OutputFile::writeAt(std::uint64_t offset, const void* data, std::size_t n) {
    const auto* in = static_cast<const unsigned char*>(data);
    while (n > 0) {
        const ssize_t put = ::pwrite(static_cast<int>(handle_), in, n, static_cast<off_t>(offset));
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail();
        }
        in += put;
        n -= static_cast<std::size_t>(put);
        offset += static_cast<std::uint64_t>(put);
    }
    return true;
}

long long OutputFile::readAt(std::uint64_t offset, void* data, std::size_t n) {
    for (;;) {
        const ssize_t got = ::pread(static_cast<int>(handle_), data, n, static_cast<off_t>(offset));
        if (got >= 0) {
            return got;
        }
        if (errno != EINTR) {
            fail();
            return -1;
        }
    }
}

bool OutputFile::truncate(std::uint64_t size) {
    return ::ftruncate(static_cast<int>(handle_), static_cast<off_t>(size)) == 0 || fail();
}

bool OutputFile::size(std::uint64_t& bytes) {
    struct stat st {};
    if (::fstat(static_cast<int>(handle_), &st) != 0) {
        return fail();
    }
    bytes = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool OutputFile::isRegular() {
    struct stat st {};
    return ::fstat(static_cast<int>(handle_), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// A file's content and what finding it needs (its size), or a folder's entries, on the device;
// Linux leaves out metadata that no read depends on, such as the access time.
int syncDescriptor(int fd) {
#if defined(__linux__)
    return ::fdatasync(fd);
#else
    return ::fsync(fd);
#endif
}

}  // namespace

bool OutputFile::sync() {
    return syncDescriptor(static_cast<int>(handle_)) == 0 || fail();
}

bool OutputFile::startWriteback() {
#if defined(__linux__)
    return ::sync_file_range(static_cast<int>(handle_), 0, 0, SYNC_FILE_RANGE_WRITE) == 0 || fail();
#else
    return true;
#endif
}

bool OutputFile::close() {
    if (handle_ == -1) {
        return true;
    }
    const int fd = static_cast<int>(handle_);
    handle_ = -1;
    return ::close(fd) == 0 || fail();
}

namespace {

Outcome failedWithErrno() {
    return Outcome::failed(std::strerror(errno));
}

}  // namespace

Outcome syncPath(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return failedWithErrno();
    }
    const bool synced = syncDescriptor(fd) == 0;
    const int syncError = errno;
    ::close(fd);
    errno = syncError;
    return synced ? Outcome() : failedWithErrno();
}

Outcome readWholeFile(const std::string& path, std::string& content, std::uint64_t limit) {
    content.clear();
    // Not blocking: a FIFO planted where a file is expected must not stop the program.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return failedWithErrno();
    }
    const auto closeAfter = [fd](Outcome outcome) {
        ::close(fd);
        return outcome;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return closeAfter(failedWithErrno());
    }
    if (!S_ISREG(st.st_mode)) {
        return closeAfter(Outcome::failed("not a regular file"));
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return closeAfter(failedWithErrno());
        }
        if (got == 0) {
            return closeAfter({});
        }
        if (Outcome kept = appendWithin(content, buffer, static_cast<std::size_t>(got), limit);
            !kept) {
            return closeAfter(std::move(kept));
        }
    }
}

Outcome renameReplacing(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0) {
        return {};
    }
    return Outcome::failed(std::strerror(errno));
}

bool removeFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

}  // namespace tavrin::platform
#endif
