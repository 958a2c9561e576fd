#pragma once
// The requests to stop that a program gets from outside: SIGINT (Ctrl-C), SIGTERM and SIGHUP on
// POSIX systems; Ctrl-C, Ctrl-Break and the closing of the console on Windows.
#include <atomic>
#include <functional>
#include <memory>

namespace tavrin::platform {

class StopSignals {
  public:
    // Construct before any other thread starts. The first request sets `stop` (the run then ends
    // as every run ends); a second calls `lastWords` (flush what can be flushed) and ends the
    // process at once with 128 + the signal's number.
    StopSignals(std::atomic<bool>& stop, std::function<void()> lastWords);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The number of the first request's signal (2 SIGINT, 15 SIGTERM, 1 SIGHUP), 0 when none.
    int signalNumber() const;

    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace tavrin::platform
