#pragma once
// The examinations between the reader and the recorder: a ring of slots that the reader fills in
// walk order, the digest threads take in that order, and the recorder empties in that order.
// The reader may claim several slots before it publishes them together, with one wake-up.
// A slot is claimed again only after the recorder is done with it, and the recorder is done
// only after the digest of the job is complete, so no stage still uses a slot that is reused.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/run/wait_kind.h"

namespace tavrin {

template <typename Slot>
class JobRing {
  public:
    explicit JobRing(std::size_t capacity) : slots_(capacity ? capacity : 1) {}
    JobRing(const JobRing&) = delete;
    JobRing& operator=(const JobRing&) = delete;

    // Reader: the slot for the next job when one is free; never waits.
    Slot* tryClaim() {
        std::lock_guard lock(mutex_);
        return cancelled_ || full() ? nullptr : &slotAt(claimed_++);
    }
    // Reader: waits for a free slot; null once cancelled.
    Slot* claim() {
        std::unique_lock lock(mutex_);
        slotFreed_.wait(lock, [&] { return cancelled_ || !full(); });
        return cancelled_ ? nullptr : &slotAt(claimed_++);
    }
    // Reader: every claimed slot holds its job; the other stages may take them.
    void publish() {
        std::lock_guard lock(mutex_);
        if (published_ == claimed_) {
            return;
        }
        published_ = claimed_;
        jobForDigest_.wake();
        jobForRecorder_.wake();
    }
    // Reader: no job follows.
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        jobForDigest_.wake();
        jobForRecorder_.wake();
    }

    // Digest thread: the next published job no digest thread has taken; waits. Null at the end
    // (closed and every job taken) or once cancelled.
    Slot* assign() {
        std::unique_lock lock(mutex_);
        jobForDigest_.wait(lock, [&] { return cancelled_ || assigned_ < published_ || closed_; });
        if (cancelled_ || assigned_ == published_) {
            return nullptr;
        }
        return &slotAt(assigned_++);
    }

    // Recorder: the oldest job not yet recorded; waits. Null at the end or once cancelled.
    Slot* nextToRecord() {
        std::unique_lock lock(mutex_);
        jobForRecorder_.wait(lock, [&] { return cancelled_ || recorded_ < published_ || closed_; });
        if (cancelled_ || recorded_ == published_) {
            return nullptr;
        }
        return &slotAt(recorded_);
    }
    // Recorder: done with the job nextToRecord gave; its slot may be claimed again.
    void recorded() {
        std::lock_guard lock(mutex_);
        ++recorded_;
        slotFreed_.wake();
    }

    // Wakes every waiter; every wait returns null from now on.
    void cancel() {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        slotFreed_.wake();
        jobForDigest_.wake();
        jobForRecorder_.wake();
    }

    // Calls f on every slot; for cancelling what the slots hold.
    template <typename F>
    void forEachSlot(F f) {
        for (Slot& slot : slots_) {
            f(slot);
        }
    }

    struct Cursors {
        std::uint64_t published = 0, assigned = 0, recorded = 0;
    };
    Cursors cursors() const {
        std::lock_guard lock(mutex_);
        return {published_, assigned_, recorded_};
    }
    std::size_t capacity() const { return slots_.size(); }

  private:
    bool full() const { return claimed_ - recorded_ >= slots_.size(); }
    Slot& slotAt(std::uint64_t index) { return slots_[index % slots_.size()]; }

    mutable std::mutex mutex_;
    WaitKind slotFreed_;       // the reader, for a slot the recorder is done with
    WaitKind jobForDigest_;    // the digest threads, for a published job
    WaitKind jobForRecorder_;  // the recorder, for a published job
    std::vector<Slot> slots_;
    std::uint64_t claimed_ = 0;
    std::uint64_t published_ = 0;
    std::uint64_t assigned_ = 0;
    std::uint64_t recorded_ = 0;
    bool closed_ = false;
    bool cancelled_ = false;
};

}  // namespace tavrin
