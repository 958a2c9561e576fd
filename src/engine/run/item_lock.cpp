/*
 * Guards an item folder in two steps: the system's lock on the open file, then the host and
 * process id written in it. take() judges and rewrites the text only while it holds the system's
 * lock; a run that cannot get that lock reads the text just to name the holder in its refusal. On
 * both paths isStale() decides whether the text still names a living run.
 */
#include "engine/run/item_lock.h"

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <thread>

#include "engine/base/text_render.h"
#include "engine/log/run_log.h"
#include "engine/platform/file_access.h"
#include "engine/platform/host_info.h"

namespace tavrin {

namespace {

// A lock holds three short lines; anything larger is not one of ours and is not read whole.
constexpr std::uint64_t kLockSizeLimit = 4096;

LockHolder thisRun() {
    using namespace std::chrono;
    LockHolder holder;
    holder.host = platform::networkName();
    holder.processId = platform::processId();
    holder.started =
        timeText(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
    return holder;
}

// A process id can be checked only on its own host, so a lock from elsewhere never counts as
// stale: one naming process 4711 on lab-03, read on lab-04, is respected even after that process
// ended.
bool isStale(const LockHolder& holder) {
    return holder.host == platform::networkName() && !platform::processIsAlive(holder.processId);
}

}  // namespace

std::string LockHolder::describe() const {
    return fmt::format("the run of process {} on host {}, started {}", processId, host, started);
}

std::string lockText(const LockHolder& holder) {
    return fmt::format("host={}\npid={}\nstarted={}\n", holder.host, holder.processId,
                       holder.started);
}

// Splits each line at its first '=', so a value may itself contain one. Lines without '=' and
// unknown keys are skipped, a repeated key keeps its last value, and the final newline may be
// missing.
std::optional<LockHolder> parseLock(std::string_view text) {
    LockHolder holder;
    bool host = false;
    bool pid = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = line.substr(0, equals);
        const std::string value(line.substr(equals + 1));
        if (key == "host") {
            holder.host = value;
            host = true;
        } else if (key == "pid") {
            try {
                holder.processId = std::stoull(value);
                pid = true;
            } catch (const std::exception&) {
                // An empty value or a number too large for stoull rejects the whole text.
                return std::nullopt;
            }
        } else if (key == "started") {
            holder.started = value;
        }
    }
    // A missing start time is tolerated, since staleness rests on host and process id alone.
    if (!host || !pid) {
        return std::nullopt;
    }
    return holder;
}

namespace {

std::string inUseText(const CaseLayout& layout, const std::string& holder) {
    return fmt::format(
        "The item folder {} is in use by {} (lock file {}). Wait for that run to end, or choose "
        "another item. Only a lock whose run no longer runs may be removed by hand.",
        layout.itemFolder(), holder, layout.lock());
}

// Who holds a lock another run has: what its text says. The holder writes its text just after
// taking the lock, so a text that names no living run (empty, or the one a dead run left) is
// read again for a moment.
std::string holderOf(const std::string& file) {
    // Forty tries with 5 ms after each give a new holder about 200 ms to write its text before the
    // refusal names just "another run".
    for (int attempt = 0; attempt < 40; ++attempt) {
        std::string text;
        if (platform::readLockText(file, text, kLockSizeLimit)) {
            const std::optional<LockHolder> holder = parseLock(text);
            if (holder && !isStale(*holder)) {
                return holder->describe();
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return "another run";
}

}  // namespace

std::variant<std::shared_ptr<ItemLock>, LockRefusal> ItemLock::take(const CaseLayout& layout,
                                                                    RunLog& log) {
    const std::string file = layout.lock();
    std::shared_ptr<ItemLock> lock(new ItemLock());
    switch (lock->file_.take(file)) {
        case platform::LockFile::Take::HeldByAnother:
            return LockRefusal{inUseText(layout, holderOf(file)), true};
        case platform::LockFile::Take::Failed:
            return LockRefusal{
                fmt::format("The lock file {} of the item folder {} cannot be taken: {}. Check "
                            "that the item folder is a folder you may write to and that nothing "
                            "else stands at the lock's name, then run again.",
                            file, layout.itemFolder(), lock->file_.failure()),
                false};
        case platform::LockFile::Take::Taken:
            break;
    }
    std::string text;
    const platform::Outcome read = lock->file_.readText(text, kLockSizeLimit);
    const std::optional<LockHolder> holder = read ? parseLock(text) : std::optional<LockHolder>();
    // Holding the system's lock is not enough when the text names a living run. The destructor
    // still calls release() on this path, so letGo() must leave it nothing to remove.
    if (holder && !isStale(*holder)) {
        lock->file_.letGo();  // not ours to take over: the file stays as it is
        return LockRefusal{inUseText(layout, holder->describe()), true};
    }
    // Readable but empty text means there was no earlier holder to report; unreadable or
    // unparsable text is logged as an unknown run's.
    if (!read || !text.empty()) {
        log.warning(fmt::format("Took over the lock {} left by {}", file,
                                holder ? holder->describe() : "an unknown run"));
    }
    // On failure the lock is released at once, so no file without a valid holder stays behind.
    if (const platform::Outcome written = lock->file_.writeText(lockText(thisRun())); !written) {
        lock->file_.release();
        return LockRefusal{fmt::format("Cannot write the lock file {}: {}. Check that the item "
                                       "folder can be written to, then run again.",
                                       file, written.failure()),
                           false};
    }
    return lock;
}

ItemLock::~ItemLock() {
    release();
}

void ItemLock::release() noexcept {
    file_.release();
}

}  // namespace tavrin
