// tavrin-cli collect over a tree that holds every awkward kind of entry, checked against
// python's os.walk, os.stat and hashlib, under several time zones.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "support/test_support.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using test::runCommand;
using test::TempDir;
using test::writeFile;

// Sets the access time one day (86400 s) before the modification time, so the two cannot be
// mistaken for each other. Only the modification time gets the fraction. A failing ASSERT leaves
// just this function, and the caller goes on with the next file.
void setTimes(const fs::path& file, long long mtime, long usec) {
    const timeval times[2] = {{static_cast<time_t>(mtime - 86400), 0},
                              {static_cast<time_t>(mtime), usec}};
    ASSERT_EQ(utimes(file.c_str(), times), 0);
}

// About a thousand files: awkward names, empty and larger files, links, a pipe, nested folders.
void buildTree(const fs::path& root) {
    // The fixed seed gives the same sizes and contents in every run, as the standard fixes the
    // sequence of mt19937.
    std::mt19937 random(20241207);
    // Thirteen names that strain CSV quoting, line splitting or decoding; the bytes 0xff 0xfe are
    // not valid UTF-8. At thirteen files per folder, 1000 files fill 76 folders (988 files) and
    // put the last twelve in a 77th.
    const std::vector<std::string> names = {"plain.txt",
                                            "quote\"d.txt",
                                            "it's.txt",
                                            "comma,name.csv",
                                            "new\nline.txt",
                                            "tab\there",
                                            "Gr\xc3\xbc\xc3\x9f"
                                            "e.txt",
                                            "\xe6\x97\xa5\xe6\x9c\xac.doc",
                                            "bad\xff\xfe.bin",
                                            "emoji\xf0\x9f\x98\x80.jpg",
                                            " leading blank",
                                            "trailing blank ",
                                            "CR\rname"};
    int made = 0;
    for (int folder = 0; made < 1000; ++folder) {
        const fs::path dir =
            root / ("level" + std::to_string(folder % 7)) / ("sub " + std::to_string(folder));
        fs::create_directories(dir);
        for (std::size_t i = 0; i < names.size() && made < 1000; ++i, ++made) {
            // Files 0, 50 and so on up to 950 are empty. Other multiples of 97 may reach 299999
            // bytes, and the rest 2999. File 0 meets both conditions and is empty because the test
            // for 50 comes first.
            const std::size_t size =
                made % 50 == 0 ? 0 : random() % (made % 97 == 0 ? 300000 : 3000);
            std::string content(size, '\0');
            for (auto& c : content) {
                c = static_cast<char>(random());
            }
            const fs::path file = dir / (std::to_string(folder) + "-" + names[i]);
            writeFile(file, content);
            // Times in summer and winter, before 1970 and with fractions of a second.
            const long long mtime = made % 5 == 0 ? -86400LL * 365 * 5 + made
                                                  : 1700000000LL + made * 9876543LL % 40000000;
            // File 5 gets -157679995 and file 1 gets 1709876543. The product needs its LL suffix,
            // as 999 * 9876543 is 9866666457, too big for a 32-bit int. The 0.9 s put file 0 at
            // -157679999.1, whose whole second is -157680000 because the fraction counts upward;
            // cutting toward zero would give -157679999. Rounding to the nearest second would
            // shift the later times by one.
            setTimes(file, mtime, 900000);
        }
    }
    // The target is the first file made, in folder 0, so this link leads somewhere. Neither the
    // links nor the pipe may count as files: the tests expect 1000 read, the number of regular
    // files.
    fs::create_symlink(root / "level0" / "sub 0" / "0-plain.txt", root / "link-to-file");
    fs::create_symlink(root / "nowhere", root / "broken-link");
    // Following this link would meet the files of level1 a second time.
    fs::create_directory_symlink(root / "level1", root / "link-to-folder");
    // Opening a pipe for reading normally blocks until a writer comes, so a run that read it like
    // a file would hang.
    ASSERT_EQ(mkfifo((root / "fifo").c_str(), 0644), 0);
}

// The tree is built once and shared by the suite, so a test must leave it as it was: an added or
// removed file would break the count of 1000 elsewhere. Output goes to a separate work folder.
class CollectCli : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        tree_ = new TempDir();
        buildTree(tree_->path() / "evidence");
    }
    static void TearDownTestSuite() { delete tree_; }
    static TempDir* tree_;
};
TempDir* CollectCli::tree_ = nullptr;

TEST_F(CollectCli, ReportAgreesWithPythonUnderEveryZone) {
    const fs::path source = tree_->path() / "evidence";
    // The zones differ in offset and in daylight saving dates. Lord Howe shifts by half an hour,
    // which catches code that assumes a whole one.
    for (const char* zone : {"UTC", "America/New_York", "Europe/Berlin", "Australia/Lord_Howe"}) {
        TempDir work;
        // Set in the test process for the command to inherit, and removed right after the run,
        // before an assertion can leave the loop, so that the python check and later tests do not
        // get this zone.
        setenv("TZ", zone, 1);
        const auto run =
            runCommand({TAVRIN_CLI_PATH, "collect", "--case", "2024-117", "--item", "HD01",
                        "--source", source.string(), "--workdir", work.path().string()});
        unsetenv("TZ");
        ASSERT_EQ(run.status, 0) << run.output;
        const fs::path report = work / "TavData/Extractions/2024-117/HD01/2024-117_HD01_Report.csv";
        const auto check = runCommand({"python3", TAVRIN_SOURCE_DIR "/tests/cli/collect_oracle.py",
                                       report.string(), source.string()});
        EXPECT_EQ(check.status, 0) << zone << ": " << check.output;
        EXPECT_NE(run.output.find("Total Files Successfully Read:\t1000\n"), std::string::npos);
    }
}

TEST_F(CollectCli, ArchivesOfTheAwkwardTreeHoldEveryReportedFile) {
    const fs::path source = tree_->path() / "evidence";
    for (const std::string format : {"tar", "zip"}) {
        // A new work folder for each format, so each archive comes from a single run and is
        // compared with that run's report.
        TempDir work;
        const auto run = runCommand({TAVRIN_CLI_PATH, "collect", "--case", "2024-117", "--item",
                                     "HD01", "--source", source.string(), "--workdir",
                                     work.path().string(), "--archive", format, "--again"});
        ASSERT_EQ(run.status, 0) << run.output;
        const fs::path item = work / "TavData/Extractions/2024-117/HD01";
        const auto check = runCommand({"python3", TAVRIN_SOURCE_DIR "/tests/cli/archive_oracle.py",
                                       (item / ("2024-117_HD01." + format)).string(),
                                       (item / "2024-117_HD01_Report.csv").string()});
        EXPECT_EQ(check.status, 0) << format << ": " << check.output;
        const auto listing =
            runCommand({"bsdtar", "-tf", (item / ("2024-117_HD01." + format)).string()});
        EXPECT_EQ(listing.status, 0) << listing.output.substr(0, 2000);
    }
}

TEST_F(CollectCli, PrintsTheConsoleLinesOfAPressOfStart) {
    TempDir work;
    TempDir source;
    writeFile(source / "a.txt", "a");
    const auto run =
        runCommand({TAVRIN_CLI_PATH, "collect", "--case", "CASE-9", "--item", "I1", "--source",
                    source.path().string(), "--workdir", work.path().string()});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string out = work.path().string() + "/TavData/Extractions/CASE-9/I1";
    const auto lines = test::splitLines(run.output);
    // The first nine lines, in order. Index 2 is compared by its beginning only, since the package
    // list goes on after it. The output path shows twice, in a message and as a bare line.
    const std::vector<std::string> head = {"Output path set to: " + out,
                                           "CaseID Set to: CASE-9",
                                           "['.ai', '.bmp', ",  // the package lists
                                           "['Image', 'Video']",
                                           out,
                                           "Valid Case ID Entered",
                                           source.path().string(),
                                           "Valid Source Folder Entered!",
                                           "Valid Output Path Entered!"};
    ASSERT_GE(lines.size(), head.size());
    for (std::size_t i = 0; i < head.size(); ++i) {
        if (i == 2) {
            EXPECT_TRUE(lines[i].starts_with(head[i])) << lines[i];
        } else {
            EXPECT_EQ(lines[i], head[i]);
        }
    }
    // Then the sealed report, list of what was not collected, run record and acquisition
    // record: each name and its SHA-256 on two lines.
    ASSERT_GE(lines.size(), 13u);
    // Counting from the end makes the check independent of how many lines come before. The runtime
    // is last, the four outputs take the eight lines above it (names at 9, 7, 5 and 3 from the
    // end, each hash below its name), and their heading stands at 10. The check for 13 lines keeps
    // the unsigned subtraction from wrapping.
    EXPECT_EQ(lines[lines.size() - 13], "Completed");
    EXPECT_EQ(lines[lines.size() - 12], "Total Files Successfully Read:\t1");
    EXPECT_EQ(lines[lines.size() - 10], "Sealed outputs (SHA-256):");
    EXPECT_EQ(lines[lines.size() - 9], "  CASE-9_I1_Report.csv");
    EXPECT_EQ(lines[lines.size() - 7], "  CASE-9_I1_NotCollected.csv");
    EXPECT_EQ(lines[lines.size() - 5], "  CASE-9_I1_Runs.txt");
    EXPECT_EQ(lines[lines.size() - 3], "  CASE-9_I1_Acquisition.html");
    // Matches a runtime below ten seconds, such as 0:00:03.
    EXPECT_TRUE(lines.back().starts_with("Total Runtime= 0:00:0")) << lines.back();
    // The day's log begins with the start entries.
    const auto logs = fs::directory_iterator(work / "TavData/Logs");
    const std::string log = test::readFile(logs->path());
    EXPECT_NE(log.find(" Program Started\n"), std::string::npos);
}

TEST_F(CollectCli, ExitStatusTwoWhenTheRunDoesNotStart) {
    TempDir work;
    writeFile(work / "a-file.txt", "x");
    const std::string file = (work / "a-file.txt").string();
    struct Case {
        std::vector<std::string> args;
        std::string says;  // a line of the output, when it matters
    };
    const std::vector<Case> cases = {
        {{"collect", "--case", "abc", "--source", "/"}, ""},  // failed start check
        {{"collect", "--case", "CASE-1", "--source", "/no/such/folder"},
         "Cannot find the source folder /no/such/folder: it does not exist."},
        {{"collect", "--case", "CASE-1", "--source", file},
         "The source " + file + " is a file, not a folder: choose the folder that holds it."},
        {{"collect", "--source", "/"}, ""},                                 // missing flag
        {{"collect", "--case", "CASE-1", "--source", "/", "--bogus"}, ""},  // unknown flag
    };
    // Taken by value because the loop adds to args while cases is const. After the insert args[0]
    // is the program, so args[2] in the failure text is the first flag.
    for (Case c : cases) {
        c.args.insert(c.args.begin(), TAVRIN_CLI_PATH);
        c.args.push_back("--workdir");
        c.args.push_back(work.path().string());
        const auto run = runCommand(c.args);
        EXPECT_EQ(run.status, 2) << c.args[2] << run.output;
        if (!c.says.empty()) {
            // The added newline requires the message to end its line.
            EXPECT_NE(run.output.find(c.says + "\n"), std::string::npos) << run.output;
        }
    }
    // A work directory that cannot hold TavData.
    writeFile(work / "blocked", "x");
    const auto run = runCommand({TAVRIN_CLI_PATH, "collect", "--case", "CASE-1", "--source", "/",
                                 "--workdir", (work / "blocked").string()});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find("Cannot create the folder"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

// A source given relative to the current folder is collected with absolute paths in its rows.
TEST(CollectCliSource, ARelativeSourceGivesAbsoluteRows) {
    TempDir dir;
    fs::create_directories(dir / "cwd" / "evidence");
    writeFile(dir / "cwd" / "evidence" / "a.txt", "a");
    const auto run =
        runCommand({"sh", "-c",
                    "cd \"$1\" && exec \"$2\" collect --case CASE-R --item I1 "
                    "--source ./evidence/../evidence --workdir \"$3\" --json --quiet",
                    "sh", (dir / "cwd").string(), TAVRIN_CLI_PATH, (dir / "work").string()});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string report =
        test::readFile(dir / "work/TavData/Extractions/CASE-R/I1/CASE-R_I1_Report.csv");
    // The path must come out absolute and without the dot parts given to --source. The CRLF and
    // quote in front pin it to the first column of a row after the header.
    EXPECT_NE(report.find("\r\n\"" + (dir / "cwd" / "evidence" / "a.txt").string() + "\","),
              std::string::npos)
        << report;
    // verify --source takes the relative source as collect took it.
    const auto audit = runCommand(
        {"sh", "-c",
         "cd \"$1\" && exec \"$2\" verify --case CASE-R --item I1 --source evidence --workdir "
         "\"$3\"",
         "sh", (dir / "cwd").string(), TAVRIN_CLI_PATH, (dir / "work").string()});
    EXPECT_EQ(audit.status, 0) << audit.output;
    // Here the source is spelled evidence, while collect was given ./evidence/../evidence; both
    // have to resolve to the same absolute folder.
    EXPECT_NE(audit.output.find("Source: 1 files read again (" +
                                (dir / "cwd" / "evidence").string() + ")"),
              std::string::npos)
        << audit.output;
}

// A work folder that is the source or lies inside it, however it is spelled, refuses the run
// before anything is made: exit status 2, a message naming both, the source as it was.
TEST(CollectCliSource, AWorkFolderInsideTheSourceIsRefusedBeforeAnythingIsMade) {
    TempDir dir;
    const fs::path source = dir / "evidence";
    fs::create_directories(source / "docs");
    writeFile(source / "docs" / "a.txt", "a");
    fs::create_directory_symlink(source / "docs", dir / "link-to-docs");
    // These are the source itself, a way back to it through sub, which does not exist, a path
    // whose last two folders do not exist, an outside link that leads in, and a relative path that
    // comes to evidence/w. Comparing the text as given would miss the last two.
    const std::vector<std::string> inside = {
        source.string(),
        (source / "sub" / "..").string(),
        (source / "deeper" / "work").string(),
        (dir / "link-to-docs" / "w").string(),
        "evidence/docs/../w",  // relative to dir
    };
    for (const std::string& work : inside) {
        SCOPED_TRACE(work);
        const auto run = runCommand({"sh", "-c",
                                     "cd \"$1\" && exec \"$2\" collect --case CASE-W --item I "
                                     "--source evidence --workdir \"$3\"",
                                     "sh", dir.path().string(), TAVRIN_CLI_PATH, work});
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_NE(run.output.find("lies inside the source folder '" + source.string() + "'"),
                  std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find("The work folder '"), std::string::npos) << run.output;
        std::vector<std::string> entries;
        // Lists the source after each refusal, so even an empty folder made on the way, such as
        // deeper, would show.
        for (const auto& entry : fs::recursive_directory_iterator(source)) {
            entries.push_back(fs::relative(entry.path(), source).string());
        }
        // Directory iteration has no set order, so the names are sorted before the comparison.
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(entries, (std::vector<std::string>{"docs", "docs/a.txt"}));
    }
    // Beside the source, with a name that begins the same, the run goes on.
    const auto run =
        runCommand({TAVRIN_CLI_PATH, "collect", "--case", "CASE-W", "--item", "I", "--source",
                    source.string(), "--workdir", (dir / "evidence-work").string(), "--quiet"});
    // As plain text .../evidence-work begins with .../evidence, so the check has to respect the
    // boundaries between path components to let this run through.
    EXPECT_EQ(run.status, 0) << run.output;
}

// Eight files give seven entries, as notes.txt is of no requested type. Beach.JPG counts despite
// its capitals, and the two 70000-byte files with equal content remain two entries although their
// hashes are the same.
TEST(CollectCliPackage, PackageEntriesMatchTheReportAndCopiesHashToTheirNames) {
    TempDir work;
    TempDir source;
    fs::create_directories(source / "pics" / "2024");
    writeFile(source / "pics" / "2024" / "Beach.JPG", std::string(70000, 'j'));
    writeFile(source / "pics" / "same-content.png", std::string(70000, 'j'));
    writeFile(source / "movie.m2ts", "video bytes");
    writeFile(source / "letter.docx", "docx");
    writeFile(source / "scan.pdf", "%PDF-1.4");
    writeFile(source / "bundle.tar.gz", "gz");
    writeFile(source / "notes.txt", "not in the package");
    writeFile(source / "\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x93\xb7.jpeg", "astral");
    const auto run =
        runCommand({TAVRIN_CLI_PATH, "collect", "--case", "CASE-7", "--item", "PK", "--source",
                    source.path().string(), "--workdir", work.path().string(), "--vics",
                    "--vics-types", "image,video,document,pdf,archive"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("JSON for PK with 7 Entries Generated"), std::string::npos)
        << run.output;
    const fs::path item = work / "TavData/Extractions/CASE-7/PK";
    const auto check =
        runCommand({"python3", TAVRIN_SOURCE_DIR "/tests/cli/package_oracle.py",
                    (item / "PK.json").string(), (item / "CASE-7_PK_Report.csv").string()});
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_FALSE(fs::exists(work / "TavData/Temp/temp.json"));
}

// Asked for start sectors where none can be found (not windows): the files are collected, the
// cause is said once, the JSON summary lists every file with the reason, and a run started with
// its working directory in the source folder writes nothing there.
TEST(CollectCliSectors, MissingStartSectorsAreListedAndNothingIsWrittenInTheWorkingDirectory) {
    TempDir work;
    TempDir source;
    writeFile(source / "a.jpg", "aaa");
    writeFile(source / "b.doc", "bbb");
    // The script runs the program inside the source folder and keeps its streams apart: stdout
    // must parse as JSON by itself, and the notices are looked for in stderr. Listing the source
    // before and after reveals a file written through a relative path. A failed assert ends the
    // script with a non-zero status.
    const auto check =
        test::runPython(R"(
import json, os, subprocess, sys
cli, source, work = sys.argv[1:]
before = sorted(os.listdir(source))
done = subprocess.run([cli, 'collect', '--case', 'CASE-8', '--item', 'PL', '--source', source,
                       '--workdir', work, '--physical-location', '--archive', 'zip', '--json'],
                      cwd=source, capture_output=True, text=True)
assert done.returncode == 0, done.stderr
summary = json.loads(done.stdout)
assert summary['files_read'] == 2 and summary['files_failed'] == 0, summary
assert summary['start_sectors_not_found'] == 2, summary
listed = {entry['path']: entry['reason'] for entry in summary['start_sector_not_found']}
assert sorted(listed) == [os.path.join(source, name) for name in before], listed
assert all('Windows NTFS volumes only' in reason for reason in listed.values()), listed
assert done.stderr.count('Start sectors will not be found:') == 1, done.stderr
assert 'Total Start Sectors Not Found:\t2' in done.stderr, done.stderr
assert sorted(os.listdir(source)) == before, os.listdir(source)
)",
                        {TAVRIN_CLI_PATH, source.path().string(), work.path().string()});
    EXPECT_EQ(check.status, 0) << check.output;
}

}  // namespace
}  // namespace tavrin
