// The parts of the file access that are the same on every system.
#include <atomic>
#include <mutex>

#include "engine/platform/file_access.h"

namespace tavrin::platform {

namespace {

std::mutex gFaultMutex;
FaultInjection::Rule gFaultRule;
std::atomic<bool> gFaultActive{false};

}  // namespace

void FaultInjection::set(Rule rule) {
    std::lock_guard lock(gFaultMutex);
    gFaultRule = std::move(rule);
    gFaultActive = static_cast<bool>(gFaultRule);
}

void FaultInjection::clear() {
    set(nullptr);
}

bool FaultInjection::shouldFail(Kind kind, const std::string& path) {
    if (!gFaultActive.load(std::memory_order_relaxed)) {
        return false;
    }
    std::lock_guard lock(gFaultMutex);
    return gFaultRule && gFaultRule(kind, path);
}

}  // namespace tavrin::platform
