#pragma once
// Takes over standard output and standard error (descriptors 1 and 2) for the console pane: a
// pipe replaces both, and a reader thread collects what arrives. The reader never waits for the
// window: it only adds bytes to a pending buffer and, when that buffer was empty, tells the GUI
// thread through a queued signal; the pane then takes everything pending in one batch. Lines
// from any thread or child process therefore reach the pane in the order they were written,
// and a flood of lines costs the window one append per batch rather than one per line.
#include <QByteArray>
#include <QObject>
#include <atomic>
#include <mutex>
#include <thread>

#include "engine/platform/std_streams.h"

namespace tavrin::gui {

class ConsoleCapture : public QObject {
    Q_OBJECT
  public:
    // echoToOriginal: also copy every byte to the streams as they were before (for debugging
    // and for tests, whose own reports must stay visible).
    explicit ConsoleCapture(bool echoToOriginal = false, QObject* parent = nullptr);
    ~ConsoleCapture() override;

    // Redirects descriptors 1 and 2; false (and nothing changed) when that is impossible.
    bool start();
    // Puts the streams back and reads what is left in the pipe; pending bytes stay takeable.
    void stop();
    bool active() const { return capture_.active(); }

    // Everything read since the last call, in order. Any thread.
    QByteArray takePending();

  signals:
    // Emitted from the reader thread when bytes arrive and none were pending.
    void dataAvailable();

  private:
    void readLoop();

    platform::StreamCapture capture_;
    bool echo_;
    int echoFd_ = -1;
    std::thread reader_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    QByteArray pending_;
};

}  // namespace tavrin::gui
