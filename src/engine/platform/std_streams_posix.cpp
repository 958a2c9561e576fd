// Descriptor plumbing for the console pane: pipe, dup2 and poll (POSIX).
#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/platform/std_streams.h"

namespace tavrin::platform {

namespace {

// Adds the flag to those already set; a descriptor whose flags cannot be read is left as it is.
void setCloseOnExec(int fd) {
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) {
        fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

// The 3 is the lowest number the copy may get, so it cannot land on descriptors 0 to 2 even when
// one of them is free.
int duplicateCloseOnExec(int fd) {
    return fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

}  // namespace

Outcome captureStdStreams(StreamCapture& capture) {
    const auto fail = [](const char* what) {
        return Outcome::failed(std::string(what) + ": " + std::strerror(errno));
    };
    int ends[2];
    if (pipe(ends) != 0) {
        return fail("cannot make a pipe");
    }
    setCloseOnExec(ends[0]);
    setCloseOnExec(ends[1]);
    // Text still in the stdio buffers belongs to the old destinations, so it is flushed before the
    // descriptors change.
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = duplicateCloseOnExec(1);
    const int savedErr = duplicateCloseOnExec(2);
    if (savedOut < 0 || savedErr < 0 || dup2(ends[1], 1) < 0 || dup2(ends[1], 2) < 0) {
        // The clean-up calls below may change errno, so the cause is kept and put back for the
        // message.
        const int cause = errno;
        // Either dup2 may already have succeeded. Putting back each saved copy undoes that, and
        // does no harm where the descriptor had not changed yet.
        if (savedOut >= 0) {
            dup2(savedOut, 1);
            close(savedOut);
        }
        if (savedErr >= 0) {
            dup2(savedErr, 2);
            close(savedErr);
        }
        close(ends[0]);
        close(ends[1]);
        errno = cause;
        return fail("cannot redirect the standard streams");
    }
    // Descriptors 1 and 2 now hold the writing end (dup2 clears close-on-exec, so children
    // inherit them); the pipe's own descriptor is no longer needed.
    close(ends[1]);
    capture.readFd = ends[0];
    capture.savedOut = savedOut;
    capture.savedErr = savedErr;
    return {};
}

// Flushes first, so that buffered text still goes into the pipe and not to the restored streams.
// Each saved descriptor is set to -1 once used, which makes a second call skip it.
void restoreStdStreams(StreamCapture& capture) {
    std::fflush(stdout);
    std::fflush(stderr);
    if (capture.savedOut >= 0) {
        dup2(capture.savedOut, 1);
        close(capture.savedOut);
        capture.savedOut = -1;
    }
    if (capture.savedErr >= 0) {
        dup2(capture.savedErr, 2);
        close(capture.savedErr);
        capture.savedErr = -1;
    }
}

void closeCapture(StreamCapture& capture) {
    // The streams go back first: with the reading end closed, a write to a descriptor still on the
    // pipe would raise SIGPIPE or fail with EPIPE.
    restoreStdStreams(capture);
    if (capture.readFd >= 0) {
        close(capture.readFd);
        capture.readFd = -1;
    }
}

// Waits with poll, then does a single read, so Data may carry fewer than n bytes. bytesRead stays
// 0 for every other outcome.
ReadOutcome readAvailable(int fd, char* buffer, std::size_t n, int timeoutMs,
                          std::size_t& bytesRead) {
    bytesRead = 0;
    pollfd waitFor{fd, POLLIN, 0};
    int ready;
    do {
        ready = poll(&waitFor, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        return ReadOutcome::Failed;
    }
    if (ready == 0) {
        return ReadOutcome::Timeout;
    }
    ssize_t got;
    do {
        // poll also reports a pipe whose writers have all gone. read then hands out what is left
        // in it, and only after that returns 0, which becomes End.
        got = read(fd, buffer, n);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        return ReadOutcome::Failed;
    }
    if (got == 0) {
        return ReadOutcome::End;
    }
    bytesRead = static_cast<std::size_t>(got);
    return ReadOutcome::Data;
}

bool writeAll(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        // write may take only part of the data; the pointer and the count move on by what it took.
        const ssize_t done = write(fd, data, n);
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += done;
        n -= static_cast<std::size_t>(done);
    }
    return true;
}

int duplicateDescriptor(int fd) {
    return duplicateCloseOnExec(fd);
}

void closeDescriptor(int fd) {
    if (fd >= 0) {
        close(fd);
    }
}

bool runsAsRoot() {
    return getuid() == 0;
}

}  // namespace tavrin::platform
#endif
