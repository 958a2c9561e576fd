#pragma once
// A watchdog for a run: when nothing has moved for a while, it reports the state of every part
// once, so that a run that waits on itself in the field leaves its diagnosis in the log.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tavrin {

class StallWatch {
  public:
    using Describe = std::function<std::string()>;
    using Report = std::function<void(const std::string& text)>;

    // Starts watching: when moved() is not called for `after`, report(describe()) is called
    // once; it is called again only after a further move and another quiet period.
    StallWatch(std::chrono::milliseconds after, Describe describe, Report report);
    ~StallWatch();
    StallWatch(const StallWatch&) = delete;
    StallWatch& operator=(const StallWatch&) = delete;

    // Something moved. Cheap: one relaxed increment.
    void moved() { moves_.fetch_add(1, std::memory_order_relaxed); }

  private:
    void watch();

    std::chrono::milliseconds after_;
    Describe describe_;
    Report report_;
    std::atomic<std::uint64_t> moves_{0};
    std::mutex mutex_;
    std::condition_variable stopping_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace tavrin
