/*
 * A thread wakes after each quiet period, compares the move counter with the last value it saw,
 * and reports a stall once until the counter changes again.
 */
#include "engine/run/stall_watch.h"

namespace tavrin {

StallWatch::StallWatch(std::chrono::milliseconds after, Describe describe, Report report)
    : after_(after), describe_(std::move(describe)), report_(std::move(report)) {
    // A period of zero or less starts no thread, which is why the destructor tests joinable().
    if (after_.count() > 0) {
        thread_ = std::thread([this] { watch(); });
    }
}

StallWatch::~StallWatch() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    stopping_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void StallWatch::watch() {
    std::unique_lock lock(mutex_);
    std::uint64_t seen = moves_.load(std::memory_order_relaxed);
    bool reported = false;
    while (!stopping_.wait_for(lock, after_, [&] { return stop_; })) {
        const std::uint64_t now = moves_.load(std::memory_order_relaxed);
        if (now != seen) {
            seen = now;
            reported = false;
            continue;
        }
        if (!reported) {
            reported = true;
            // The callbacks run unlocked, so the destructor can set stop_ meanwhile; its join
            // still waits for them to return.
            lock.unlock();
            try {
                report_(describe_());
            } catch (...) {
                // A report that cannot be made must not end the run it watches.
            }
            lock.lock();
        }
    }
}

}  // namespace tavrin
