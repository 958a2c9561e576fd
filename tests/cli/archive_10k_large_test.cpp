// Ten thousand small files into a TAR and into a ZIP: both readers accept the archives and
// every member holds the bytes whose MD5 the report gives.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using test::runCommand;
using test::TempDir;

TEST(ArchiveTenThousand, EveryMemberMatchesItsReportRow) {
    TempDir source;
    for (int i = 0; i < 10000; ++i) {
        // Spreads the files over 50 folders of 200 each: file 123 becomes d23/f123.txt.
        const fs::path folder = source / ("d" + std::to_string(i % 50));
        fs::create_directories(folder);
        // Lengths run from 0 to 699 bytes and then start again, so 15 of the files are empty (0,
        // 700, up to 9800). File 701 holds the single letter "z".
        test::writeFile(
            folder / ("f" + std::to_string(i) + ".txt"),
            std::string(static_cast<std::size_t>(i % 700), static_cast<char>('a' + i % 26)));
    }
    for (const std::string format : {"tar", "zip"}) {
        // Each format gets a new work folder, so the second run finds nothing left by the first.
        TempDir work;
        const auto run = runCommand({TAVRIN_CLI_PATH, "collect", "--case", "CASE-10K", "--item",
                                     "I", "--source", source.path().string(), "--workdir",
                                     work.path().string(), "--archive", format, "--again"});
        // Without a successful run there is no archive to look at, so the test stops here, while
        // the later checks are EXPECTs and each still reports.
        ASSERT_EQ(run.status, 0) << run.output.substr(0, 2000);
        const fs::path item = work / "TavData/Extractions/CASE-10K/I";
        const std::string archive = (item / ("CASE-10K_I." + format)).string();
        const auto check = runCommand({"python3", TAVRIN_SOURCE_DIR "/tests/cli/archive_oracle.py",
                                       archive, (item / "CASE-10K_I_Report.csv").string()});
        EXPECT_EQ(check.status, 0) << format << ": " << check.output;
        // unzip -tq tests every member's checksum; bsdtar -tf only has to list the archive.
        const auto reader = format == "zip" ? runCommand({"unzip", "-tq", archive})
                                            : runCommand({"bsdtar", "-tf", archive});
        EXPECT_EQ(reader.status, 0) << reader.output.substr(0, 2000);
    }
}

}  // namespace
}  // namespace tavrin
