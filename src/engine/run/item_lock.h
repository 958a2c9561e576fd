#pragma once
// One run per item: a run holds the lock file of its item folder from its start to its end.
// The file is created only when no other holds it (an exclusive create), and tells who holds
// it: host, process id and start time. A lock left by a process of this host that no longer
// runs is taken over, and the takeover logged.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "engine/base/case_layout.h"

namespace tavrin {

class RunLog;

// Who holds a lock, as its file says.
struct LockHolder {
    std::string host;
    std::uint64_t processId = 0;
    std::string started;  // UTC, as the report writes times

    // "the run of process 4711 on host lab-03, started 2024-03-07T14:25:01+00:00"
    std::string describe() const;
};

class ItemLock {
  public:
    // Takes the item's lock: the lock, or the message that refuses the run because another
    // holds it (naming that run and what to do). Throws TavrinError when the lock file cannot
    // be written at all.
    static std::variant<std::shared_ptr<ItemLock>, std::string> take(const CaseLayout& layout,
                                                                     RunLog& log);

    ~ItemLock();
    ItemLock(const ItemLock&) = delete;
    ItemLock& operator=(const ItemLock&) = delete;

    // Removes the lock file; later calls do nothing.
    void release() noexcept;
    const std::string& file() const { return file_; }

  private:
    explicit ItemLock(std::string file) : file_(std::move(file)) {}

    std::string file_;
    bool held_ = true;
};

// The lock file's text for a holder, and the holder read back from it (nothing when the text is
// not a lock's).
std::string lockText(const LockHolder& holder);
std::optional<LockHolder> parseLock(std::string_view text);

}  // namespace tavrin
