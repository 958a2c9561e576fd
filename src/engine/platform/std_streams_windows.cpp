// Descriptor plumbing for the console pane on Windows: the C runtime's _pipe and _dup2 (which
// also set the process's standard handles, so children inherit the pipe) and PeekNamedPipe.
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/platform/std_streams.h"
#include "engine/platform/windows_support.h"

namespace tavrin::platform {

namespace {

// The buffer size asked for the pipe, 65536 bytes.
constexpr unsigned kPipeSize = 1U << 16;
// The pause between two looks at the pipe, and so roughly the longest delay before new bytes are
// noticed.
constexpr int kPollStepMs = 10;

}  // namespace

Outcome captureStdStreams(StreamCapture& capture) {
    const auto fail = [](const char* what) {
        return Outcome::failed(std::string(what) + ": " + std::strerror(errno));
    };
    int ends[2];
    // Binary mode keeps newline translation out of the pipe, and the no-inherit flag keeps these
    // two descriptors from child processes.
    if (_pipe(ends, kPipeSize, _O_BINARY | _O_NOINHERIT) != 0) {
        return fail("cannot make a pipe");
    }
    // Flushed before the switch, so that text buffered so far reaches the old destinations.
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = _dup(1);
    const int savedErr = _dup(2);
    if (savedOut < 0 || savedErr < 0 || _dup2(ends[1], 1) < 0 || _dup2(ends[1], 2) < 0) {
        // Saved because the _dup2 and _close calls of the clean-up may overwrite errno before the
        // message is made.
        const int cause = errno;
        if (savedOut >= 0) {
            _dup2(savedOut, 1);
            _close(savedOut);
        }
        if (savedErr >= 0) {
            _dup2(savedErr, 2);
            _close(savedErr);
        }
        _close(ends[0]);
        _close(ends[1]);
        errno = cause;
        return fail("cannot redirect the standard streams");
    }
    // Descriptors 1 and 2 now hold the writing end. Were this extra one left open, the reader
    // would not see the pipe end after the streams are restored.
    _close(ends[1]);
    capture.readFd = ends[0];
    capture.savedOut = savedOut;
    capture.savedErr = savedErr;
    return {};
}

// The flush comes first, so that buffered text still lands in the pipe. The -1 marks keep a
// repeated call from closing a descriptor twice.
void restoreStdStreams(StreamCapture& capture) {
    std::fflush(stdout);
    std::fflush(stderr);
    if (capture.savedOut >= 0) {
        _dup2(capture.savedOut, 1);
        _close(capture.savedOut);
        capture.savedOut = -1;
    }
    if (capture.savedErr >= 0) {
        _dup2(capture.savedErr, 2);
        _close(capture.savedErr);
        capture.savedErr = -1;
    }
}

void closeCapture(StreamCapture& capture) {
    restoreStdStreams(capture);
    if (capture.readFd >= 0) {
        _close(capture.readFd);
        capture.readFd = -1;
    }
}

// Looks at the pipe until bytes, its end, an error or the timeout turns up. With timeoutMs 25 it
// looks at 0, 10, 20 and 30 ms and then gives Timeout; with 0 it looks once and does not sleep.
// The sum counts the steps asked for, not the time measured, so the real wait can be longer.
ReadOutcome readAvailable(int fd, char* buffer, std::size_t n, int timeoutMs,
                          std::size_t& bytesRead) {
    bytesRead = 0;
    const HANDLE pipe = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (pipe == INVALID_HANDLE_VALUE) {
        return ReadOutcome::Failed;
    }
    // An anonymous pipe cannot be waited on; it is looked at in short steps instead.
    for (int waited = 0;; waited += kPollStepMs) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
            // A broken pipe means that every writing end is closed and nothing is left to read,
            // which is the normal end.
            return GetLastError() == ERROR_BROKEN_PIPE ? ReadOutcome::End : ReadOutcome::Failed;
        }
        if (available > 0) {
            // Asking for no more than the pipe already holds keeps _read from blocking past the
            // timeout.
            const unsigned take = static_cast<unsigned>(std::min<std::size_t>(n, available));
            const int got = _read(fd, buffer, take);
            if (got < 0) {
                return ReadOutcome::Failed;
            }
            if (got == 0) {
                return ReadOutcome::End;
            }
            bytesRead = static_cast<std::size_t>(got);
            return ReadOutcome::Data;
        }
        if (waited >= timeoutMs) {
            return ReadOutcome::Timeout;
        }
        Sleep(kPollStepMs);
    }
}

bool writeAll(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        // _write takes an unsigned count but returns an int, so each piece is held to 1 GiB, which
        // fits both.
        const int done =
            _write(fd, data, static_cast<unsigned>(std::min<std::size_t>(n, 1U << 30)));
        // Zero counts as failure as well, since a write that makes no progress would keep this
        // loop going for ever.
        if (done <= 0) {
            return false;
        }
        data += done;
        n -= static_cast<std::size_t>(done);
    }
    return true;
}

int duplicateDescriptor(int fd) {
    return _dup(fd);
}

void closeDescriptor(int fd) {
    if (fd >= 0) {
        _close(fd);
    }
}

// Windows has no user ID 0; administrator rights are asked of the shell (elevation.h).
bool runsAsRoot() {
    return false;
}

}  // namespace tavrin::platform
#endif
