// tavrin-cli collect --archive: every archive is read back by readers we did not write, and
// every member holds exactly the bytes whose MD5 the report gives.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using test::runCommand;
using test::TempDir;
using test::writeFile;

// Each test gets its own small evidence tree, collected into item AR of case CASE-3. The tree has
// four regular files and a symbolic link. The link is not counted as a file, which is why the
// broken tar below gives four errors, not five.
class ArchiveCli : public ::testing::Test {
  protected:
    ArchiveCli() {
        fs::create_directories(source / "nested" / "deeper");
        writeFile(source / "a.txt", "alpha");
        // The literal is split after \x9f because a hex escape takes in every hex digit that
        // follows, and the e would be one.
        writeFile(source / "nested" /
                      "Gr\xc3\xbc\xc3\x9f"
                      "e, \"quoted\".txt",
                  std::string(100000, 'g'));
        // This name is 124 bytes in one path component, more than the 100-byte name field of a
        // plain tar header can hold.
        writeFile(source / "nested" / "deeper" / (std::string(120, 'n') + ".bin"), "long name");
        writeFile(source / "nested" / "empty", "");
        fs::create_symlink(source / "a.txt", source / "link");
    }

    // Passing --again each time lets a test run into the same item repeatedly; without it a
    // repeated run is refused.
    test::CommandResult collect(const std::string& format, const fs::path& from) {
        return runCommand({TAVRIN_CLI_PATH, "collect", "--case", "CASE-3", "--item", "AR",
                           "--source", from.string(), "--workdir", work.path().string(),
                           "--archive", format, "--again"});
    }
    fs::path item() const { return work / "TavData/Extractions/CASE-3/AR"; }
    fs::path report() const { return item() / "CASE-3_AR_Report.csv"; }
    test::CommandResult oracle(const fs::path& archive, int copies = 1) {
        return runCommand({"python3", TAVRIN_SOURCE_DIR "/tests/cli/archive_oracle.py",
                           archive.string(), report().string(), std::to_string(copies)});
    }

    TempDir work;
    TempDir sourceDir;
    // Initialised from sourceDir, so it must stay declared after it; the constructor body then
    // creates the folder.
    fs::path source = sourceDir.path() / "evidence";
};

TEST_F(ArchiveCli, TarAndZipHoldTheReportedBytesAndOpenInEveryReader) {
    for (const std::string format : {"tar", "zip"}) {
        const auto run = collect(format, source);
        ASSERT_EQ(run.status, 0) << run.output;
        const fs::path archive = item() / ("CASE-3_AR." + format);
        const auto check = oracle(archive);
        EXPECT_EQ(check.status, 0) << format << ": " << check.output;
        EXPECT_EQ(runCommand({"bsdtar", "-tvf", archive.string()}).status, 0);
        if (format == "zip") {
            const auto unzip = runCommand({"unzip", "-t", archive.string()});
            EXPECT_EQ(unzip.status, 0) << unzip.output;
        } else {
            const auto tar = runCommand({"tar", "-tvf", archive.string()});
            EXPECT_EQ(tar.status, 0) << tar.output;
        }
    }
    // Changing the format leaves both archives side by side.
    EXPECT_TRUE(fs::exists(item() / "CASE-3_AR.tar"));
    EXPECT_TRUE(fs::exists(item() / "CASE-3_AR.zip"));
}

TEST_F(ArchiveCli, ASecondRunAppendsEveryFileAgain) {
    // The zip is first written by the third run into this item, so it too holds two copies of each
    // file, not four.
    for (const std::string format : {"tar", "zip"}) {
        ASSERT_EQ(collect(format, source).status, 0);
        ASSERT_EQ(collect(format, source).status, 0);
        const auto check = oracle(item() / ("CASE-3_AR." + format), 2);
        EXPECT_EQ(check.status, 0) << format << ": " << check.output;
    }
}

TEST_F(ArchiveCli, AnEmptyFolderCreatesNoArchive) {
    TempDir empty;
    ASSERT_EQ(collect("zip", empty.path()).status, 0);
    ASSERT_EQ(collect("tar", empty.path()).status, 0);
    EXPECT_FALSE(fs::exists(item() / "CASE-3_AR.zip"));
    EXPECT_FALSE(fs::exists(item() / "CASE-3_AR.tar"));
}

TEST_F(ArchiveCli, ABrokenTarFailsEveryFileAndIsLeftAlone) {
    fs::create_directories(item());
    // 2048 bytes are four whole 512-byte tar blocks, so the length alone does not give the junk
    // away.
    const std::string junk(2048, 'x');
    writeFile(item() / "CASE-3_AR.tar", junk);
    const auto run = collect("tar", source);
    // Status 1 means that the run took place but failed; a run that does not start ends with 2.
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("Total File Read Errors:\t4\n"), std::string::npos) << run.output;
    EXPECT_EQ(test::readFile(item() / "CASE-3_AR.tar"), junk);
    EXPECT_EQ(test::splitLines(test::readFile(report())).size(), 1u);  // header only
}

TEST_F(ArchiveCli, ANonZipFileInTheZipsPlaceKeepsItsContent) {
    fs::create_directories(item());
    writeFile(item() / "CASE-3_AR.zip", "not a zip archive\n");
    ASSERT_EQ(collect("zip", source).status, 0);
    // Zip readers find the directory from the end of the file, so members can follow foreign
    // leading bytes and still be read.
    EXPECT_TRUE(test::readFile(item() / "CASE-3_AR.zip").starts_with("not a zip archive\n"));
    const auto check = oracle(item() / "CASE-3_AR.zip");
    EXPECT_EQ(check.status, 0) << check.output;
}

}  // namespace
}  // namespace tavrin
