// tavrin-cli verify on case folders changed by hand the way a tampered or damaged folder is:
// each change (made by case_hostile.py on a fresh copy of one genuine collection) must end in
// exit status 1 or 2 with a line naming what is wrong, never in a hang, a crash or "Verified".
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "engine/base/text_render.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using test::randomBytes;
using test::runCommand;
using test::TempDir;
using test::writeFile;

const std::string kCase = "2024-0815";
const std::string kItem = "HD2";
const std::string kJob = kCase + "_" + kItem;

fs::path itemFolder(const fs::path& work) {
    return work / "TavData" / "Extractions" / kCase / kItem;
}

// verify, ended after a minute whatever it does (timeout's status 124 then fails the test).
test::CommandResult verify(const fs::path& work, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"timeout",   "60",         TAVRIN_CLI_PATH, "verify",
                                     "--case",    kCase,        "--item",        kItem,
                                     "--workdir", work.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return runCommand(args);
}

bool hasLine(const std::string& output, const std::string& start, const std::string& part) {
    for (const std::string& line : test::splitLines(output)) {
        if (line.starts_with(start) && line.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// One genuine collection: a TAR run and a ZIP run into one item folder, with a package of images
// and PDF files.
class VerifyHostile : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        root_ = new TempDir();
        const fs::path source = root_->path() / "evidence";
        fs::create_directories(source / "pics");
        writeFile(source / "plain.txt", "plain text\n");
        writeFile(source / "pics" / "Beach.jpg", randomBytes(70000, 1));
        writeFile(source / "pics" / "Sunset.png", randomBytes(5000, 2));
        writeFile(source / "report.pdf", randomBytes(3000, 3));
        for (const char* format : {"tar", "zip"}) {
            const auto run = runCommand({TAVRIN_CLI_PATH, "collect", "--case", kCase, "--item",
                                         kItem, "--source", source.string(), "--workdir",
                                         (root_->path() / "work").string(), "--archive", format,
                                         "--vics", "--vics-types", "image,pdf", "--again"});
            ASSERT_EQ(run.status, 0) << run.output;
        }
    }
    static void TearDownTestSuite() { delete root_; }

    // A fresh copy of the collection with one hostile change made.
    static fs::path changed(const TempDir& into, const std::string& action) {
        fs::copy(root_->path() / "work", into.path() / "work", fs::copy_options::recursive);
        const fs::path work = into.path() / "work";
        const auto made = runCommand({"python3", TAVRIN_SOURCE_DIR "/tests/cli/case_hostile.py",
                                      action, itemFolder(work).string(), kJob, kItem});
        EXPECT_EQ(made.status, 0) << made.output;
        return work;
    }
    static TempDir* root_;
};
TempDir* VerifyHostile::root_ = nullptr;

struct Hostile {
    const char* action;
    int status;
    const char* start;  // the line that names the problem starts so
    const char* part;   // and holds this
};

TEST_F(VerifyHostile, EachHostileFolderIsNamedNeverPassed) {
    const std::vector<Hostile> cases = {
        // Files that are not what they claim to be: refused before a byte is read.
        {"package-fifo", 2, "Verify could not check the case: The package ", "not a regular file"},
        {"package-zero", 2, "Verify could not check the case: The package ", "symbolic link"},
        {"package-folder", 2, "Verify could not check the case: The package ",
         "not a regular file"},
        {"report-fifo", 2, "Verify could not check the case: The report ", "not a regular file"},
        {"kept-report-fifo", 2, "Verify could not check the case: The report ",
         "not a regular file"},
        {"tar-link-out", 2, "Verify could not check the case: The archive ", "symbolic link"},
        {"copies-link-out", 1, "copy missing: ", "on its way is a symbolic link"},
        {"package-padded", 1, "package malformed: ", "hold no text or number"},
        {"copy-planted", 1, "copy differs: ", "no run of this item wrote it"},
        {"copy-planted-named", 1, "copy differs: ", "not its name"},
        // Archives with bytes no member accounts for, or members that disagree or overlap.
        {"zip-append", 1, "archive damaged: ", "follow the end-of-central-directory record"},
        {"zip-prepend", 1, "archive damaged: ", "100 bytes before the member"},
        {"tar-append", 1, "archive damaged: ", "follow the end-of-archive blocks"},
        {"zip-local-method", 1, "member damaged: ", "compression method"},
        {"zip-local-crc", 1, "member damaged: ", "its local header gives CRC-32"},
        {"zip-local-size", 1, "member damaged: ", "bytes stored for"},
        {"zip-overlap", 1, "member damaged: ", "inside the bytes of the member before it"},
        {"pax-wrap", 1, "archive damaged: ", "malformed extended header"},
        // Completeness: every member, row and entry accounted for.
        // The earlier run's kept report still lists the file, so the seal is what names it.
        {"report-row-deleted", 1, "output changed: ", "_Report.csv"},
        {"tar-planted", 1, "member unlisted: ", "planted/evidence.jpg"},
        {"tar-forged-earlier", 1, "member unlisted: ", "replaced by a later member"},
        {"entry-deleted", 1, "entry missing: ", "the package covers its type"},
        {"types-deleted", 1, "package malformed: ", "record of its file types"},
        // The seal names an output changed after the run, even where nothing else can tell.
        {"seal-report-edited", 1, "output changed: ", "_Report.csv"},
        // The record says when it is not whole: a run that never sealed, a sealed output gone
        // or changed (the earlier run's kept report too), and a seal that names a planted file.
        {"seal-and-zip-deleted", 1, "record incomplete: ", "did not finish: its seal is missing"},
        {"run-unfinished", 1, "record incomplete: ", "the run of 2030-01-01T00:00:00+00:00"},
        {"kept-report-edited", 1, "output changed: ", "was changed after it was sealed"},
        {"kept-report-deleted", 1, "output changed: ", "seals it, but it is missing"},
        {"package-and-types-deleted", 1, "output changed: ", "_PackageTypes.txt"},
        {"seal-foreign", 1, "seal malformed: ", "notes.txt, which is not an output of this item"},
        {"report-row-repeated", 1, "report row: ", "repeats the row of line 2"},
        // The seal and the run record are required whole: emptied, cut short or gone, each
        // names what is missing.
        {"runs-emptied", 1, "record incomplete: ", "it records no run"},
        {"runs-cut", 1, "record incomplete: ", "it is shorter than the run record"},
        {"runs-deleted", 1, "record incomplete: ", "seals it, but it is missing"},
        {"seal-emptied", 1, "record incomplete: ", "it seals no output"},
        {"seal-line-deleted", 1,
         "record incomplete: ", "the seal is shorter than the run record says"},
        {"seal-runs-line-deleted", 1, "record incomplete: ", "it does not seal the run record"},
        {"unsealed", 1, "record incomplete: ", "not sealed: the record cannot prove"},
    };
    for (const Hostile& h : cases) {
        SCOPED_TRACE(h.action);
        TempDir scratch;
        const fs::path work = changed(scratch, h.action);
        const auto run = verify(work);
        EXPECT_EQ(run.status, h.status) << run.output.substr(0, 4000);
        EXPECT_TRUE(hasLine(run.output, h.start, h.part)) << run.output.substr(0, 4000);
        EXPECT_EQ(run.output.find("Verified"), std::string::npos);
    }
}

TEST_F(VerifyHostile, GenuineFolderStillVerifiesWithItsSeal) {
    for (const char* action : {"none", "seal-genuine"}) {
        SCOPED_TRACE(action);
        TempDir scratch;
        const fs::path work = changed(scratch, action);
        const auto run = verify(work);
        EXPECT_EQ(run.status, 0) << run.output;
        const auto lines = test::splitLines(run.output);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "Verified: everything checked agrees with the report");
        // The run's own seal, or one made again by hand over the same outputs.
        EXPECT_TRUE(hasLine(run.output, "Seal: 8 outputs agree", "_Seal.sha256")) << run.output;
        EXPECT_TRUE(hasLine(run.output, "Run record: 2 runs sealed", "_Runs.txt")) << run.output;
    }
}

// A folder with neither seal nor run record, as older versions left them or as one whose record
// was taken away: everything is still checked, and it ends unproven, never "Verified".
TEST_F(VerifyHostile, AFolderWithoutItsRecordIsCheckedAndEndsNotSealed) {
    for (const char* action : {"unsealed", "unsealed-copy-changed"}) {
        SCOPED_TRACE(action);
        TempDir scratch;
        const fs::path work = changed(scratch, action);
        const auto run = verify(work);
        EXPECT_EQ(run.status, 1) << run.output;
        const auto lines = test::splitLines(run.output);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "record incomplete: " + quotedPath(itemFolder(work).string()) +
                                    ": not sealed: the record cannot prove that it is complete");
        EXPECT_TRUE(hasLine(run.output, "Seal: none", "")) << run.output;
        EXPECT_TRUE(hasLine(run.output, "Run record: none", "")) << run.output;
        EXPECT_TRUE(hasLine(run.output, "ZIP archive: ", "rows found with their content"));
        EXPECT_EQ(hasLine(run.output, "copy differs: ", ""),
                  std::string(action) == "unsealed-copy-changed")
            << run.output;
        EXPECT_EQ(run.output.find("Verified"), std::string::npos);
    }
}

// A ZIP whose million directory entries all point at one local header: a million problems, kept
// to a thousand in full and counted beyond, in one JSON document, in bounded memory.
TEST_F(VerifyHostile, MillionProblemsStayBounded) {
    TempDir scratch;
    const fs::path work = changed(scratch, "zip-million");
    const auto check = test::runPython(
        "import json, os, resource, subprocess, sys\n"
        "env = dict(os.environ, ASAN_OPTIONS='quarantine_size_mb=1:detect_leaks=0')\n"
        "out = subprocess.run(sys.argv[1:], stdout=subprocess.PIPE, env=env).stdout\n"
        "peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss // 1024\n"
        "d = json.loads(out)\n"
        "assert d['status'] == 1, d\n"
        "assert d['problems_total'] > 1000000, d['problems_total']\n"
        "assert len(d['problems']) == 1000, len(d['problems'])\n"
        "assert d['problems_not_listed'] == d['problems_total'] - 1000\n"
        "assert d['problem_counts']['member-damaged'] == 999999, d['problem_counts']\n"
        "assert peak < 200, 'peak memory %d MiB' % peak\n",
        {TAVRIN_CLI_PATH, "verify", "--case", kCase, "--item", kItem, "--workdir", work.string(),
         "--json"});
    EXPECT_EQ(check.status, 0) << check.output;
}

}  // namespace
}  // namespace tavrin
