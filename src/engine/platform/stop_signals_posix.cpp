// The POSIX half of the stop requests: the signals are blocked in every thread and taken by one
// watching thread with sigwait, so that no thread is interrupted and the handling may lock,
// flush and log as any code does.
#if !defined(_WIN32)
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "engine/platform/stop_signals.h"

namespace tavrin::platform {

struct StopSignals::State {
    std::atomic<bool>& stop;
    std::function<void()> lastWords;
    std::atomic<int> first{0};
    sigset_t watched{};
    std::thread watcher;
};

namespace {

constexpr int kEndWatching = SIGUSR2;  // sent by the destructor to end the watching thread

}  // namespace

StopSignals::StopSignals(std::atomic<bool>& stop, std::function<void()> lastWords)
    : state_(new State{stop, std::move(lastWords), {}, {}, {}}) {
    State& s = *state_;
    sigemptyset(&s.watched);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, kEndWatching}) {
        sigaddset(&s.watched, signal);
    }
    pthread_sigmask(SIG_BLOCK, &s.watched, nullptr);  // inherited by every later thread
    s.watcher = std::thread([&s] {
        for (;;) {
            int signal = 0;
            if (sigwait(&s.watched, &signal) != 0 || signal == kEndWatching) {
                return;
            }
            int none = 0;
            if (s.first.compare_exchange_strong(none, signal)) {
                s.stop.store(true);
                continue;
            }
            if (s.lastWords) {
                s.lastWords();
            }
            _exit(128 + signal);
        }
    });
}

StopSignals::~StopSignals() {
    pthread_kill(state_->watcher.native_handle(), kEndWatching);
    state_->watcher.join();
}

int StopSignals::signalNumber() const {
    return state_->first.load();
}

}  // namespace tavrin::platform
#endif
