/*
 * Tests where the program keeps its working data, how a relative source path becomes absolute, and
 * how the run log writes its entries. The path rules are checked from tables: platform kind and
 * current directory go in as arguments, so the Windows and Mac cases need no such host.
 * Workspace::at turns a base folder into the TavData paths, ensure() creates them on disk, and
 * openDaysLog then opens the day's log inside the logs folder, so tests that use that log keep
 * this order. Log files are read back only after the log has been flushed or destroyed.
 */
#include "engine/settings/workspace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "engine/base/path_form.h"
#include "engine/base/tavrin_error.h"
#include "engine/log/run_log.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

using test::RecordingOutput;
using test::TempDir;

// On Linux the last two parts of the program's path go: "/opt/t/bin/x" loses "x" and "bin" and
// gives "/opt/t". On Mac four go, which leads out of the bundle:
// "/Applications/X.app/Contents/MacOS/X" gives "/Applications". Where no part is left, as for
// "bin/tavrin", the result is ".".
TEST(WorkDirectory, FollowsThePlatformRule) {
    struct Case {
        PlatformKind kind;
        const char* program;
        const char* expected;
        // The single line the call must print, or null where it must print nothing.
        const char* line;
    } cases[] = {
        {PlatformKind::Linux, "/opt/t/bin/x", "/opt/t", "Linux Detected in global"},
        {PlatformKind::Linux, "tavrin", ".", "Linux Detected in global"},
        {PlatformKind::Linux, "bin/tavrin", ".", "Linux Detected in global"},
        {PlatformKind::Linux, "build/src/cli/tavrin", "build/src", "Linux Detected in global"},
        {PlatformKind::Mac, "/Applications/X.app/Contents/MacOS/X", "/Applications",
         "MacOS Detected in global"},
        {PlatformKind::Mac, "X", ".", "MacOS Detected in global"},
        // On windows beside the program, whatever the current directory.
        {PlatformKind::Windows, "E:\\Tavrin-1.3.7\\tavrin-cli.exe", "E:\\Tavrin-1.3.7", nullptr},
        {PlatformKind::Windows, "tavrin-cli.exe", "D:\\cwd", nullptr},
    };
    for (const Case& c : cases) {
        RecordingOutput out;
        EXPECT_EQ(decideWorkDirectory(c.kind, c.program, "D:\\cwd", out), c.expected) << c.program;
        if (c.line) {
            EXPECT_EQ(out.lines, std::vector<std::string>{c.line});
        } else {
            EXPECT_TRUE(out.lines.empty());
        }
    }
}

// A source given relative to the current directory is made absolute, so that the report's
// paths say where the files were.
TEST(SourcePath, IsMadeAbsoluteAgainstTheCurrentDirectory) {
    // The parts "." and ".." are resolved only when the path is joined to the current directory,
    // so "/abs/./kept" comes back unchanged. Surplus ".." parts stop at the root: "../../../x" in
    // "/home/e" gives "/x". A Windows path with one leading backslash takes just the drive from
    // the current directory.
    struct Case {
        PlatformKind kind;
        const char* path;
        const char* current;
        const char* expected;
    } cases[] = {
        {PlatformKind::Linux, "evidence", "/home/e", "/home/e/evidence"},
        {PlatformKind::Linux, "./a/../b/./c", "/home/e", "/home/e/b/c"},
        {PlatformKind::Linux, "../../../x", "/home/e", "/x"},
        {PlatformKind::Linux, "/abs/./kept", "/home/e", "/abs/./kept"},
        {PlatformKind::Windows, "Evidence", "C:\\Windows\\System32",
         "C:\\Windows\\System32\\Evidence"},
        {PlatformKind::Windows, "..\\Evidence", "D:\\Cases", "D:\\Evidence"},
        {PlatformKind::Windows, "..\\..", "D:\\Cases", "D:\\"},
        {PlatformKind::Windows, "E:\\Evidence", "D:\\Cases", "E:\\Evidence"},
        {PlatformKind::Windows, "\\Evidence", "D:\\Cases", "D:\\Evidence"},
        {PlatformKind::Windows, "\\\\server\\share", "D:\\Cases", "\\\\server\\share"},
        {PlatformKind::Windows, "x", "\\\\server\\share", "\\\\server\\share\\x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(absoluteIn(c.path, c.current, c.kind), c.expected) << c.path;
    }
}

TEST(WorkDirectory, InstalledProgramKeepsTavDataInTheUsersDataFolder) {
    struct Case {
        PlatformKind kind;
        const char* programFile;
        UserDataFolders folders;
        // Empty means the program does not count as installed. The folder is matched as a whole
        // path part, so "/usrlocal/bin/tavrin" gives an empty result although it begins with
        // "/usr".
        const char* expected;
    } cases[] = {
        {PlatformKind::Linux, "/usr/bin/tavrin-cli", {"/data/x", "/home/e"}, "/data/x/Tavrin"},
        {PlatformKind::Linux,
         "/usr/local/bin/tavrin",
         {"", "/home/e"},
         "/home/e/.local/share/Tavrin"},
        // A relative XDG_DATA_HOME is invalid and ignored; with no home the current directory.
        {PlatformKind::Linux, "/usr/bin/tavrin", {"rel", "/root"}, "/root/.local/share/Tavrin"},
        {PlatformKind::Linux, "/usr/bin/tavrin", {"", ""}, "/cwd"},
        // Anywhere else the program keeps the portable layout.
        {PlatformKind::Linux, "/opt/tavrin/bin/tavrin", {"/data/x", "/home/e"}, ""},
        {PlatformKind::Linux, "/usrlocal/bin/tavrin", {"/data/x", "/home/e"}, ""},
        {PlatformKind::Linux, "", {"/data/x", "/home/e"}, ""},
        {PlatformKind::Mac, "/usr/bin/tavrin", {"/data/x", "/home/e"}, ""},
        {PlatformKind::Windows, "/usr/bin/tavrin", {"/data/x", "/home/e"}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(installedWorkDirectory(c.kind, c.programFile, c.folders, "/cwd"), c.expected)
            << c.programFile << " " << c.folders.xdgDataHome;
    }
}

// Mixed separators in the base come out in the platform's own form, while "." stays relative. The
// closing separator is part of the contract: the log tests append a file name directly to ws.logs.
TEST(Workspace, FolderPathsInPlatformForm) {
    const Workspace win = Workspace::at("C:\\Tools/Tavrin", PlatformKind::Windows);
    EXPECT_EQ(win.settings, "C:\\Tools\\Tavrin\\TavData\\Settings\\");
    EXPECT_EQ(win.extractions, "C:\\Tools\\Tavrin\\TavData\\Extractions\\");
    const Workspace here = Workspace::at(".", PlatformKind::Linux);
    EXPECT_EQ(here.logs, "./TavData/Logs/");
    EXPECT_EQ(here.temp, "./TavData/Temp/");
}

TEST(Workspace, CreatesTheFourFoldersAndKeepsExistingOnes) {
    TempDir dir;
    const Workspace ws = Workspace::at(dir.path().string(), PlatformKind::Linux);
    ws.ensure();
    ws.ensure();  // a second start accepts what exists
    for (const char* name : {"Settings", "Logs", "Temp", "Extractions"}) {
        EXPECT_TRUE(std::filesystem::is_directory(dir / "TavData" / name)) << name;
    }
}

TEST(Workspace, AFolderThatCannotBeMadeNamesItself) {
    TempDir dir;
    // A regular file named TavData keeps any folder from being created below it, whatever rights
    // the test runs with.
    test::writeFile(dir / "TavData", "a file in the way");
    const Workspace ws = Workspace::at(dir.path().string(), PlatformKind::Linux);
    try {
        ws.ensure();
        // Without this, an ensure() that returned quietly would let the test pass.
        FAIL() << "expected a failure";
    } catch (const TavrinError& e) {
        EXPECT_NE(std::string(e.what()).find("TavData/Logs/"), std::string::npos) << e.what();
    }
}

TEST(RunLog, EntryLayoutStartEntriesAndAppending) {
    TempDir dir;
    const Workspace ws = Workspace::at(dir.path().string(), PlatformKind::Linux);
    ws.ensure();
    {
        RunLog log;
        openDaysLog(log, ws);
        writeStartEntries(log, PlatformKind::Linux, "Linux-6.1.0-amd64-x86_64");
        log.info("two\nlines");
    }
    {
        RunLog log;  // a second start on the same day appends
        openDaysLog(log, ws);
        log.info("Program Started");
    }
    const auto lines = test::splitLines(test::readFile(ws.logs + RunLog::todaysFileName()));
    ASSERT_EQ(lines.size(), 10u);
    // "2024-03-07 14:05:09,123 ": digits everywhere but the fixed punctuation.
    const auto hasStamp = [](const std::string& line) {
        const std::string shape = "dddd-dd-dd dd:dd:dd,ddd ";
        // Checked first, because the loop below indexes the line up to the length of the shape.
        if (line.size() < shape.size()) {
            return false;
        }
        for (std::size_t i = 0; i < shape.size(); ++i) {
            // A 'd' in the shape stands for any digit, and every other character must match
            // exactly. The cast is needed because isdigit is undefined for negative char values.
            if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(line[i]))
                                : line[i] != shape[i]) {
                return false;
            }
        }
        return true;
    };
    const std::string messages[] = {"Program Started", "",
                                    "Welcome to Tavrin 1.3.7 New Scan Started",
                                    "Detected Operating System: Linux-6.1.0-amd64-x86_64"};
    for (std::size_t i = 0; i < 4; ++i) {
        // The stamp is 24 characters long with its closing space, so this check also guarantees
        // that substr(24) stays in range.
        ASSERT_TRUE(hasStamp(lines[i])) << lines[i];
        EXPECT_EQ(lines[i].substr(24), messages[i]);
    }
    EXPECT_EQ(lines[1].size(), 24u);  // the timestamp and one space
    EXPECT_TRUE(lines[4].substr(24).starts_with("Runtime: C++20 built with ")) << lines[4];
    EXPECT_NE(lines[4].find(" on "), std::string::npos);
    EXPECT_NE(lines[4].find(" for "), std::string::npos);
    EXPECT_EQ(lines[6].substr(24), "");
    // Only the first line of an entry carries a stamp; the text after a line break follows bare.
    // The ten lines are seven start entries, two from "two\nlines" and one from the second
    // session.
    EXPECT_EQ(lines[7].substr(24), "two");
    EXPECT_EQ(lines[8], "lines");
    EXPECT_EQ(lines[9].substr(24), "Program Started");
}

TEST(RunLog, WindowsStartEntriesNameTheHost) {
    TempDir dir;
    RunLog log;
    ASSERT_TRUE(log.open(dir / "x.log"));
    // The host name comes from this variable. It is removed again after the call so that later
    // tests in the same process do not see it.
    setenv("COMPUTERNAME", "EXAM-07", 1);
    writeStartEntries(log, PlatformKind::Windows, "Windows-10-10.0.19045-SP0");
    unsetenv("COMPUTERNAME");
    // The log is still open here, so its entries must be flushed before the file is read.
    log.flush();
    const auto lines = test::splitLines(test::readFile(dir / "x.log"));
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[5].substr(24), "Detected Operating System Host Name: EXAM-07");
}

TEST(RunLog, ExceptionEntryNamesKindTextAndPlace) {
    TempDir dir;
    RunLog log;
    ASSERT_TRUE(log.open(dir / "x.log"));
    try {
        throw TavrinError("disk went away");
    } catch (...) {
        // Only the text is passed; the kind and message come from the exception being handled, so
        // the call belongs inside a catch block.
        log.exception("Scrapper failed to collect /x");
    }
    log.flush();
    const std::string text = test::readFile(dir / "x.log");
    EXPECT_NE(text.find("Scrapper failed to collect /x\nFailure: tavrin::TavrinError: disk went "
                        "away\n  raised in: "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("workspace_test.cpp"), std::string::npos);
}

// Two threads write through one log, or each through a log of its own opened on the same file,
// as two programs running at once do with the day's log: every entry stays whole and none is
// lost, whether short or longer than the log's buffer.
TEST(RunLog, EntriesFromTwoWritersNeverInterleave) {
    const std::string a(300, 'a'), b(300, 'b'), c(70'000, 'c');
    for (const bool logOfItsOwn : {false, true}) {
        TempDir dir;
        RunLog shared, second;
        ASSERT_TRUE(shared.open(dir / "x.log"));
        ASSERT_TRUE(second.open(dir / "x.log"));
        // In the first round both threads share one RunLog; in the second each has its own on the
        // same file.
        RunLog& other = logOfItsOwn ? second : shared;
        std::thread first([&] {
            for (int i = 0; i < 2000; ++i)
                shared.info(a);
        });
        std::thread next([&] {
            for (int i = 0; i < 2000; ++i)
                other.warning(i % 100 == 0 ? c : b);
        });
        // Both threads use the logs and strings by reference, so they must end before the flushes
        // and before the scope closes.
        first.join();
        next.join();
        shared.flush();
        second.flush();
        const auto lines = test::splitLines(test::readFile(dir / "x.log"));
        ASSERT_EQ(lines.size(), 4000u) << "a log of its own: " << logOfItsOwn;
        for (const std::string& line : lines) {
            const std::string message = line.substr(24);
            // Comparing the whole message exposes any mixed entry. Just 80 characters are printed,
            // since a line can exceed 70,000.
            ASSERT_TRUE(message == a || message == b || message == c) << line.substr(0, 80);
        }
    }
}

TEST(RunLog, ALogThatCannotBeOpenedIsReported) {
    TempDir dir;
    const Workspace ws = Workspace::at(dir.path().string(), PlatformKind::Linux);
    ws.ensure();
    std::filesystem::create_directory(ws.logs + RunLog::todaysFileName());  // a folder in the way
    RunLog log;
    // RunLog::open reports through its result, whereas openDaysLog must throw.
    EXPECT_THROW(openDaysLog(log, ws), TavrinError);
}

}  // namespace
}  // namespace tavrin
