// tavrin-cli collect with its case folder on a small filesystem that fills up: the run stops at
// once with one message naming what could not be written and the system's reason, blames no
// evidence file, exits with 1, and leaves an archive that every reader accepts with a member
// for every report row. Needs root to mount the small filesystem (tmpfs); skipped otherwise.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "support/test_support.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

class SmallFilesystem {
  public:
    explicit SmallFilesystem(const fs::path& at, const std::string& size = "6m") : at_(at) {
        fs::create_directories(at);
        mounted_ =
            test::runCommand({"mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", at.string()})
                .status == 0;
    }
    ~SmallFilesystem() {
        if (mounted_) {
            test::runCommand({"umount", at_.string()});
        }
    }
    bool mounted() const { return mounted_; }
    bool grow() const {
        return test::runCommand({"mount", "-o", "remount,size=64m", at_.string()}).status == 0;
    }

  private:
    fs::path at_;
    bool mounted_ = false;
};

TEST(FullDisk, AFullCaseFolderStopsTheRunWithoutBlamingTheEvidence) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a small filesystem needs root; the test runs as root in CI";
    }
    test::TempDir dir;
    fs::create_directories(dir / "src");
    std::mt19937 random(20261215);
    for (int i = 0; i < 40; ++i) {
        std::string content(400 * 1024, '\0');
        for (char& c : content) {
            c = static_cast<char>(random());  // incompressible, so ZIP fills the disk as TAR does
        }
        test::writeFile(dir / "src" / ("evidence" + std::to_string(i) + ".bin"), content);
    }
    for (const char* format : {"tar", "zip"}) {
        SCOPED_TRACE(format);
        const fs::path work = dir / (std::string("work-") + format);
        SmallFilesystem small(work);
        if (!small.mounted()) {
            GTEST_SKIP() << "this machine cannot mount a tmpfs";
        }
        const test::CommandResult run =
            test::runCommand({TAVRIN_CLI_PATH, "collect", "--case", "DISK-0001", "--item", "A",
                              "--source", (dir / "src").string(), "--workdir", work.string(),
                              "--archive", format, "--threads", "2", "--again"});
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("Output Failure: "), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("No space left on device"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("Read Failed"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("could not be read"), std::string::npos) << run.output;
        const fs::path item = work / "TavData/Extractions/DISK-0001/A";
        const test::CommandResult oracle =
            test::runPython(R"(
import csv, hashlib, io, sys, tarfile, zipfile
archive, report = sys.argv[1:3]
text = open(report, 'rb').read()
text = text[:text.rfind(b'\n') + 1]
rows = list(csv.reader(io.StringIO(text.decode(), newline='')))[1:]
if archive.endswith('.zip'):
    z = zipfile.ZipFile(archive)
    assert z.testzip() is None
    got = {i.filename: hashlib.md5(z.read(i)).hexdigest().upper() for i in z.infolist()}
else:
    t = tarfile.open(archive)
    got = {m.name: hashlib.md5(t.extractfile(m).read()).hexdigest().upper() for m in t.getmembers()}
assert len(rows) > 0, 'nothing was collected before the disk filled'
for row in rows:
    name = row[0].lstrip('/')
    assert got.get(name) == row[6], (name, row[6], got.get(name))
print(len(rows), len(got))
)",
                            {(item / ("DISK-0001_A." + std::string(format))).string(),
                             (item / "DISK-0001_A_Report.csv").string()});
        EXPECT_EQ(oracle.status, 0) << oracle.output;
        // The acquisition record, rewritten in the room the run's first record kept, says so.
        const std::string record = test::readFile(item / "DISK-0001_A_Acquisition.html");
        EXPECT_NE(record.find("<th>How it ended</th><td>Failed: "), std::string::npos) << record;
        EXPECT_NE(record.find("No space left on device"), std::string::npos);
        EXPECT_NE(record.find("<b>not sealed</b>"), std::string::npos);
        // The words match the state: the outputs are whole (no bytes after a TAR's end blocks,
        // a ZIP with its directory), and only the unsealed run keeps the item from verifying.
        EXPECT_NE(run.output.find("every output was closed whole and agrees with it"),
                  std::string::npos)
            << run.output;
        const std::vector<std::string> verify = {TAVRIN_CLI_PATH, "verify",      "--case",
                                                 "DISK-0001",     "--item",      "A",
                                                 "--workdir",     work.string(), "--quiet"};
        const test::CommandResult after = test::runCommand(verify);
        EXPECT_EQ(after.status, 1) << after.output;
        EXPECT_TRUE(after.output.starts_with("Verify found 1 problem (record incomplete: 1)"))
            << after.output;
        // With room again, a run with --again makes the item whole.
        ASSERT_TRUE(small.grow());
        std::vector<std::string> again = {
            TAVRIN_CLI_PATH, "collect",     "--case",    "DISK-0001",
            "--item",        "A",           "--source",  (dir / "src").string(),
            "--workdir",     work.string(), "--archive", format,
            "--again"};
        EXPECT_EQ(test::runCommand(again).status, 0);
        const test::CommandResult whole = test::runCommand(verify);
        EXPECT_EQ(whole.status, 0) << whole.output;
    }
}

// Many small files fill the disk with rows and directory entries rather than content. A report
// alone, whose rows wait in memory for up to a second, ends after its last whole row (never a
// torn one); a ZIP whose directory no longer fits is cut back to the members whose directory
// does, and ends whole. Either way only the unfinished run keeps the item from verifying (with
// the rows of cut members named), and a later run with --again makes the item whole.
TEST(FullDisk, ManySmallFilesLeaveWholeOutputsAndAnItemAnotherRunCompletes) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a small filesystem needs root; the test runs as root in CI";
    }
    test::TempDir dir;
    fs::create_directories(dir / "src");
    for (int i = 0; i < 3000; ++i) {
        test::writeFile(dir / "src" / ("file-" + std::to_string(i) + std::string(60, 'x')),
                        std::to_string(i));
    }
    struct Case {
        const char* item;
        const char* size;
        std::vector<std::string> extra;
    };
    for (const Case& c : {Case{"REPORT", "128k", {}}, Case{"ZIP", "400k", {"--archive", "zip"}}}) {
        SCOPED_TRACE(c.item);
        const fs::path work = dir / c.item;
        SmallFilesystem small(work, c.size);
        if (!small.mounted()) {
            GTEST_SKIP() << "this machine cannot mount a tmpfs";
        }
        std::vector<std::string> collect = {
            TAVRIN_CLI_PATH, "collect",     "--case",   "DISK-0002",
            "--item",        c.item,        "--source", (dir / "src").string(),
            "--workdir",     work.string(), "--again",  "--quiet"};
        collect.insert(collect.end(), c.extra.begin(), c.extra.end());
        const std::vector<std::string> verify = {TAVRIN_CLI_PATH, "verify",      "--case",
                                                 "DISK-0002",     "--item",      c.item,
                                                 "--workdir",     work.string(), "--quiet"};
        const test::CommandResult run = test::runCommand(collect);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("No space left on device"), std::string::npos) << run.output;
        const fs::path item = work / "TavData/Extractions/DISK-0002" / c.item;
        const std::string report =
            test::readFile(item / ("DISK-0002_" + std::string(c.item) + "_Report.csv"));
        EXPECT_TRUE(report.ends_with("\r\n")) << report.substr(report.size() - 200);
        const test::CommandResult after = test::runCommand(verify);
        EXPECT_EQ(after.output.find("report row: "), std::string::npos) << after.output;
        EXPECT_EQ(after.output.find("archive damaged: "), std::string::npos) << after.output;
        EXPECT_NE(after.output.find("record incomplete: 1"), std::string::npos) << after.output;
        if (!c.extra.empty()) {
            const test::CommandResult zip = test::runPython(
                "import sys, zipfile\nassert zipfile.ZipFile(sys.argv[1]).testzip() is None\n",
                {(item / "DISK-0002_ZIP.zip").string()});
            EXPECT_EQ(zip.status, 0) << zip.output;
            if (after.output.find("member missing: ") != std::string::npos) {
                EXPECT_NE(run.output.find("were cut from it to end it whole"), std::string::npos)
                    << run.output;
            }
        }
        ASSERT_TRUE(small.grow());
        EXPECT_EQ(test::runCommand(collect).status, 0);
        const test::CommandResult whole = test::runCommand(verify);
        EXPECT_EQ(whole.status, 0) << whole.output;
    }
}

}  // namespace
}  // namespace tavrin
