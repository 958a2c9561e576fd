#pragma once
// One run per item: a run holds the lock file of its item folder from its start to its end.
// The system's lock on the open file decides who holds it, in one step, so of two runs started
// together on a lock left behind only one takes it over; the file's text tells who holds it:
// host, process id and start time. A lock whose text names a run that still runs (on another
// host, or of a program without the system's lock) is respected; one left by a process that no
// longer runs is taken over, and the takeover logged.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "engine/base/case_layout.h"
#include "engine/platform/lock_file.h"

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

// Why a run may not take the item's lock: the message, naming the run that holds it and what to
// do; `inUse` when another run holds it, rather than the lock file being unusable (a link, a
// folder, a folder that cannot be written).
struct LockRefusal {
    std::string message;
    bool inUse = false;
};

class ItemLock {
  public:
    // Takes the item's lock: the lock, or why the run is refused.
    static std::variant<std::shared_ptr<ItemLock>, LockRefusal> take(const CaseLayout& layout,
                                                                     RunLog& log);

    ~ItemLock();
    ItemLock(const ItemLock&) = delete;
    ItemLock& operator=(const ItemLock&) = delete;

    // Removes the lock file and lets go of it; later calls do nothing.
    void release() noexcept;

  private:
    ItemLock() = default;

    platform::LockFile file_;
};

// The lock file's text for a holder, and the holder read back from it (nothing when the text is
// not a lock's).
std::string lockText(const LockHolder& holder);
std::optional<LockHolder> parseLock(std::string_view text);

}  // namespace tavrin
