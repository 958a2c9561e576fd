#pragma once
// One kind of wait between the stages of the pipeline: its own condition variable and a count
// of those waiting on it, so that a change wakes only the stage that waits for that change, and
// a change nobody waits for costs no system call. Both calls need the owner's mutex held.
#include <condition_variable>
#include <mutex>

namespace tavrin {

class WaitKind {
  public:
    template <typename Ready>
    void wait(std::unique_lock<std::mutex>& lock, Ready ready) {
        ++waiting_;
        changed_.wait(lock, ready);
        --waiting_;
    }
    void wake() {
        if (waiting_ > 0) {
            changed_.notify_all();
        }
    }
    // For a change that one waiter can take up alone.
    void wakeOne() {
        if (waiting_ > 0) {
            changed_.notify_one();
        }
    }

  private:
    std::condition_variable changed_;
    int waiting_ = 0;
};

}  // namespace tavrin
