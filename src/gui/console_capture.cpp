/*
 * Redirects the standard streams into a pipe and runs a thread that moves its bytes to a pending
 * buffer. The descriptors are set before that thread starts and closed after it is joined, so
 * readLoop() uses them without a lock; the mutex guards only pending_.
 */
#include "gui/console_capture.h"

#include <cstdio>

namespace tavrin::gui {

namespace {
constexpr std::size_t kReadBlock = 64 * 1024;
constexpr int kPollMs = 100;
}  // namespace

ConsoleCapture::ConsoleCapture(bool echoToOriginal, QObject* parent)
    : QObject(parent), echo_(echoToOriginal) {}

ConsoleCapture::~ConsoleCapture() {
    stop();
}

bool ConsoleCapture::start() {
    if (capture_.active()) {
        return true;
    }
    if (!platform::captureStdStreams(capture_)) {
        return false;
    }
    // Line-buffered, so printf-style output reaches the pane line by line.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    if (echo_) {
        echoFd_ = platform::duplicateDescriptor(capture_.savedOut);
    }
    stopping_ = false;
    reader_ = std::thread([this] { readLoop(); });
    return true;
}

void ConsoleCapture::stop() {
    if (!capture_.active()) {
        return;
    }
    // Restoring first keeps this process's later output out of the pipe; the flag then drops the
    // reader's wait to zero, and the pipe is closed only once its reader has ended.
    platform::restoreStdStreams(capture_);
    stopping_ = true;
    if (reader_.joinable()) {
        reader_.join();
    }
    platform::closeCapture(capture_);
    if (echoFd_ >= 0) {
        platform::closeDescriptor(echoFd_);
        echoFd_ = -1;
    }
}

QByteArray ConsoleCapture::takePending() {
    std::lock_guard lock(mutex_);
    QByteArray out;
    out.swap(pending_);
    return out;
}

void ConsoleCapture::readLoop() {
    QByteArray block(qsizetype(kReadBlock), Qt::Uninitialized);
    for (;;) {
        // Once the streams are put back, only what is already in the pipe is read; a child that
        // still holds the pipe open must not keep the program from stopping.
        const int wait = stopping_ ? 0 : kPollMs;
        std::size_t got = 0;
        const platform::ReadOutcome outcome =
            platform::readAvailable(capture_.readFd, block.data(), kReadBlock, wait, got);
        if (outcome == platform::ReadOutcome::Data) {
            if (echoFd_ >= 0) {
                platform::writeAll(echoFd_, block.constData(), got);
            }
            bool wasEmpty;
            {
                // Test and append share one lock, so no wake-up is lost: if 10 bytes are pending
                // and 5 arrive, the earlier signal covers all 15. The signal goes out after
                // unlocking, so a directly connected slot can call takePending() without deadlock.
                std::lock_guard lock(mutex_);
                wasEmpty = pending_.isEmpty();
                pending_.append(block.constData(), qsizetype(got));
            }
            if (wasEmpty) {
                emit dataAvailable();
            }
            continue;
        }
        if (outcome == platform::ReadOutcome::Timeout && !stopping_) {
            continue;
        }
        break;
    }
}

}  // namespace tavrin::gui
