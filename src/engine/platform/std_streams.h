#pragma once
// Standard output and standard error (descriptors 1 and 2) turned into one pipe, so that
// everything the process and its children write there can be read back in the order written:
// the desktop window shows it in its console pane.
#include <cstddef>
#include <string>

#include "engine/platform/outcome.h"

namespace tavrin::platform {

struct StreamCapture {
    int readFd = -1;    // the pipe's reading end (not inherited by children)
    int savedOut = -1;  // what descriptor 1 was before
    int savedErr = -1;  // what descriptor 2 was before
    bool active() const { return readFd >= 0; }
};

// Makes the pipe and puts its writing end on descriptors 1 and 2. When that cannot be done the
// streams are left as they were.
Outcome captureStdStreams(StreamCapture& capture);

// Puts the saved descriptors back on 1 and 2. The reading end stays open until closeCapture,
// so what is still in the pipe can be read.
void restoreStdStreams(StreamCapture& capture);
void closeCapture(StreamCapture& capture);

enum class ReadOutcome { Data, End, Timeout, Failed };

// Waits up to timeoutMs for bytes on fd and reads what is there (at most n bytes).
ReadOutcome readAvailable(int fd, char* buffer, std::size_t n, int timeoutMs,
                          std::size_t& bytesRead);

// Writes all bytes to a descriptor, retrying after interruptions; false on failure.
bool writeAll(int fd, const char* data, std::size_t n);

// A second descriptor for fd, not inherited by children; -1 on failure.
int duplicateDescriptor(int fd);
void closeDescriptor(int fd);

// Whether the process runs with root rights (real user id 0).
bool runsAsRoot();

}  // namespace tavrin::platform
