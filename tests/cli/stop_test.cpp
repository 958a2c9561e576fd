// tavrin-cli collect stopped by SIGINT, SIGTERM or SIGHUP: the run ends as every run ends (report,
// archive and package complete, summary printed and logged) with the shell's status for the
// signal; a second signal ends it at once with its report whole. Driven and checked by python.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

class StopCli : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        tree_ = new test::TempDir();
        const fs::path source = tree_->path() / "src";
        for (int folder = 0; folder < 20; ++folder) {
            const fs::path dir = source / ("f" + std::to_string(folder));
            fs::create_directories(dir);
            for (int i = 0; i < 200; ++i) {
                test::writeFile(dir / ("photo" + std::to_string(i) + ".jpg"),
                                std::string(2000 + i * 13, static_cast<char>('a' + i % 26)));
            }
        }
        test::writeFile(source / "f10" / "large.bin", std::string(64 << 20, 'L'));
    }
    static void TearDownTestSuite() { delete tree_; }
    static test::TempDir* tree_;
};
test::TempDir* StopCli::tree_ = nullptr;

TEST_F(StopCli, ASignalEndsTheRunCleanlyWithItsStatus) {
    const struct {
        const char* format;
        const char* signal;
        bool second;
    } cases[] = {
        {"zip", "INT", false}, {"tar", "TERM", false}, {"zip", "HUP", false}, {"tar", "INT", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.signal + (c.second ? " twice" : ""));
        test::TempDir work;
        std::vector<std::string> args = {TAVRIN_CLI_PATH, (tree_->path() / "src").string(),
                                         work.path().string(), c.format, c.signal};
        if (c.second) {
            args.push_back("second");
        }
        const test::CommandResult r = test::runCommand([&] {
            std::vector<std::string> argv = {
                "python3", std::string(TAVRIN_SOURCE_DIR) + "/tests/cli/stop_driver.py"};
            argv.insert(argv.end(), args.begin(), args.end());
            return argv;
        }());
        EXPECT_EQ(r.status, 0) << r.output;
    }
}

}  // namespace
}  // namespace tavrin
