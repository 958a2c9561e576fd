// tavrin-cli verify on real collections made by collect, undamaged and then damaged one way at a
// time; python's tarfile, zipfile and json do the damage and read the JSON result.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <random>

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
// Stem of the item's output names, "2024-0815_HD2": the tests open kJob + "_Report.csv" and kJob +
// ".tar". The package is the exception, named by the item alone (kItem + ".json").
const std::string kJob = kCase + "_" + kItem;

// Writes eight files, and the counts the tests expect come from here: 8 rows and members, and 4
// package entries, since two .jpg, one .png and one .pdf match the types "image,pdf". Adding or
// removing a file changes those numbers.
void buildSource(const fs::path& root) {
    fs::create_directories(root / "pics" / "2024");
    fs::create_directories(root / "docs");
    writeFile(root / "plain.txt", "plain text\n");
    writeFile(root / "empty.txt", "");
    writeFile(root / "pics" / "2024" / "Beach.jpg", randomBytes(70000, 1));
    writeFile(root / "pics" / "Sunset.png", randomBytes(5000, 2));
    // A quotation mark and a comma in one name: both have a meaning in CSV, so the report row
    // agrees only if the field is quoted when written and unquoted when read.
    writeFile(root / "docs" / "quote\"d, name.pdf", randomBytes(3000, 3));
    // The bytes FF and FE never occur in valid UTF-8, so this name checks that a file whose name
    // is not text can still be matched between report, archives and package.
    writeFile(root / "docs" / "bad\xff\xfe.jpg", randomBytes(2000, 4));
    // A line feed inside a name: a reader that took each line of the report for one row could
    // split this row in two.
    writeFile(root / "docs" / "new\nline.txt", "two\nlines");
    writeFile(root / "Large.bin", randomBytes(3 << 20, 5));
}

// Passes --again on every call, the first included, because the tests collect several times into
// the same case and item. The extra arguments go last and choose the archive format and the
// package.
test::CommandResult collect(const fs::path& work, const fs::path& source,
                            std::vector<std::string> extra) {
    std::vector<std::string> args = {TAVRIN_CLI_PATH, "collect",     "--case",   kCase,
                                     "--item",        kItem,         "--source", source.string(),
                                     "--workdir",     work.string(), "--again"};
    args.insert(args.end(), extra.begin(), extra.end());
    return runCommand(args);
}

// The status is that of the program itself: the tests expect 0 when everything agrees, 1 when
// problems were found and 2 when the check could not be made.
test::CommandResult verify(const fs::path& work, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {TAVRIN_CLI_PATH, "verify", "--case",    kCase,
                                     "--item",        kItem,    "--workdir", work.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return runCommand(args);
}

fs::path itemFolder(const fs::path& work) {
    return work / "TavData" / "Extractions" / kCase / kItem;
}

// Both parts must be on the same line, with start at its very beginning, so a file name in one
// problem cannot vouch for the kind of another. An empty part matches any line that begins with
// start, since find("") gives 0.
bool hasLine(const std::string& output, const std::string& start, const std::string& part) {
    for (const std::string& line : test::splitLines(output)) {
        if (line.starts_with(start) && line.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// One collection with a TAR archive, a ZIP archive and a package, made once.
class VerifyCli : public ::testing::Test {
  protected:
    // Runs collect twice into one item folder, first for the TAR archive and then for the ZIP
    // archive. The second run is what gives the kept earlier report and the two sealed runs that
    // the first test expects.
    static void SetUpTestSuite() {
        root_ = new TempDir();
        buildSource(root_->path() / "evidence");
        const fs::path work = root_->path() / "work";
        const std::vector<std::string> vics = {"--vics", "--vics-types", "image,pdf"};
        // Each run starts from its own copy of the package options, so "--archive tar" does not
        // carry over into the second run.
        auto args = vics;
        args.insert(args.end(), {"--archive", "tar"});
        ASSERT_EQ(collect(work, root_->path() / "evidence", args).status, 0);
        args = vics;
        args.insert(args.end(), {"--archive", "zip"});
        ASSERT_EQ(collect(work, root_->path() / "evidence", args).status, 0);
    }
    static void TearDownTestSuite() { delete root_; }

    // A fresh copy of the collection to damage.
    fs::path copyOfCollection(const TempDir& into) {
        // Without the recursive option fs::copy would take only the files directly inside "work"
        // and leave out the folders below it, where the whole collection lies.
        fs::copy(root_->path() / "work", into.path() / "work", fs::copy_options::recursive);
        return into.path() / "work";
    }
    // Shared by all tests of the suite, so nothing may write below it: tests that do damage work
    // on copyOfCollection, and only the undamaged test runs verify on the original.
    static TempDir* root_;
};
TempDir* VerifyCli::root_ = nullptr;

// Pins the order of the summary lines as well as their figures, because each line is looked up by
// its index. A line added to the output in between moves all those after it.
TEST_F(VerifyCli, UndamagedCollectionAgreesEverywhere) {
    const fs::path work = root_->path() / "work";
    const auto run = verify(work, {"--source", (root_->path() / "evidence").string()});
    EXPECT_EQ(run.status, 0) << run.output;
    const auto lines = test::splitLines(run.output);
    // Stops the test before lines[9] is read from a shorter list, which would be undefined
    // behaviour rather than a failed check.
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[0], "Verified: everything checked agrees with the report");
    EXPECT_TRUE(lines[1].starts_with("Report: 8 rows")) << lines[1];
    // The second run into the item kept the first run's report beside its own.
    EXPECT_TRUE(lines[2].starts_with("Kept earlier reports: 1")) << lines[2];
    EXPECT_TRUE(lines[3].starts_with("TAR archive: 8 members read, 8 rows found")) << lines[3];
    EXPECT_TRUE(lines[4].starts_with("ZIP archive: 8 members read, 8 rows found")) << lines[4];
    EXPECT_TRUE(lines[5].starts_with("VICS package: 4 entries, 4 copies checked")) << lines[5];
    // The seal covers the kept report, the types record and the list of what was not collected
    // too, and both runs are sealed.
    EXPECT_TRUE(lines[6].starts_with("Seal: 8 outputs agree with their SHA-256")) << lines[6];
    EXPECT_TRUE(lines[7].starts_with("Run record: 2 runs sealed")) << lines[7];
    // The acquisition record lists every other sealed output with the seal's digest.
    EXPECT_TRUE(lines[8].starts_with("Acquisition record: 8 outputs agree with the seal"))
        << lines[8];
    EXPECT_TRUE(lines[9].starts_with("Source: 8 files read again")) << lines[9];

    // The JSON form says the same, read by python's json.
    const auto json = verify(work, {"--json"});
    // This run is made without --source, unlike the one above, which is why the script below
    // expects d['source'] to be None.
    EXPECT_EQ(json.status, 0);
    // A failed assert ends python with a status other than 0, so check.status carries the result
    // of all the checks in the script.
    const auto check = test::runPython(
        "import json,sys\n"
        "d=json.loads(sys.argv[1])\n"
        "assert d['status']==0 and d['rows']==8, d\n"
        "assert d['tar']['rows_checked']==8 and d['zip']['rows_checked']==8, d\n"
        "assert d['package']['copies_checked']==4 and d['problems']==[], d\n"
        "assert d['source'] is None\n",
        {json.output});
    EXPECT_EQ(check.status, 0) << check.output << json.output;
}

// One way to damage the collection and the problem it must give. The action and namePart go to
// case_damage.py to make the damage, and namePart is then looked for in the problem line.
struct Damage {
    const char* action;
    const char* namePart;
    const char* kind;  // the problem line's start
};

TEST_F(VerifyCli, EachDamageIsFoundAndNamed) {
    // The kind expected depends on the format: tar-flip gives "member differs", zip-flip "member
    // damaged". A TAR header's checksum covers only the header, while ZIP stores a CRC-32 of each
    // member's content. The part "quote" stops before the quotation mark in the name, so the match
    // does not depend on how the mark is printed.
    const std::vector<Damage> damages = {
        {"tar-flip", "Beach.jpg", "member differs: "},
        {"tar-flip", "Large.bin", "member differs: "},
        {"tar-remove", "Sunset.png", "member missing: "},
        {"zip-flip", "Large.bin", "member damaged: "},
        {"zip-remove", "plain.txt", "member missing: "},
        {"copy-delete", "Beach.jpg", "copy missing: "},
        {"copy-change", "quote", "copy differs: "},
        {"entry-size", "Sunset.png", "entry differs: "},
        {"report-tear", "", "report row: "},
    };
    // Every damage gets a fresh copy, so a problem found can only come from the one action made in
    // that round.
    for (const Damage& d : damages) {
        SCOPED_TRACE(std::string(d.action) + " " + d.namePart);
        TempDir scratch;
        const fs::path work = copyOfCollection(scratch);
        const auto damaged = runCommand({"python3", TAVRIN_SOURCE_DIR "/tests/cli/case_damage.py",
                                         d.action, itemFolder(work).string(), kJob, d.namePart});
        // If the script could not make its damage, the copy may be unchanged and the checks on
        // verify below would mean nothing, so the test ends here.
        ASSERT_EQ(damaged.status, 0) << damaged.output;
        const auto run = verify(work);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(hasLine(run.output, d.kind, d.namePart)) << run.output;
        // The headline comes before the problem lines, so the output as a whole must begin with
        // it.
        EXPECT_TRUE(run.output.starts_with("Verify found ")) << run.output;
    }
}

// Goes through four cases on one copy, and their order matters: the source check needs the report
// still intact, so the report is overwritten only after it and removed last.
TEST_F(VerifyCli, CouldNotCheckIsExitStatusTwo) {
    TempDir scratch;
    const fs::path work = copyOfCollection(scratch);
    // No such item folder.
    auto run = runCommand(
        {TAVRIN_CLI_PATH, "verify", "--case", kCase, "--item", "NOPE", "--workdir", work.string()});
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("does not exist"), std::string::npos) << run.output;
    // A source folder that is not the one collected.
    run = verify(work, {"--source", scratch.path().string()});
    // The folder given does exist, so it is the mismatch with the folder collected that must end
    // in status 2, not a list of missing and new files with status 1.
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("Give --source exactly as collect was given it"), std::string::npos);
    // A report that is not a report.
    writeFile(itemFolder(work) / (kJob + "_Report.csv"), "\"Name\",\"Hash\"\r\n");
    // With --json a check that could not be made must still print a JSON document, holding the
    // status and an 'error' that speaks of the header.
    run = verify(work, {"--json"});
    EXPECT_EQ(run.status, 2) << run.output;
    const auto check = test::runPython(
        "import json,sys\nd=json.loads(sys.argv[1])\nassert d['status']==2 and 'header' in "
        "d['error'], d\n",
        {run.output});
    EXPECT_EQ(check.status, 0) << check.output;
    fs::remove(itemFolder(work) / (kJob + "_Report.csv"));
    run = verify(work);
    EXPECT_EQ(run.status, 2) << run.output;
}

TEST(VerifyCliRuns, TwoRunsIntoOneArchiveAgreeAndEarlierMembersAreCounted) {
    TempDir scratch;
    const fs::path source = scratch.path() / "src";
    fs::create_directories(source);
    for (int i = 0; i < 10; ++i) {
        writeFile(source / ("f" + std::to_string(i) + ".txt"), randomBytes(100 + i, i));
    }
    const fs::path work = scratch.path() / "work";
    // The first pair of runs puts ten members, f0.txt to f9.txt, into each archive. The second
    // pair further down continues the same two archives.
    for (const char* format : {"tar", "zip"}) {
        ASSERT_EQ(collect(work, source, {"--archive", format}).status, 0);
    }
    // The first run's report is kept beside the next one under the time of its last write.
    fs::copy_file(itemFolder(work) / (kJob + "_Report.csv"),
                  itemFolder(work) / (kJob + "_Report.20240101T000000Z.csv"),
                  fs::copy_options::overwrite_existing);
    // The second run changed a file and removed another: the archive's later member counts.
    writeFile(source / "f3.txt", "changed between the runs");
    // Leaves nine files in the source, while f7.txt stays in both archives as a member that only
    // the earlier runs reported.
    fs::remove(source / "f7.txt");
    for (const char* format : {"tar", "zip"}) {
        ASSERT_EQ(collect(work, source, {"--archive", format}).status, 0);
    }
    // The status must be 0: a member replaced or left over from an earlier run is counted and,
    // with --all, named as an "earlier member", but it is not a problem.
    const auto run = verify(work, {"--all"});
    EXPECT_EQ(run.status, 0) << run.output;
    // 19 members are the 10 of the first run and the 9 of the second. The 9 rows match the later
    // members, the 9 earlier ones of the same names are superseded, and the one left is f7.txt.
    EXPECT_TRUE(hasLine(run.output, "TAR archive: 19 members read, 9 rows found", "9 earlier"))
        << run.output;
    EXPECT_TRUE(hasLine(run.output, "ZIP archive: 19 members read, 9 rows found", "1 members of"))
        << run.output;
    EXPECT_TRUE(hasLine(run.output, "earlier member: ", "f7.txt")) << run.output;
}

// Two runs into one item (each archive continued, the first report kept), then the report as
// the second run wrote it, with its rows reversed by hand, and reversed with a tampered member:
// the order the rows arrive in changes nothing but the seal of the edited report.
TEST(VerifyCliRuns, ReportRowsOutOfOrderGiveTheResultOfRowsInOrder) {
    TempDir scratch;
    const fs::path source = scratch.path() / "src";
    // The folder is i % 4, so f3.txt lies in d3, f5.txt in d1 and f10.txt in d2. The paths written
    // out further down and in the script depend on this.
    for (int i = 0; i < 40; ++i) {
        const fs::path folder = source / ("d" + std::to_string(i % 4));
        fs::create_directories(folder);
        writeFile(folder / ("f" + std::to_string(i) + ".txt"), randomBytes(20 + i, i));
    }
    const fs::path work = scratch.path() / "work";
    for (const char* format : {"tar", "zip"}) {
        ASSERT_EQ(collect(work, source, {"--archive", format}).status, 0);
    }
    const fs::path item = itemFolder(work);
    fs::copy_file(item / (kJob + "_Report.csv"), item / (kJob + "_Report.20240101T000000Z.csv"),
                  fs::copy_options::overwrite_existing);
    writeFile(source / "d3" / "f3.txt", "changed between the runs");
    fs::remove(source / "d1" / "f5.txt");
    for (const char* format : {"tar", "zip"}) {
        ASSERT_EQ(collect(work, source, {"--archive", format}).status, 0);
    }
    // Read after the last collect, so that each case below can start from the same report and
    // archive. The ZIP archive needs no such copy because the script never changes it.
    const std::string original = test::readFile(item / (kJob + "_Report.csv"));
    const std::string tar = test::readFile(item / (kJob + ".tar"));
    // Reverses the report's rows (after its header), or flips a content byte of the last
    // member of d2/f10.txt in the TAR archive; prints the result of verify without the seal's
    // findings, which name the edited report.
    const std::string script = R"(
import json, subprocess, sys, tarfile
item, job, edit = sys.argv[1], sys.argv[2], sys.argv[3]
if 'reverse' in edit:
    path = f'{item}/{job}_Report.csv'
    lines = open(path, 'rb').read().split(b'\r\n')[:-1]
    open(path, 'wb').write(b'\r\n'.join(lines[:1] + lines[:0:-1]) + b'\r\n')
if 'tamper' in edit:
    path = f'{item}/{job}.tar'
    with tarfile.open(path) as t:
        at = [m for m in t.getmembers() if m.name.endswith('d2/f10.txt')][-1].offset_data
    with open(path, 'r+b') as f:
        f.seek(at)
        b = f.read(1)
        f.seek(at)
        f.write(bytes([b[0] ^ 1]))
r = json.loads(subprocess.run(sys.argv[4:], capture_output=True).stdout)
r['problem_counts'].pop('output-changed', None)
print(json.dumps({k: r[k] for k in ('rows', 'kept_reports', 'tar', 'zip', 'problem_counts')}))
print('\n'.join(p['kind'] + ' ' + p['file'] + ' ' + p['detail'] for p in r['problems']
                if p['kind'] != 'output-changed'))
)";
    // The edit is searched for the words "reverse" and "tamper" by the script, so one string can
    // ask for both. sameAsInOrder says whether the output must equal that of the unedited report.
    struct Case {
        const char* edit;
        bool sameAsInOrder;
    };
    std::string inOrder;
    // "none" has to come first: its output becomes inOrder, which the later cases are compared
    // with.
    for (const Case c :
         {Case{"none", true}, Case{"reverse", true}, Case{"reverse tamper", false}}) {
        SCOPED_TRACE(c.edit);
        // Undoes what the round before did, since the script edits both files in place.
        writeFile(item / (kJob + "_Report.csv"), original);
        writeFile(item / (kJob + ".tar"), tar);
        // To reverse the rows the script splits at CRLF, drops the empty piece after the last one
        // and keeps the header in front: h, r1, r2, r3 becomes h, r3, r2, r1. To tamper it flips
        // the lowest bit of one byte in the last member of that name, because the earlier one is
        // superseded and would not be compared with the current row.
        const auto run = test::runPython(
            script, {item.string(), kJob, c.edit, TAVRIN_CLI_PATH, "verify", "--case", kCase,
                     "--item", kItem, "--workdir", work.string(), "--json", "--all"});
        // This is the status of the script, not of verify: subprocess.run does not raise on a
        // non-zero exit, so the script ends with 0 even when verify reports problems.
        ASSERT_EQ(run.status, 0) << run.output;
        if (inOrder.empty()) {
            inOrder = run.output;
            // 40 files were collected first and f5.txt was then removed, so 39 members have a
            // later one of the same name and 1 has none.
            EXPECT_TRUE(inOrder.find("\"superseded\": 39,") != std::string::npos) << inOrder;
            EXPECT_TRUE(inOrder.find("\"earlier_members\": 1,") != std::string::npos) << inOrder;
            EXPECT_TRUE(inOrder.find("\"problem_counts\": {}") != std::string::npos) << inOrder;
        }
        if (c.sameAsInOrder) {
            EXPECT_EQ(run.output, inOrder);
        } else {
            EXPECT_TRUE(run.output.find("\"problem_counts\": {\"member-differs\": 1}") !=
                        std::string::npos)
                << run.output;
            // The script prints the kind as the JSON has it, with a hyphen, and not as the text
            // output does ("member differs: ").
            EXPECT_TRUE(hasLine(run.output, "member-differs ", "d2/f10.txt")) << run.output;
        }
    }
}

// utimes sets both times at once, so the modification time is read first and written back, in
// whole seconds with its fraction dropped. A failed ASSERT here leaves only this function and the
// calling test goes on.
void setAccessTime(const fs::path& file, long long atime) {
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    const timeval times[2] = {{static_cast<time_t>(atime), 0}, {st.st_mtim.tv_sec, 0}};
    ASSERT_EQ(utimes(file.c_str(), times), 0);
}

// Each case collects a small source, makes one change to it and runs verify with --source. Access
// times are set to a known value before each run and looked at after it, to show that neither
// program leaves a trace in the evidence.
TEST(VerifyCliSource, SourceChangesAreFoundAndAccessTimesStay) {
    struct Case {
        const char* change;
        const char* kind;
        const char* name;
    };
    const std::vector<Case> cases = {{"change", "source changed: ", "b.txt"},
                                     {"touch", "source changed: ", "b.txt"},
                                     {"remove", "source missing: ", "b.txt"},
                                     {"add", "source new: ", "added.txt"},
                                     {"none", "", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        TempDir scratch;
        const fs::path source = scratch.path() / "src";
        fs::create_directories(source / "sub");
        writeFile(source / "a.txt", "alpha");
        writeFile(source / "sub" / "b.txt", "bravo");
        const fs::path work = scratch.path() / "work";
        // Listing a folder leaves its access time as it was, as reading a file does: for the
        // collection and for the audit.
        const auto foldersKeptTheirAccessTime = [&](const char* who) {
            // Sets the time again after looking at it, so that a failure after collect is not
            // reported a second time after verify.
            for (const fs::path& folder : {source, source / "sub"}) {
                struct stat st {};
                ASSERT_EQ(stat(folder.c_str(), &st), 0);
                EXPECT_EQ(st.st_atim.tv_sec, 1200000000) << who << " changed " << folder;
                setAccessTime(folder, 1200000000);
            }
        };
        // 1200000000 lies in January 2008, before the folders' modification time. Even a file
        // system mounted with relatime, which skips most updates, would therefore move it on an
        // ordinary read.
        setAccessTime(source, 1200000000);
        setAccessTime(source / "sub", 1200000000);
        ASSERT_EQ(collect(work, source, {}).status, 0);
        foldersKeptTheirAccessTime("collect");
        const std::string change = c.change;
        if (change == "change") {
            writeFile(source / "sub" / "b.txt", "BRAVO");  // same size, other digest
        } else if (change == "touch") {
            // Changes only the times and leaves the content alone, so the modification time by
            // itself must be enough for "source changed".
            const timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
            ASSERT_EQ(utimes((source / "sub" / "b.txt").c_str(), times), 0);
        } else if (change == "remove") {
            fs::remove(source / "sub" / "b.txt");
        } else if (change == "add") {
            writeFile(source / "sub" / "added.txt", "new");
        }
        // Collecting, rewriting or touching the file may have moved its access time, so it is set
        // once more just before verify. In the "remove" case there is no file left to set.
        if (fs::exists(source / "sub" / "b.txt")) {
            setAccessTime(source / "sub" / "b.txt", 1200000000);
        }
        setAccessTime(source / "sub", 1200000000);
        const auto run = verify(work, {"--source", source.string()});
        foldersKeptTheirAccessTime("verify");
        if (change == "none") {
            EXPECT_EQ(run.status, 0) << run.output;
        } else {
            EXPECT_EQ(run.status, 1) << run.output;
            EXPECT_TRUE(hasLine(run.output, c.kind, c.name)) << run.output;
        }
        // verify has had to read this file to compare its digest, so its access time is the one
        // most likely to have moved.
        if (fs::exists(source / "sub" / "b.txt")) {
            struct stat st {};
            ASSERT_EQ(stat((source / "sub" / "b.txt").c_str(), &st), 0);
            EXPECT_EQ(st.st_atim.tv_sec, 1200000000) << "verify changed an access time";
        }
    }
}

TEST(VerifyCliHostile, HostileCaseFilesGiveProblemsNotCrashes) {
    TempDir scratch;
    const fs::path source = scratch.path() / "src";
    fs::create_directories(source);
    writeFile(source / "a.jpg", randomBytes(4000, 9));
    const fs::path work = scratch.path() / "work";
    ASSERT_EQ(collect(work, source, {"--archive", "tar", "--vics"}).status, 0);
    const fs::path item = itemFolder(work);
    // A report row with a field of two megabytes, and a package nested thousands deep.
    {
        std::string report = test::readFile(item / (kJob + "_Report.csv"));
        // Nine quoted fields and a CRLF, so the row has a regular form and only the 2097152
        // characters of its first field are out of bounds. The header stays intact, which is why
        // status 1 is expected here and not the 2 of a report that cannot be read.
        report += "\"" + std::string(2 << 20, 'x') + "\",\"x\",\"1\",\"\",\"\",\"\",\"" +
                  std::string(32, 'A') + "\",\"0\",\"\"\r\n";
        writeFile(item / (kJob + "_Report.csv"), report);
        // The 100000 brackets are balanced, so this is well-formed JSON and the depth alone must
        // be refused. A parser that calls itself for each level could run out of stack on it.
        writeFile(item / (kItem + ".json"), std::string(100000, '[') + std::string(100000, ']'));
    }
    const auto run = verify(work);
    EXPECT_EQ(run.status, 1) << run.output.substr(0, 2000);
    // Both problems are expected from the same run, so a bad report row must not keep the package
    // from being checked. The output is cut to 2000 characters to keep a failure message readable.
    EXPECT_TRUE(hasLine(run.output, "report row: ", "longer than")) << run.output.substr(0, 2000);
    EXPECT_TRUE(hasLine(run.output, "package malformed: ", "nested deeper"))
        << run.output.substr(0, 2000);
    // A tar whose only member declares far more bytes than the file holds.
    std::string tar = test::readFile(item / (kJob + ".tar"));
    // The 4000 bytes of a.jpg follow at least one header block of 512 bytes, so 2048 bytes leave
    // at most 1536 of them.
    writeFile(item / (kJob + ".tar"), tar.substr(0, 2048));
    const auto cut = verify(work);
    EXPECT_EQ(cut.status, 1);
    // The report and package spoiled above are still in place and give status 1 by themselves, so
    // it is this line that shows the cut archive was noticed.
    EXPECT_TRUE(hasLine(cut.output, "archive damaged: ", "cut short"))
        << cut.output.substr(0, 2000);
}

}  // namespace
}  // namespace tavrin
