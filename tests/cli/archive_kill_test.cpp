// tavrin-cli collect --archive killed (SIGKILL) at seeded moments, then continued by a second
// run with the same case and item: every reader opens the archive, and every report row of the
// killed run and of the continuing run has its member with the row's size and MD5.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "support/test_support.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using test::runCommand;
using test::TempDir;
using test::writeFile;

// A few thousand small files in nested folders and a few larger ones that deflate cannot
// shrink, so a run lasts long enough to be killed inside a member as well as between them.
void makeTree(const fs::path& root) {
    std::mt19937 random(20240117);
    for (int i = 0; i < 2500; ++i) {
        const fs::path folder =
            root / ("d" + std::to_string(i % 50)) / ("e" + std::to_string(i % 7));
        fs::create_directories(folder);
        std::string content;
        for (int n = static_cast<int>(random() % 20); n-- > 0;) {
            content += "file " + std::to_string(i) + "\n";
        }
        writeFile(folder / ("f" + std::to_string(i) + ".txt"), content);
    }
    for (int i = 0; i < 6; ++i) {
        std::string content((128 << 10) + random() % (512 << 10), '\0');
        for (char& c : content) {
            c = static_cast<char>(random());
        }
        writeFile(root / ("d" + std::to_string(i * 9)) / ("big" + std::to_string(i) + ".bin"),
                  content);
    }
}

class ArchiveKill : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        tree_ = new TempDir;
        makeTree(tree_->path() / "evidence");
    }
    static void TearDownTestSuite() {
        delete tree_;
        tree_ = nullptr;
    }

    std::vector<std::string> collectArgs(const fs::path& work, const std::string& format) const {
        return {TAVRIN_CLI_PATH, "collect",     "--case",    "CASE-7",
                "--item",        "KL",          "--source",  (tree_->path() / "evidence").string(),
                "--workdir",     work.string(), "--archive", format,
                "--again"};
    }

    // Starts the run, and kills it once the archive has grown to killAtSize bytes or killAfter
    // has passed, whichever comes first. False when the run ended before.
    bool collectAndKill(const fs::path& work, const std::string& format, const fs::path& archive,
                        std::uintmax_t killAtSize, std::chrono::milliseconds killAfter) {
        const std::vector<std::string> args = collectArgs(work, format);
        std::vector<char*> argv;
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execv(argv[0], argv.data());
            _exit(127);
        }
        EXPECT_GT(child, 0);
        const auto start = std::chrono::steady_clock::now();
        int status = 0;
        for (;;) {
            if (waitpid(child, &status, WNOHANG) == child) {
                return false;
            }
            std::error_code error;
            const std::uintmax_t size = fs::file_size(archive, error);
            if ((!error && size >= killAtSize) ||
                std::chrono::steady_clock::now() - start >= killAfter) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    static TempDir* tree_;
};

TempDir* ArchiveKill::tree_ = nullptr;

TEST_F(ArchiveKill, KilledRunsAreContinuedWithEveryReportedMember) {
    std::mt19937 seeds(77);
    int killed = 0;
    for (const std::string format : {"zip", "tar"}) {
        // A whole run gives the archive's final size; the kills fall at seeded fractions of it.
        std::uintmax_t fullSize = 0;
        {
            TempDir work;
            ASSERT_EQ(runCommand(collectArgs(work.path(), format)).status, 0);
            fullSize = fs::file_size(work / ("TavData/Extractions/CASE-7/KL/CASE-7_KL." + format));
        }
        for (int round = 0; round < 5; ++round) {
            const std::uintmax_t killAtSize = fullSize * (2 + seeds() % 96) / 100;
            const std::chrono::milliseconds killAfter(20000);
            SCOPED_TRACE(format + " round " + std::to_string(round) + ": kill at " +
                         std::to_string(killAtSize) + " bytes or " +
                         std::to_string(killAfter.count()) + " ms");
            TempDir work;
            const fs::path item = work / "TavData/Extractions/CASE-7/KL";
            const fs::path archive = item / ("CASE-7_KL." + format);
            const fs::path report = item / "CASE-7_KL_Report.csv";
            killed += collectAndKill(work.path(), format, archive, killAtSize, killAfter);
            const fs::path killedReport = work / "killed.csv";
            if (fs::exists(report)) {
                fs::copy_file(report, killedReport);
            } else {
                writeFile(killedReport, "");
            }

            const auto second = runCommand(collectArgs(work.path(), format));
            ASSERT_EQ(second.status, 0) << second.output;
            const auto check =
                runCommand({"python3", TAVRIN_SOURCE_DIR "/tests/cli/kill_oracle.py",
                            archive.string(), killedReport.string(), report.string()});
            EXPECT_EQ(check.status, 0) << check.output;
            const std::string log = test::readFile(*fs::directory_iterator(work / "TavData/Logs"));
            std::cout << format << " round " << round << " killed at " << killAtSize << " of "
                      << fullSize << " bytes: " << check.output
                      << (log.find("Recovered the archive") != std::string::npos
                              ? "  (recovered and logged)\n"
                              : "");
            const auto listed = runCommand({"bsdtar", "-tf", archive.string()});
            EXPECT_EQ(listed.status, 0) << listed.output;
            if (format == "zip") {
                const auto tested = runCommand({"unzip", "-tq", archive.string()});
                EXPECT_EQ(tested.status, 0) << tested.output;
            } else {
                const auto tested = runCommand({"tar", "-tf", archive.string()});
                EXPECT_EQ(tested.status, 0) << tested.output;
            }
        }
    }
    std::cout << killed << " of 10 runs were killed\n";
}

}  // namespace
}  // namespace tavrin
