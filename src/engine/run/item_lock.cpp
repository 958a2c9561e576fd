#include "engine/run/item_lock.h"

#include <fmt/format.h>

#include <chrono>
#include <optional>

#include "engine/base/tavrin_error.h"
#include "engine/base/text_render.h"
#include "engine/log/run_log.h"
#include "engine/platform/file_access.h"
#include "engine/platform/host_info.h"
#include "engine/platform/output_file.h"

namespace tavrin {

namespace {

constexpr int kAttempts = 3;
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

// Creates the lock file only when there is none; false when another exists.
bool createLock(const std::string& file, const LockHolder& holder) {
    platform::OutputFile out;
    if (!out.open(file, platform::OutputFile::Mode::CreateNew)) {
        if (platform::pathExists(file)) {
            return false;
        }
        throw TavrinError(
            fmt::format("Cannot create the lock file {}: {}. Check that the item "
                        "folder can be written to.",
                        file, out.failure()));
    }
    const std::string text = lockText(holder);
    if (!out.write(text.data(), text.size()) || !out.sync() || !out.close()) {
        const std::string failure = out.failure();
        platform::removeFile(file);
        throw TavrinError(fmt::format("Cannot write the lock file {}: {}", file, failure));
    }
    return true;
}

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
                return std::nullopt;
            }
        } else if (key == "started") {
            holder.started = value;
        }
    }
    if (!host || !pid) {
        return std::nullopt;
    }
    return holder;
}

std::variant<std::shared_ptr<ItemLock>, std::string> ItemLock::take(const CaseLayout& layout,
                                                                    RunLog& log) {
    const std::string file = layout.lock();
    const LockHolder me = thisRun();
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (createLock(file, me)) {
            return std::shared_ptr<ItemLock>(new ItemLock(file));
        }
        std::string text;
        if (!platform::readWholeFile(file, text, kLockSizeLimit)) {
            continue;  // released meanwhile: try again
        }
        const std::optional<LockHolder> holder = parseLock(text);
        if (holder && !isStale(*holder)) {
            return fmt::format(
                "The item folder {} is in use by {} (lock file {}). Wait for that run to end, "
                "or choose another item. Only a lock whose run no longer runs may be removed "
                "by hand.",
                layout.itemFolder(), holder->describe(), file);
        }
        if (!holder && text.empty() && attempt == 0) {
            continue;  // another run is writing its lock right now
        }
        // Left by a process that ended without releasing it (or unreadable): taken over.
        if (platform::removeFile(file)) {
            log.warning(fmt::format("Took over the lock {} left by {}", file,
                                    holder ? holder->describe() : "an unknown run"));
        }
    }
    return fmt::format(
        "The lock file {} of the item folder {} could not be taken. Check that no "
        "other run uses the item, then run again.",
        file, layout.itemFolder());
}

ItemLock::~ItemLock() {
    release();
}

void ItemLock::release() noexcept {
    if (held_) {
        held_ = false;
        platform::removeFile(file_);
    }
}

}  // namespace tavrin
