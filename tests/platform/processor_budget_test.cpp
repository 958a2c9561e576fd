// The processors a run may keep busy: the affinity mask and a control group's CPU quota lower
// the machine's count, read from a cgroup tree laid out as the kernel does.
#include "engine/platform/processor_budget.h"

#include <fstream>

#include "platform_test_support.h"

namespace tavrin::platform {
namespace {

void writeText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

TEST(ProcessorBudget, CpuMaxText) {
    EXPECT_EQ(cpuMaxQuota("200000 100000\n"), 2.0);
    EXPECT_EQ(cpuMaxQuota("150000 100000"), 1.5);
    EXPECT_FALSE(cpuMaxQuota("max 100000\n"));
    EXPECT_FALSE(cpuMaxQuota("garbage"));
    EXPECT_FALSE(cpuMaxQuota("-5 100000"));
}

// The tightest quota of the group and the groups above it counts; a group path that climbs out
// of the cgroup filesystem is not followed.
TEST(ProcessorBudget, QuotaOfTheGroupAndItsAncestors) {
    test::PlatformTempDir root;
    writeText(root / "machine.slice/cpu.max", "400000 100000\n");
    writeText(root / "machine.slice/box/cpu.max", "max 100000\n");
    std::optional<CpuQuota> v2 = cgroupCpuQuota(root.path(), "0::/machine.slice/box\n");
    ASSERT_TRUE(v2);
    EXPECT_EQ(v2->processors, 4.0);
    EXPECT_NE(v2->source.find("machine.slice"), std::string::npos) << v2->source;

    writeText(root / "cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "150000\n");
    writeText(root / "cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n");
    writeText(root / "cpu,cpuacct/cpu.cfs_quota_us", "-1\n");
    writeText(root / "cpu,cpuacct/cpu.cfs_period_us", "100000\n");
    const std::string v1Text = "12:memory:/docker/abc\n4:cpu,cpuacct:/docker/abc\n";
    std::optional<CpuQuota> v1 = cgroupCpuQuota(root.path(), v1Text);
    ASSERT_TRUE(v1);
    EXPECT_EQ(v1->processors, 1.5);

    EXPECT_FALSE(cgroupCpuQuota(root.path(), "0::/../../etc\n"));
    EXPECT_FALSE(cgroupCpuQuota(root.path(), "0::/nowhere\n"));
    EXPECT_FALSE(cgroupCpuQuota(root.path(), ""));
}

TEST(ProcessorBudget, TheLeastOfMachineAffinityAndQuota) {
    struct Case {
        unsigned online;
        unsigned affinity;
        std::optional<double> quota;
        unsigned count;
        const char* why;
    };
    const Case cases[] = {
        {15, 0, std::nullopt, 15, "15 processors"},
        {15, 2, std::nullopt, 2, "2 of 15 processors in the process's affinity mask"},
        {15, 15, 2.0, 2, "a CPU quota of 2 processors (cpu.max)"},
        {15, 4, 1.5, 2, "a CPU quota of 1.5 processors (cpu.max)"},
        {15, 2, 8.0, 2, "2 of 15 processors in the process's affinity mask"},
        {4, 4, 0.2, 1, "a CPU quota of 0.2 processors (cpu.max)"},
        {0, 0, std::nullopt, 1, "1 processor"},
    };
    for (const Case& c : cases) {
        std::optional<CpuQuota> quota;
        if (c.quota) {
            quota = CpuQuota{*c.quota, "cpu.max"};
        }
        const ProcessorBudget budget = budgetFrom(c.online, c.affinity, quota);
        EXPECT_EQ(budget.count, c.count) << c.why;
        EXPECT_EQ(budget.why, c.why);
    }
    EXPECT_GE(processorBudget().count, 1u);
}

}  // namespace
}  // namespace tavrin::platform
