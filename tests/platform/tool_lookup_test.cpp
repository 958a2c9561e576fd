// Where outside tools are found: the program's own folder is known, the Sleuth Kit folder beside
// it ends the search path on windows, and a program that lies only in the current working
// directory (which may be the evidence volume) is never started.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/base/platform_kind.h"
#include "engine/location/command_runner.h"
#include "engine/platform/host_info.h"
#include "platform_test_support.h"

namespace tavrin {
namespace {

class NoOutput : public Output {
  public:
    void print(std::string_view) override {}
    void setStatus(std::string_view) override {}
};

TEST(ToolLookup, ProgramFolderHoldsTheRunningProgram) {
    const std::string folder = platform::programFolder();
    ASSERT_FALSE(folder.empty());
    const std::filesystem::path printArgs = platform::pathFromText(TAVRIN_PRINT_ARGS_PATH);
    // This test and print_args are built into the same folder.
    EXPECT_TRUE(
        std::filesystem::equivalent(platform::pathFromText(folder), printArgs.parent_path()));
}

TEST(ToolLookup, SleuthKitFolderEndsTheSearchPathOnWindowsOnly) {
    const std::string before = std::getenv("PATH") ? std::getenv("PATH") : "";
    EXPECT_EQ(platform::addSleuthKitFolderToSearchPath(PlatformKind::Linux, "/opt/tavrin/bin"), "");
    EXPECT_EQ(std::getenv("PATH") ? std::getenv("PATH") : "", before);
    const std::string folder =
        platform::addSleuthKitFolderToSearchPath(PlatformKind::Windows, "C:/Tools/Tavrin");
    EXPECT_EQ(folder, "C:\\Tools\\Tavrin\\TSK\\");
    const std::string after = std::getenv("PATH");
    EXPECT_EQ(after.substr(0, before.size()), before);
    EXPECT_EQ(after.substr(after.size() - folder.size()), folder);
}

TEST(ToolLookup, ProgramInTheWorkingDirectoryIsNeverStarted) {
    test::PlatformTempDir dir;
    const std::filesystem::path printArgs = platform::pathFromText(TAVRIN_PRINT_ARGS_PATH);
    const std::string name = "tavrin-copied-tool" + printArgs.extension().string();
    std::filesystem::copy_file(printArgs, platform::pathFromText(dir / name));
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(platform::pathFromText(dir.path()));
    NoOutput output;
    const CommandOutcome outcome = runCommand({name, "x"}, output);
    std::filesystem::current_path(before);
    EXPECT_FALSE(outcome.started);
    EXPECT_EQ(outcome.output.rfind("Cannot start the program " + name, 0), 0U) << outcome.output;
}

}  // namespace
}  // namespace tavrin
