#pragma once
// How many processors this process may keep busy: the machine's, fewer when its affinity mask
// names fewer, fewer again when its control group (Linux) or job object (Windows) caps its CPU
// time. A digest thread beyond that budget only waits for the processor another one holds.
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::platform {

struct ProcessorBudget {
    unsigned count = 1;  // at least 1
    std::string why;     // "2 of 15 processors in the process's affinity mask"
};

ProcessorBudget processorBudget();

// A CPU quota in processors (2.5 for "250000 100000"), and the file that set it.
struct CpuQuota {
    double processors = 0;
    std::string source;
};

// The tightest CPU quota of the control group a /proc/<pid>/cgroup text names and of every
// group above it, read from the cgroup filesystem mounted at `cgroupRoot` (/sys/fs/cgroup):
// cpu.max under cgroup v2, cpu.cfs_quota_us and cpu.cfs_period_us under the v1 cpu controller.
// None when no group sets a quota (or the files cannot be read).
std::optional<CpuQuota> cgroupCpuQuota(const std::string& cgroupRoot, std::string_view cgroupText);

// The quota a cpu.max text ("max 100000", "200000 100000") sets, in processors.
std::optional<double> cpuMaxQuota(std::string_view text);

// The budget from the facts gathered: online processors, those in the affinity mask (0: not
// known) and the quota. Rounds a fractional quota up: 1.5 processors keep two threads busy half
// the time each.
ProcessorBudget budgetFrom(unsigned online, unsigned inAffinity,
                           const std::optional<CpuQuota>& quota);

}  // namespace tavrin::platform
