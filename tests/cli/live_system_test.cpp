// tavrin-cli collect on this machine's live filesystems: /proc and /sys read for their true
// content, pseudo and other filesystems below the source not entered and listed once, a run over
// / stopped in its first seconds. Driven and checked by python (tests/cli/live_oracle.py).
#include <gtest/gtest.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>

#include "engine/platform/mount_table.h"
#include "engine/run/walk_boundary.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

test::CommandResult runOracle(const std::string& check) {
    test::TempDir scratch;
    return test::runCommand({"python3",
                             std::string(TAVRIN_SOURCE_DIR) + "/tests/cli/live_oracle.py",
                             TAVRIN_CLI_PATH, scratch.path().string(), check});
}

TEST(LiveSystem, ProcSysKernelGivesTheSizesAndDigestsPythonReads) {
    const test::CommandResult r = runOracle("proc");
    EXPECT_EQ(r.status, 0) << r.output;
}

TEST(LiveSystem, ProcSysfsAndOtherMountsBelowTheSourceAreListedNotEntered) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting needs root";
    }
    const test::CommandResult r = runOracle("mounts");
    EXPECT_EQ(r.status, 0) << r.output;
}

TEST(LiveSystem, SysfsSourceIsReadToItsEndWithinTheBound) {
    if (!fs::exists("/sys/kernel/btf")) {
        GTEST_SKIP() << "this kernel has no /sys/kernel/btf";
    }
    const test::CommandResult r = runOracle("bound");
    EXPECT_EQ(r.status, 0) << r.output;
}

TEST(LiveSystem, ARunOverRootEntersNoPseudoFilesystem) {
    const test::CommandResult r = runOracle("root");
    EXPECT_EQ(r.status, 0) << r.output;
}

TEST(MountTable, ParsesMountInfoLines) {
    const auto entries = platform::parseMountInfo(
        "22 1 0:21 / /proc rw,nosuid shared:12 - proc proc rw\n"
        "30 22 259:2 / /mnt/a\\040b\\134c rw master:1 shared:3 - ext4 /dev/nvme0n1p2 rw\n"
        "not a mount line\n"
        "31 22 8:1 / /no/type rw\n");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].mountPoint, "/proc");
    EXPECT_EQ(entries[0].type, "proc");
    EXPECT_EQ(entries[0].device, makedev(0, 21));
    EXPECT_EQ(entries[1].mountPoint, "/mnt/a b\\c");
    EXPECT_EQ(entries[1].type, "ext4");
    EXPECT_EQ(entries[1].device, makedev(259, 2));
}

// The mount table names /proc as proc with the device its files report, so a file there is
// known to lie on a pseudo filesystem and one of /tmp is not.
TEST(MountTable, ThisMachinesProcIsAPseudoFilesystem) {
    const WalkBoundary boundary(platform::mountedFilesystems(), false);
    platform::FileStatus status;
    ASSERT_TRUE(platform::statPath("/proc/sys/kernel/ostype", status));
    EXPECT_TRUE(boundary.onPseudoFilesystem(status));
    ASSERT_TRUE(platform::statPath(fs::temp_directory_path().string(), status));
    EXPECT_FALSE(boundary.onPseudoFilesystem(status));
}

}  // namespace
}  // namespace tavrin
