// The Windows half of the stop requests: a console control handler. Ctrl-C counts as SIGINT,
// Ctrl-Break as SIGTERM, closing the console or ending the session as SIGHUP.
#if defined(_WIN32)
#include <windows.h>

#include <csignal>

#include "engine/platform/stop_signals.h"

namespace tavrin::platform {

struct StopSignals::State {
    std::atomic<bool>& stop;
    std::function<void()> lastWords;
    std::atomic<int> first{0};
};

namespace {

std::atomic<StopSignals::State*> current{nullptr};

int signalOf(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
            return SIGINT;
        case CTRL_BREAK_EVENT:
            return SIGTERM;
        default:
            return 1;  // SIGHUP: the console closes, the user logs off, the system shuts down
    }
}

BOOL WINAPI onControl(DWORD event) {
    StopSignals::State* s = current.load();
    if (!s) {
        return FALSE;
    }
    const int signal = signalOf(event);
    int none = 0;
    if (s->first.compare_exchange_strong(none, signal)) {
        s->stop.store(true);
        return TRUE;
    }
    if (s->lastWords) {
        s->lastWords();
    }
    ExitProcess(static_cast<UINT>(128 + signal));
}

}  // namespace

StopSignals::StopSignals(std::atomic<bool>& stop, std::function<void()> lastWords)
    : state_(new State{stop, std::move(lastWords), {}}) {
    current.store(state_.get());
    SetConsoleCtrlHandler(onControl, TRUE);
}

StopSignals::~StopSignals() {
    SetConsoleCtrlHandler(onControl, FALSE);
    current.store(nullptr);
}

int StopSignals::signalNumber() const {
    return state_->first.load();
}

}  // namespace tavrin::platform
#endif
