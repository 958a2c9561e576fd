// The Windows half of the processor budget: the process's affinity mask and the CPU rate cap of
// the job object it runs in.
#if defined(_WIN32)
#include <windows.h>

#include <bit>
#include <cstdint>
#include <thread>

#include "engine/platform/processor_budget.h"

namespace tavrin::platform {

namespace {

unsigned processorsInAffinity() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) {
        return 0;
    }
    return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
}

// A hard cap on the job's CPU time, in hundredths of a percent of all processors.
std::optional<CpuQuota> jobCpuQuota(unsigned online) {
    JOBOBJECT_CPU_RATE_CONTROL_INFORMATION info{};
    if (!::QueryInformationJobObject(nullptr, JobObjectCpuRateControlInformation, &info,
                                     sizeof info, nullptr)) {
        return std::nullopt;  // not in a job, or the system keeps no rate for it
    }
    const DWORD capped = JOB_OBJECT_CPU_RATE_CONTROL_ENABLE | JOB_OBJECT_CPU_RATE_CONTROL_HARD_CAP;
    if ((info.ControlFlags & capped) != capped || info.CpuRate == 0) {
        return std::nullopt;
    }
    return CpuQuota{static_cast<double>(online) * info.CpuRate / 10000.0,
                    "the CPU rate cap of the process's job object"};
}

}  // namespace

ProcessorBudget processorBudget() {
    const unsigned online = std::thread::hardware_concurrency();
    return budgetFrom(online, processorsInAffinity(), jobCpuQuota(online));
}

}  // namespace tavrin::platform
#endif
