// The POSIX half of the processor budget: the affinity mask and the control group's quota on
// Linux; the online processors elsewhere.
#if !defined(_WIN32)
#include <sched.h>

#include <fstream>
#include <thread>

#include "engine/platform/processor_budget.h"

namespace tavrin::platform {

namespace {

#if defined(__linux__)
unsigned processorsInAffinity() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) {
        return 0;  // a machine of more processors than the set holds: not known
    }
    return static_cast<unsigned>(CPU_COUNT(&set));
}

std::optional<CpuQuota> ownCpuQuota() {
    std::ifstream in("/proc/self/cgroup", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return cgroupCpuQuota("/sys/fs/cgroup", text);
}
#else
unsigned processorsInAffinity() {
    return 0;
}

std::optional<CpuQuota> ownCpuQuota() {
    return std::nullopt;
}
#endif

}  // namespace

ProcessorBudget processorBudget() {
    return budgetFrom(std::thread::hardware_concurrency(), processorsInAffinity(), ownCpuQuota());
}

}  // namespace tavrin::platform
#endif
