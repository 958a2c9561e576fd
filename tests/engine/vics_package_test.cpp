/*
 * Drives the package writer through whole and deliberately broken runs in a temporary folder and
 * compares the files, printed lines, log entries and JSON it leaves with fixed texts. A run goes
 * start, then files, then writePackageFile and finish. The fixture fixes the clock and the CaseID,
 * and its collect() does for one file what the examination does: begin a copy, write it in blocks,
 * record the entry. Python's json module serves as a second, independent reader of layout and
 * copies. The last tests check the JSON text, UUID and epoch helpers without the fixture.
 */
#include "engine/vics/vics_package.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/path_form.h"
#include "engine/base/tavrin_error.h"
#include "engine/base/text_render.h"
#include "engine/platform/random_uuid.h"
#include "engine/vics/vics_json_text.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using test::RecordingOutput;
using test::TempDir;

const char* const kExampleGuid = "5b0c7f52-8a3e-4c1d-9f6a-2e7d4b8c1a03";
// The MD5 of "abc", the content of the example's one file.
const char* const kAbcMd5 = "900150983CD24FB0D6963F7D28E17F72";

// The documented example package, line by line.
std::vector<std::string> exampleLines(std::string_view filePathValue) {
    // The FilePath value is pasted in as it stands, so the caller must pass it escaped for JSON.
    // The empty-shell test cuts this list by position, taking the first 5 lines and those from
    // index 28 on; a line added or removed here moves these cuts.
    return {
        "{",
        "    \"@odata.context\":\"http://github.com/VICSDATAMODEL/ProjectVic/DataModels/2.0.xml/"
        "US/$metadata#Cases\",",
        "    \"value\":[",
        "        {",
        "            \"CaseID\":\"5b0c7f52-8a3e-4c1d-9f6a-2e7d4b8c1a03\",",
        "            \"Media\":[",
        "                {",
        "                    \"MediaID\":0,",
        "                    \"MD5\":\"900150983CD24FB0D6963F7D28E17F72\",",
        "                    \"MediaSize\":3,",
        "                    \"RelativeFilePath\":\"\\\\ITEM01_VICSFILES\\\\IMAGES\\\\"
        "900150983CD24FB0D6963F7D28E17F72\",",
        "                    \"MimeType\":\"image\",",
        "                    \"IsPrecategorized\":false,",
        "                    \"MediaFiles\":[",
        "                        {",
        "                            \"MD5\":\"900150983CD24FB0D6963F7D28E17F72\",",
        "                            \"FileName\":\"beach.jpg\",",
        "                            \"FilePath\":\"" + std::string(filePathValue) + "\",",
        "                            \"Created\":\"2023-04-05T06:07:08+00:00\",",
        "                            \"Written\":\"2023-04-05T06:07:08+00:00\",",
        "                            \"Accessed\":\"2023-04-06T09:10:11+00:00\",",
        "                            \"Unallocated\":false,",
        "                            \"SourceID\":\"ITEM01\",",
        "                            \"PhysicalLocation\":6291530",
        "                        }",
        "                    ]",
        "                }",
        "            ],",
        "            \"SourceApplicationName\":\"TAVRIN\"",
        "        }",
        "    ]",
        "}",
    };
}

// The ending goes between lines and not after the last one, because a package file ends at its
// closing brace.
std::string joinLines(const std::vector<std::string>& lines, std::string_view ending) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out += lines[i];
        if (i + 1 < lines.size()) {
            out += ending;
        }
    }
    return out;
}

// True when `text` fits `pattern`, where "9" stands for a decimal digit, "x" for a lower-case
// hexadecimal digit and every other character for itself.
bool fitsPattern(std::string_view text, std::string_view pattern) {
    // Equal lengths are checked first, so that pattern[i] below stays in range and a text that is
    // too long cannot pass on its beginning.
    if (text.size() != pattern.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool digit = c >= '0' && c <= '9';
        const bool ok = pattern[i] == '9'   ? digit
                        : pattern[i] == 'x' ? digit || (c >= 'a' && c <= 'f')
                                            : c == pattern[i];
        if (!ok) {
            return false;
        }
    }
    return true;
}

// OpenSSL computes the digest here, apart from the package writer, and md5Text gives it the
// upper-case form that names the copies.
std::string md5Of(std::string_view content) {
    unsigned char digest[16];
    unsigned int length = 0;
    EVP_Digest(content.data(), content.size(), digest, &length, EVP_md5(), nullptr);
    return md5Text(digest);
}

// Checks a package file with Python's own json module: it reads as pure ASCII, it is exactly
// what json.dumps writes with 4-blank indent and ":" without blank (with the given line
// ending), and every "RelativeFilePath" names a copy in the item folder whose MD5 is its name,
// the entry's "MD5", and whose size is the entry's "MediaSize". Prints the entry count.
const char* const kPythonCheck = R"(
import hashlib, json, os, sys
package, item_folder, sep, ending = sys.argv[1:5]
raw = open(package, 'rb').read()
text = raw.decode('ascii')
doc = json.loads(text)
expected = json.dumps(doc, indent=4, separators=(',', ':')).replace('\n', ending)
assert text == expected, 'layout differs from json.dumps'
media = doc['value'][0]['Media']
for entry in media:
    copy = item_folder + entry['RelativeFilePath'].replace('\\', sep)
    data = open(copy, 'rb').read()
    digest = hashlib.md5(data).hexdigest().upper()
    assert digest == os.path.basename(copy.replace('\\', '/')) == entry['MD5'], copy
    assert len(data) == entry['MediaSize'], copy
print(len(media))
)";

// The documented example package: case CASE0001, item ITEM01, CaseID
// 5b0c7f52-8a3e-4c1d-9f6a-2e7d4b8c1a03, one file beach.jpg of three bytes ("abc") at start
// sector 6291530, C:\Evidence\beach.jpg on windows and /Users/examiner/Evidence/beach.jpg
// elsewhere. Creates the item folder under `extractionsFolder`, runs the four operations and
// returns where the package and the copy were written.
struct WorkedExample {
    std::string packageFile;
    std::string copyFile;
};
WorkedExample buildWorkedExample(PlatformKind platform, const std::string& extractionsFolder,
                                 const std::string& tempFolder, Output& output, RunLog& log) {
    VicsPackageParameters params;
    params.platform = platform;
    params.tempFolder = tempFolder;
    // joinPath uses the separator of the platform asked for, not of the host. On a host with '/'
    // paths the windows example therefore gets one folder whose name is CASE0001\ITEM01, backslash
    // included.
    params.outputPath =
        joinPath(joinPath(extractionsFolder, "CASE0001", platform), "ITEM01", platform);
    params.sourceId = "ITEM01";
    params.acceptedExtensions =
        buildFileTypeLists({.image = true, .video = true}).acceptedExtensions;
    // The item folder must be there before start() puts the folders for the copies inside it.
    fs::create_directories(params.outputPath);

    VicsPackageHooks hooks;
    // A fixed CaseID is what makes the package comparable byte for byte.
    hooks.makeUuid = [] { return std::string("5b0c7f52-8a3e-4c1d-9f6a-2e7d4b8c1a03"); };
    VicsPackage package(params, output, log, hooks);
    package.start();

    const std::string path =
        isWindows(platform) ? "C:\\Evidence\\beach.jpg" : "/Users/examiner/Evidence/beach.jpg";
    // beginCopy gives null for a name that is not accepted or a package that did not start. Images
    // are accepted here, so null can only mean the second, and the cause is in the log.
    std::unique_ptr<PackageCopy> copy = package.beginCopy("beach.jpg");
    if (!copy) {
        throw TavrinError("The example package could not be started; see the log");
    }
    copy->write("abc", 3);
    const std::string md5 = "900150983CD24FB0D6963F7D28E17F72";
    FileRecord record;
    record.path = path;
    record.name = "beach.jpg";
    record.size = 3;
    record.modified = "2023-04-05T06:07:08+00:00";
    record.accessed = "2023-04-06T09:10:11+00:00";
    record.created = "2023-04-05T06:07:08+00:00";
    record.md5 = md5;
    record.sector = 6291530;
    record.mode = 0644;
    package.recordFile(record, copy.get());
    package.writePackageFile();
    package.finish();
    // A copy has no name of its own: it lies in the folder of its class under its MD5.
    return {package.packageFile(), joinPath(package.classFolder(FileClass::Image), md5, platform)};
}

// Each test gets a new fixture, with its own temporary folder, log, recorded output and clock.
// Helpers that build parameters, packages and records have defaults for the plain case, so a test
// spells out only what it is about.
class VicsPackageTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so no test goes on with a log that
    // did not open.
    void SetUp() override {
        fs::create_directories(dir_ / "TavData/Temp");
        fs::create_directories(dir_ / "TavData/Extractions");
        ASSERT_TRUE(log_.open(dir_ / "run.log"));
    }

    // Both folder names end with a slash, because tests append file names such as temp.json to
    // them directly.
    std::string extractions() const { return (dir_.path() / "TavData/Extractions/").string(); }
    std::string tempFolder() const { return (dir_.path() / "TavData/Temp/").string(); }

    // Besides filling in the parameters, this creates the item folder on disk. Calling it again
    // with the same arguments gives the same paths, so a test may use it a second time just to
    // look at the result.
    VicsPackageParameters parameters(PlatformKind kind = PlatformKind::Linux,
                                     FileClassSwitches classes = {.image = true, .video = true},
                                     const std::string& item = "ITEM01") const {
        VicsPackageParameters p;
        p.platform = kind;
        p.tempFolder = tempFolder();
        p.outputPath = joinPath(joinPath(extractions(), "CASE0001", kind), item, kind);
        p.sourceId = item;
        p.acceptedExtensions = buildFileTypeLists(classes).acceptedExtensions;
        fs::create_directories(p.outputPath);
        return p;
    }

    std::unique_ptr<VicsPackage> makePackage(const VicsPackageParameters& p,
                                             std::string guid = kExampleGuid) {
        VicsPackageHooks hooks;
        hooks.makeUuid = [guid] { return guid; };
        // The hook reads now_ at each call, so a test can move the clock between start() and
        // finish(). It holds this fixture's address, so the package must not outlive the fixture.
        // The CaseID, by contrast, is held by value.
        hooks.now = [this] { return now_; };
        return std::make_unique<VicsPackage>(p, out_, log_, hooks);
    }

    // The record of a file with this content, as the examination makes it.
    static FileRecord record(const std::string& path, const std::string& name,
                             const std::string& content, std::int64_t sector = 0,
                             std::uint32_t bits = 0644) {
        FileRecord r;
        r.path = path;
        r.name = name;
        r.size = content.size();
        // The three times differ, so a document that swapped Created, Written and Accessed would
        // not match.
        r.modified = "2024-01-02T03:04:05+00:00";
        r.accessed = "2024-01-03T03:04:05+00:00";
        r.created = "2024-01-01T03:04:05+00:00";
        r.md5 = md5Of(content);
        r.sector = sector;
        r.mode = bits;
        return r;
    }

    // What the examination does for one file: the bytes read feed the copy, then the entry.
    void collect(VicsPackage& package, const std::string& path, const std::string& name,
                 const std::string& content, std::int64_t sector = 0, std::uint32_t bits = 0644) {
        // For a name that is not accepted the copy is null: nothing is written, but recordFile is
        // still called with null and has to ignore the file. The copy lives until the end of this
        // method, so it is destroyed after recordFile even when that throws.
        std::unique_ptr<PackageCopy> copy = package.beginCopy(name);
        // Blocks of 3 bytes make longer contents arrive in several writes: "same bytes", 10 bytes
        // long, comes as 3, 3, 3 and 1.
        for (std::size_t at = 0; copy && at < content.size(); at += 3) {  // block by block
            copy->write(content.data() + at, std::min<std::size_t>(3, content.size() - at));
        }
        package.recordFile(record(path, name, content, sector, bits), copy.get());
    }

    // Runs python's json over the package and returns the entry count it saw.
    int checkWithPython(const VicsPackage& package, const VicsPackageParameters& p) {
        // The script turns the backslashes of RelativeFilePath into the separator of the package's
        // platform, because the copies of a windows package have backslashes in their paths on
        // disk as well. A failed script gives -1, so the caller's comparison with an entry count
        // fails too.
        const bool windows = isWindows(p.platform);
        const test::CommandResult result = test::runPython(
            kPythonCheck,
            {package.packageFile(), p.outputPath, windows ? "\\" : "/", windows ? "\r\n" : "\n"});
        EXPECT_EQ(result.status, 0) << result.output;
        return result.status == 0 ? std::stoi(result.output) : -1;
    }

    // The messages of the log entries, without their timestamps.
    std::vector<std::string> logMessages() {
        // Entries still held in the log's buffer would be missing from the file read below.
        log_.flush();
        std::vector<std::string> messages;
        for (const std::string& line : test::splitLines(test::readFile(dir_ / "run.log"))) {
            // A line that begins with the 24-character timestamp opens a new entry. Any other line
            // belongs to the entry before it, which is how a message and its "Failure: " line come
            // out as one string.
            if (line.size() >= 24 && fitsPattern(line.substr(0, 24), "9999-99-99 99:99:99,999 ")) {
                messages.push_back(line.substr(24));
            } else if (!messages.empty()) {
                messages.back() += "\n" + line;
            }
        }
        return messages;
    }

    bool logHas(const std::string& prefix) {
        for (const std::string& message : logMessages()) {
            // Searching backwards from position 0 can only match at the start. Tests give just the
            // beginning of a message, since the failure text after it comes from the system.
            if (message.rfind(prefix, 0) == 0) {
                return true;
            }
        }
        return false;
    }

    static std::vector<std::string> filesIn(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        // A folder lists its files in no fixed order, so they are sorted before being compared. A
        // folder that does not exist throws here, so an empty result also proves that the folder
        // is there.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Declared first and so destroyed last: the log, whose file lies in this folder, goes before
    // the folder does.
    TempDir dir_;
    RecordingOutput out_;
    RunLog log_;
    // Starts at 1712345678.25 seconds, the start time that the log must show.
    std::chrono::system_clock::time_point now_{std::chrono::milliseconds(1712345678250)};
};

TEST_F(VicsPackageTest, WorkedExampleOnWindowsByteForByte) {
    const WorkedExample example =
        buildWorkedExample(PlatformKind::Windows, extractions(), tempFolder(), out_, log_);
    // The windows package has CR LF between its lines, while the Linux example below has the same
    // lines with a bare LF.
    EXPECT_EQ(test::readFile(example.packageFile),
              joinLines(exampleLines("C:\\\\Evidence\\\\beach.jpg"), "\r\n"));

    const std::string itemFolder = extractions() + "CASE0001\\ITEM01";
    EXPECT_EQ(example.packageFile, itemFolder + "\\ITEM01.json");
    EXPECT_EQ(example.copyFile,
              itemFolder + "\\ITEM01_VICSFILES\\IMAGES\\900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(test::readFile(example.copyFile), "abc");
    // The scratch file must be gone once finish() has run.
    EXPECT_FALSE(fs::exists(tempFolder() + "temp.json"));

    const test::CommandResult python =
        test::runPython(kPythonCheck, {example.packageFile, itemFolder, "\\", "\r\n"});
    EXPECT_EQ(python.status, 0) << python.output;
    EXPECT_EQ(python.output, "1\n");
}

TEST_F(VicsPackageTest, WorkedExampleOnLinux) {
    const WorkedExample example =
        buildWorkedExample(PlatformKind::Linux, extractions(), tempFolder(), out_, log_);
    // FilePath has backslashes for Linux too: each '/' of the source path becomes one, and JSON
    // doubles it. The copy's real path, checked next, keeps its slashes.
    EXPECT_EQ(test::readFile(example.packageFile),
              joinLines(exampleLines("\\\\Users\\\\examiner\\\\Evidence\\\\beach.jpg"), "\n"));
    EXPECT_EQ(example.copyFile, extractions() +
                                    "CASE0001/ITEM01/ITEM01_VICSFILES/IMAGES/"
                                    "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(test::readFile(example.copyFile), "abc");
    const test::CommandResult python = test::runPython(
        kPythonCheck, {example.packageFile, extractions() + "CASE0001/ITEM01", "/", "\n"});
    EXPECT_EQ(python.output, "1\n");
}

TEST_F(VicsPackageTest, ScratchFileHoldsTheEmptyShell) {
    for (const PlatformKind kind : {PlatformKind::Windows, PlatformKind::Linux}) {
        std::string shell;
        VicsPackageHooks hooks;
        hooks.makeUuid = [] { return std::string(kExampleGuid); };
        // The hook is the one moment when the file holds the complete shell; by the end of start()
        // the file stops at the open Media bracket, as a later test shows.
        hooks.afterShellWritten = [&](const std::string& file) { shell = test::readFile(file); };
        VicsPackage package(parameters(kind), out_, log_, hooks);
        package.start();
        ASSERT_TRUE(package.started());
        EXPECT_EQ(package.scratchFile(), tempFolder() + "temp.json");

        std::vector<std::string> lines = exampleLines("");
        // The example's lines up to the CaseID, then an empty Media array in place of the whole
        // entry, then the lines from SourceApplicationName on.
        std::vector<std::string> expected(lines.begin(), lines.begin() + 5);
        expected.push_back("            \"Media\":[],");
        expected.insert(expected.end(), lines.begin() + 28, lines.end());
        EXPECT_EQ(shell, joinLines(expected, isWindows(kind) ? "\r\n" : "\n"));
        package.writePackageFile();
        package.finish();
    }
}

TEST_F(VicsPackageTest, PrintsLogsAndStatusesOfAWholeRun) {
    const VicsPackageParameters p = parameters();
    auto package = makePackage(p);
    package->start();
    collect(*package, "/src/beach.jpg", "beach.jpg", "abc", 7);
    package->writePackageFile();
    // Moves the clock between the start and the finish, so the build time must read
    // 0:00:01.500000.
    now_ += std::chrono::milliseconds(1500);
    package->finish();

    const std::string item = p.outputPath;
    // The line of 61 underscores that is printed before and after the summary.
    const std::string rule(61, '_');
    EXPECT_EQ(out_.lines, (std::vector<std::string>{
                              "JSON target set to: " + item + "/ITEM01.json",
                              "JSON Files Output path set to: " + item + "/ITEM01_VICSFILES",
                              "Empty VICS JSON Created",
                              "ITEM01 JSON Successfully Updated",
                              rule,
                              "JSON for ITEM01 with 1 Entries Generated",
                              " Total JSON Build Time for ITEM01 = 0:00:01.500000",
                              "JSON saved to: " + item + "/ITEM01.json",
                              rule,
                          }));
    EXPECT_EQ(out_.statuses,
              (std::vector<std::string>{
                  "Building JSON Object Please wait...This might take a while for lots of files",
                  "Writing JSON to File Please wait...This might take a second...",
                  "Almost done...Cleaning up JSON Formating",
              }));
    // The whole log is compared in order, so an added, dropped or reworded message fails here, and
    // so does a changed order of steps: the folders come before the shell, and the shell before
    // the entries.
    EXPECT_EQ(logMessages(),
              (std::vector<std::string>{
                  "Begin buildjson",
                  "JSON Start Time is: 1712345678.25",
                  std::string("CaseID GUID Generated: ") + kExampleGuid,
                  "JSON Will be saved to: " + item + "/ITEM01.json",
                  "Successfully Built JSON Files Output Folder",
                  "Trying to build empty JSON Shell",
                  "Empty VICS JSON Created",
                  "Trying to open empty JSON Object for writing",
                  "VICS JSON JSONdata Object Loaded and waiting for entries",
                  "Appending Media Subkey",
                  "Trying to open: " + item + "/ITEM01.json to write completed JSON blob to file",
                  "JSON Successfully Updated",
                  "JSON for ITEM01 with 1 Entries Generated",
                  " Total JSON Build Time for ITEM01 = 0:00:01.500000",
                  "JSON saved to: " + item + "/ITEM01.json",
                  "End buildjson",
              }));
    // The four class folders are made at the start, although this run accepts only images and
    // videos.
    for (const char* folder : {"IMAGES", "VIDEO", "DOCUMENTS", "ARCHIVES"}) {
        EXPECT_TRUE(fs::is_directory(item + "/ITEM01_VICSFILES/" + folder)) << folder;
    }
    EXPECT_EQ(checkWithPython(*package, p), 1);
}

TEST_F(VicsPackageTest, NoAcceptedFileGivesAnEmptyMediaArray) {
    const VicsPackageParameters p = parameters();
    auto package = makePackage(p);
    package->start();
    // Null is the answer for a name of no accepted class, as opposed to a copy that was begun and
    // failed.
    EXPECT_EQ(package->beginCopy("notes.txt"), nullptr);
    collect(*package, "/src/notes.txt", "notes.txt", "text");
    collect(*package, "/src/report.pdf", "report.pdf", "pdf");  // PDF is not selected
    package->writePackageFile();
    package->finish();

    const std::string text = test::readFile(package->packageFile());
    // An empty array stays on one line as [], the form json.dumps also gives, so the array cannot
    // be opened over two lines before it is known that an entry will follow.
    EXPECT_NE(text.find("\n            \"Media\":[],\n"), std::string::npos) << text;
    EXPECT_NE(
        std::find(out_.lines.begin(), out_.lines.end(), "JSON for ITEM01 with 0 Entries Generated"),
        out_.lines.end());
    EXPECT_EQ(checkWithPython(*package, p), 0);
    EXPECT_TRUE(filesIn(package->classFolder(FileClass::Image)).empty());
}

// The copy is named by its content, so equal contents meet in one file while each examined file
// keeps an entry of its own. The record modes differ, which must not lead to a second copy. The
// upper-case extension is accepted like the lower-case one.
TEST_F(VicsPackageTest, SameContentTwiceGivesTwoEntriesAndOneCopy) {
    const VicsPackageParameters p = parameters();
    auto package = makePackage(p);
    package->start();
    collect(*package, "/src/a.jpg", "a.jpg", "same bytes", 0, 0600);
    collect(*package, "/src/sub/b.JPG", "b.JPG", "same bytes", 0, 0644);
    package->writePackageFile();
    package->finish();

    const auto& media = package->document()["value"][0]["Media"];
    ASSERT_EQ(media.size(), 2u);
    EXPECT_EQ(media[0]["MediaID"], 0);
    EXPECT_EQ(media[1]["MediaID"], 1);
    EXPECT_EQ(media[0]["MD5"], media[1]["MD5"]);
    EXPECT_EQ(media[0]["RelativeFilePath"], media[1]["RelativeFilePath"]);
    EXPECT_EQ(filesIn(package->classFolder(FileClass::Image)),
              std::vector<std::string>{md5Of("same bytes")});
    EXPECT_EQ(checkWithPython(*package, p), 2);
}

TEST_F(VicsPackageTest, FileExaminedUnderTwoKeywordsGivesTwoEntries) {
    const VicsPackageParameters p = parameters();
    auto package = makePackage(p);
    package->start();
    // The very same path is collected twice: entries are not merged by path any more than by
    // content.
    for (int keyword = 0; keyword < 2; ++keyword) {
        collect(*package, "/x/2023/Report.mp4", "Report.mp4", "movie");
    }
    package->writePackageFile();
    package->finish();
    EXPECT_EQ(package->entryCount(), 2);
    EXPECT_EQ(filesIn(package->classFolder(FileClass::Video)),
              std::vector<std::string>{md5Of("movie")});
    EXPECT_EQ(checkWithPython(*package, p), 2);
}

TEST_F(VicsPackageTest, PhysicalLocationOnlyForANonZeroSector) {
    struct Row {
        std::int64_t sector;
        bool present;
    };
    // The rule is "not zero" and not "positive", so -1 is written as well.
    const Row rows[] = {{0, false}, {1, true}, {6291530, true}, {-1, true}};
    auto package = makePackage(parameters());
    package->start();
    for (const Row& row : rows) {
        collect(*package, "/src/p.png", "p.png", "png", row.sector);
    }
    const auto& media = package->document()["value"][0]["Media"];
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& file = media[i]["MediaFiles"][0];
        EXPECT_EQ(file.contains("PhysicalLocation"), rows[i].present) << rows[i].sector;
        if (rows[i].present) {
            EXPECT_EQ(file["PhysicalLocation"], rows[i].sector);
        }
        // Counting the members makes sure that a zero sector leaves the member out altogether
        // instead of writing it with some other value: 8 members without it, 9 with it.
        EXPECT_EQ(file.size(), rows[i].present ? 9u : 8u);
    }
    package->writePackageFile();
    package->finish();
    EXPECT_EQ(checkWithPython(*package, parameters()), 4);
}

TEST_F(VicsPackageTest, ClassFoldersAndMimeTypes) {
    struct Row {
        const char* name;
        const char* content;
        const char* folder;
        const char* mimeType;
    };
    const Row rows[] = {
        {"Report.PDF", "pdf bytes", "DOCUMENTS", "text"},
        {"letter.docx", "docx bytes", "DOCUMENTS", "text"},
        {"archive.tar.gz", "gz bytes", "ARCHIVES", "archive"},
        {"CLIP.MP4", "mp4 bytes", "VIDEO", "video"},
        {"photo.jpeg", "jpeg bytes", "IMAGES", "image"},
    };
    // All five file classes are switched on, since the default of images and videos would refuse
    // the first three rows.
    const VicsPackageParameters p = parameters(PlatformKind::Linux, {true, true, true, true, true});
    auto package = makePackage(p);
    package->start();
    for (const Row& row : rows) {
        collect(*package, std::string("/evidence/") + row.name, row.name, row.content);
    }
    package->writePackageFile();
    package->finish();
    const auto& media = package->document()["value"][0]["Media"];
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const std::string md5 = md5Of(rows[i].content);
        // MimeType holds one word for the class and not a full media type; PDF and other documents
        // share both "text" and the DOCUMENTS folder.
        EXPECT_EQ(media[i]["MimeType"], rows[i].mimeType);
        EXPECT_EQ(media[i]["RelativeFilePath"],
                  std::string("\\ITEM01_VICSFILES\\") + rows[i].folder + "\\" + md5);
        EXPECT_TRUE(
            fs::is_regular_file(p.outputPath + "/ITEM01_VICSFILES/" + rows[i].folder + "/" + md5));
    }
    EXPECT_EQ(checkWithPython(*package, p), 5);
}

TEST_F(VicsPackageTest, NamesOutsideAsciiAreEscaped) {
    const VicsPackageParameters p = parameters();
    auto package = makePackage(p);
    package->start();
    collect(*package, "/Bilder/caf\xc3\xa9 \xf0\x9f\x93\xb7.jpg",
            "caf\xc3\xa9 \xf0\x9f\x93\xb7.jpg", "1");
    collect(*package, "/q/\"a\\b\"\t\x7f.png", "\"a\\b\"\t\x7f.png", "2");
    collect(*package, "/raw/\xff\xfe.gif", "\xff\xfe.gif", "3");  // not valid UTF-8
    package->writePackageFile();
    package->finish();

    const std::string text = test::readFile(package->packageFile());
    EXPECT_NE(text.find("\"FileName\":\"caf\\u00e9 \\ud83d\\udcf7.jpg\""), std::string::npos);
    EXPECT_NE(text.find("\"FilePath\":\"\\\\Bilder\\\\caf\\u00e9 \\ud83d\\udcf7.jpg\""),
              std::string::npos);
    EXPECT_NE(text.find("\"FileName\":\"\\\"a\\\\b\\\"\\t\\u007f.png\""), std::string::npos);
    EXPECT_NE(text.find("\"FileName\":\"\\udcff\\udcfe.gif\""), std::string::npos);
    // A char may be signed, in which case bytes from 0x80 up would count as negative and pass a
    // plain comparison with 0x80, hence the cast.
    EXPECT_TRUE(std::all_of(text.begin(), text.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    EXPECT_EQ(checkWithPython(*package, p), 3);

    // Python reads the names back as they were.
    const test::CommandResult names = test::runPython(
        "import json,sys\n"
        "d=json.load(open(sys.argv[1]))\n"
        "print(ascii([m['MediaFiles'][0]['FileName'] for m in d['value'][0]['Media']]))",
        {package->packageFile()});
    // ascii() keeps the script's own output free of other characters, so the comparison does not
    // depend on the console's encoding. The surrogate pair has become one character again, while
    // the two lone surrogates stay as they are.
    EXPECT_EQ(names.output,
              "['caf\\xe9 \\U0001f4f7.jpg', '\"a\\\\b\"\\t\\x7f.png', "
              "'\\udcff\\udcfe.gif']\n");
}

TEST_F(VicsPackageTest, SecondRunIntoTheSameItem) {
    const VicsPackageParameters p = parameters();
    auto first = makePackage(p, "11111111-1111-4111-8111-111111111111");
    first->start();
    collect(*first, "/a/one.jpg", "one.jpg", "one");
    collect(*first, "/a/two.jpg", "two.jpg", "two");
    first->writePackageFile();
    first->finish();

    // Drops what the first run printed, so that index 1 below is the second line of the second
    // run.
    out_.lines.clear();
    auto second = makePackage(p, "22222222-2222-4222-8222-222222222222");
    second->start();
    collect(*second, "/a/three.mp4", "three.mp4", "three");
    second->writePackageFile();
    second->finish();

    // An existing folder for the copies is reported with other words than one just created, and
    // the count after it makes sure that the message for a new folder is absent.
    EXPECT_EQ(out_.lines[1], "JSON files path set to: " + p.outputPath + "/ITEM01_VICSFILES");
    EXPECT_EQ(std::count_if(out_.lines.begin(), out_.lines.end(),
                            [](const std::string& l) {
                                return l.rfind("JSON Files Output path set to: ", 0) == 0;
                            }),
              0);
    const auto& doc = second->document()["value"][0];
    EXPECT_EQ(doc["CaseID"], "22222222-2222-4222-8222-222222222222");
    ASSERT_EQ(doc["Media"].size(), 1u);
    EXPECT_EQ(doc["Media"][0]["MediaID"], 0);
    EXPECT_EQ(test::readFile(p.outputPath + "/ITEM01.json"), second->documentText());
    // A later run replaces the package file but clears no copies: the first run's two images stay
    // although the new package does not name them.
    EXPECT_EQ(filesIn(second->classFolder(FileClass::Image)).size(), 2u);  // first run's copies
    EXPECT_EQ(filesIn(second->classFolder(FileClass::Video)),
              std::vector<std::string>{md5Of("three")});
    EXPECT_EQ(checkWithPython(*second, p), 1);
}

TEST_F(VicsPackageTest, RemovedClassFolderFailsItsCopiesAndAddsNoEntryForThem) {
    const VicsPackageParameters p = parameters();
    // start() alone makes the folders; this package is destroyed at once, without a package file.
    makePackage(p)->start();  // an earlier run made the folders
    fs::remove_all(p.outputPath + "/ITEM01_VICSFILES/IMAGES");

    auto package = makePackage(p);
    package->start();
    int failed = 0;
    // The two images fail and the video between them succeeds, so the test also shows that a
    // failure does not stop the files after it.
    for (const char* name : {"a.jpg", "b.mp4", "c.png"}) {
        try {
            collect(*package, std::string("/s/") + name, name, name);
        } catch (const TavrinError& e) {
            ++failed;
            EXPECT_NE(std::string(e.what()).find("IMAGES"), std::string::npos) << e.what();
        }
    }
    package->writePackageFile();
    package->finish();

    EXPECT_EQ(failed, 2);
    // A file is in the package with its copy or not at all.
    const auto& media = package->document()["value"][0]["Media"];
    ASSERT_EQ(media.size(), 1u);
    // The entry has MediaID 0 although a file failed before it: a failed file uses up no number,
    // so the numbers have no gaps.
    EXPECT_EQ(media[0]["MediaID"], 0);
    EXPECT_EQ(media[0]["MediaFiles"][0]["FileName"], "b.mp4");
    // The second start() finds the folder for the copies in place and does not make the removed
    // class folder again.
    EXPECT_FALSE(fs::exists(p.outputPath + "/ITEM01_VICSFILES/IMAGES"));
    EXPECT_EQ(filesIn(package->classFolder(FileClass::Video)),
              std::vector<std::string>{md5Of("b.mp4")});
    EXPECT_NE(
        std::find(out_.lines.begin(), out_.lines.end(), "JSON for ITEM01 with 1 Entries Generated"),
        out_.lines.end());
}

TEST_F(VicsPackageTest, CopyDroppedBeforeItsEntryLeavesNothing) {
    auto package = makePackage(parameters());
    package->start();
    {
        std::unique_ptr<PackageCopy> copy = package->beginCopy("x.jpg");
        ASSERT_NE(copy, nullptr);
        EXPECT_FALSE(copy->failed());
        copy->write("partial", 7);
        // While it is being written a copy has a temporary name, since its final name, the MD5, is
        // known only after the last byte. Destroying the copy without an entry removes that file.
        EXPECT_TRUE(fs::exists(copy->temporaryFile()));
    }  // the examination failed after reading
    EXPECT_TRUE(filesIn(package->classFolder(FileClass::Image)).empty());
    package->writePackageFile();
    package->finish();
}

TEST_F(VicsPackageTest, CopyThatCannotTakeItsNameIsReportedAndCleanedUp) {
    auto package = makePackage(parameters());
    package->start();
    const std::string images = package->classFolder(FileClass::Image);
    // A file cannot take the place of a folder, and the folder inside keeps this one from being
    // empty, so giving the copy its final name must fail.
    fs::create_directories(images + "/" + md5Of("abc") + "/occupied");  // a folder holds the name
    EXPECT_THROW(collect(*package, "/a.jpg", "a.jpg", "abc"), TavrinError);
    EXPECT_EQ(filesIn(images), std::vector<std::string>{md5Of("abc")});  // no temporary left
    // The entry comes after the copy has its name, so a failure there must leave the count at 0.
    EXPECT_EQ(package->entryCount(), 0);
    package->finish();
}

TEST_F(VicsPackageTest, CopyKeepsPermissionBitsButNotTimes) {
    const VicsPackageParameters p = parameters();
    auto package = makePackage(p);
    package->start();
    // Streamed while read, and read again from its path when no copy was begun.
    const fs::path source = dir_ / "old.png";
    struct Row {
        std::uint32_t bits;
        bool streamed;
        std::uint32_t expected;
    };
    // The last row's set-user-ID bit must not reach the copy: 04755 becomes 0755. The middle row
    // gives a read-only copy, which can still be filled because the test expects its full content
    // below.
    const Row rows[] = {{0750, true, 0750}, {0444, false, 0444}, {04755, true, 0755}};
    int n = 0;
    for (const Row& row : rows) {
        const std::string content = "content " + std::to_string(n++);
        test::writeFile(source, content);
        // Puts the source 87600 hours, ten years, into the past, so a copy that took over its time
        // could not pass the last check in this loop.
        fs::last_write_time(source, fs::file_time_type::clock::now() - std::chrono::hours(87600));
        // Left null for a row that is not streamed. recordFile then has to read the file at the
        // record's path, which is why the source really exists on disk here, unlike in most tests.
        std::unique_ptr<PackageCopy> copy;
        if (row.streamed) {
            copy = package->beginCopy("old.png");
            copy->write(content.data(), content.size());
        }
        FileRecord r = record(source.string(), "old.png", content, 0, row.bits);
        r.modified = "m";
        r.accessed = "a";
        r.created = "c";
        package->recordFile(r, copy.get());
        const std::string copyPath = package->classFolder(FileClass::Image) + "/" + md5Of(content);
        struct stat st {};
        ASSERT_EQ(stat(copyPath.c_str(), &st), 0);
        // The mask keeps the set-ID and sticky bits along with the permissions, so a leftover
        // special bit shows.
        EXPECT_EQ(st.st_mode & 07777, row.expected);
        EXPECT_EQ(test::readFile(copyPath), content);
        EXPECT_GT(fs::last_write_time(copyPath),
                  fs::last_write_time(source) + std::chrono::hours(24));
    }
    package->writePackageFile();
    package->finish();
}

TEST_F(VicsPackageTest, MediaSizeIsTheRecordsSizeToTheLastByte) {
    auto package = makePackage(parameters());
    package->start();
    // The record's size goes into the entry as it is, however large (the copy holds "abc").
    const std::uint64_t sizes[] = {0, 3, 9007199254740993u, 18446744073709551615u};
    for (const std::uint64_t size : sizes) {
        std::unique_ptr<PackageCopy> copy = package->beginCopy("a.jpg");
        copy->write("abc", 3);
        FileRecord r = record("/a.jpg", "a.jpg", "abc");
        r.size = size;
        package->recordFile(r, copy.get());
    }
    const auto& media = package->document().at("value").at(0).at("Media");
    ASSERT_EQ(media.size(), std::size(sizes));
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        EXPECT_EQ(media.at(i).at("MediaSize").get<std::uint64_t>(), sizes[i]);
        // The comma is part of the search, so that 3 cannot be found as the beginning of a longer
        // number.
        EXPECT_NE(package->documentText().find("\"MediaSize\":" + std::to_string(sizes[i]) + ","),
                  std::string::npos)
            << sizes[i];
    }
    EXPECT_EQ(filesIn(package->classFolder(FileClass::Image)), std::vector<std::string>{kAbcMd5});
    package->finish();
}

TEST_F(VicsPackageTest, FoldersThatCannotBeCreatedAndAPackageThatCannotBeWritten) {
    VicsPackageParameters p = parameters();
    // A regular file takes the item folder's place, so no folder can be made below it and no
    // package file written.
    p.outputPath = (dir_ / "not-a-folder").string();
    test::writeFile(p.outputPath, "a file where the item folder should be");
    auto package = makePackage(p);
    package->start();
    // Missing folders are logged but do not stop the package; what start() cannot do without is
    // the scratch file, which lies elsewhere.
    EXPECT_TRUE(package->started());
    EXPECT_TRUE(
        logHas("Error Creating JSON Files Output Folder Structure -- Ensure you have "
               "proper write permissions\nFailure: "));

    std::unique_ptr<PackageCopy> copy = package->beginCopy("a.jpg");
    ASSERT_NE(copy, nullptr);
    // The name is accepted, so the answer is a copy marked as failed and not null. The error comes
    // when the file is recorded, and so it is tied to that file.
    EXPECT_TRUE(copy->failed());
    EXPECT_THROW(collect(*package, "/a.jpg", "a.jpg", "abc"), TavrinError);
    EXPECT_EQ(package->entryCount(), 0);

    out_.lines.clear();
    out_.statuses.clear();
    // A package that cannot be written is the run's output failure; the scratch file stays.
    EXPECT_THROW(package->writePackageFile(), OutputError);
    EXPECT_TRUE(logHas("Error writing JSON blob to file for: ITEM01\nFailure: "));
    EXPECT_EQ(out_.statuses, std::vector<std::string>{
                                 "Writing JSON to File Please wait...This might take a second..."});
    EXPECT_EQ(out_.lines.front(), "Error writing JSON blob to file for: ITEM01");
    EXPECT_TRUE(fs::exists(package->scratchFile()));
}

TEST_F(VicsPackageTest, ShellThatCannotBeWrittenLeavesThePackageUnstarted) {
    VicsPackageParameters p = parameters();
    // The folder is missing, so the shell cannot be written. The item folder is sound, which
    // leaves the scratch file as the one cause.
    p.tempFolder = (dir_ / "no-such-folder/").string();
    auto package = makePackage(p);
    package->start();
    EXPECT_FALSE(package->started());
    EXPECT_EQ(out_.lines.back(), "Error writing JSON data to File");
    EXPECT_TRUE(logHas("Error writing Empty VICS JSON data to File\nFailure: "));

    // From here on every call must do nothing: the number of printed lines stays the same, and
    // neither a copy nor a package file appears.
    const std::size_t printed = out_.lines.size();
    EXPECT_FALSE(package->accepts("a.jpg"));
    EXPECT_EQ(package->beginCopy("a.jpg"), nullptr);
    collect(*package, "/a.jpg", "a.jpg", "abc");
    package->writePackageFile();
    package->finish();
    EXPECT_EQ(out_.lines.size(), printed);
    EXPECT_FALSE(fs::exists(package->packageFile()));
    // The class folder exists, or listing it would throw: the folders are made before the shell is
    // tried.
    EXPECT_TRUE(filesIn(package->classFolder(FileClass::Image)).empty());
}

TEST_F(VicsPackageTest, ShellThatCannotBeReadBackLeavesThePackageUnstarted) {
    VicsPackageHooks hooks;
    // Replaces the finished shell with JSON that breaks off, just before start() reads it back.
    hooks.afterShellWritten = [](const std::string& file) { test::writeFile(file, "{\"value\":"); };
    VicsPackage package(parameters(), out_, log_, hooks);
    package.start();
    EXPECT_FALSE(package.started());
    EXPECT_EQ(out_.lines.back(), "Error loading JSON Object");
    EXPECT_TRUE(logHas("Error Loading JSON Object as JSONdata\nFailure: "));
    package.writePackageFile();
    package.finish();
    // Still the last line, so neither writePackageFile() nor finish() has printed a summary for a
    // package that never started.
    EXPECT_EQ(out_.lines.back(), "Error loading JSON Object");
    EXPECT_FALSE(fs::exists(package.packageFile()));
    EXPECT_FALSE(fs::exists(package.scratchFile()));
}

TEST_F(VicsPackageTest, ScratchFileThatCannotBeDeleted) {
    auto package = makePackage(parameters());
    package->start();
    fs::remove(package->scratchFile());
    // A folder that is not empty now has the scratch file's name, so deleting it by that name
    // fails.
    fs::create_directories(package->scratchFile() + "/blocker");  // a full folder stays
    package->writePackageFile();
    package->finish();
    EXPECT_TRUE(logHas("Error Removing Temp File\nFailure: "));
    const auto at = std::find(out_.lines.begin(), out_.lines.end(), "Error removing temp file");
    ASSERT_NE(at, out_.lines.end());
    // Two places on, because the line of underscores comes between. The error does not end
    // finish(): the summary is still printed.
    EXPECT_EQ(*(at + 2), "JSON for ITEM01 with 0 Entries Generated");
}

TEST_F(VicsPackageTest, EmptyItemNumber) {
    const VicsPackageParameters p = parameters(PlatformKind::Linux, {.image = true}, "");
    // With an empty item every name made from it loses its prefix and keeps the rest: the package
    // is ".json" and the copies' folder "_VICSFILES". The outcome must still be a package that can
    // be read.
    auto package = makePackage(p);
    package->start();
    collect(*package, "/a.gif", "a.gif", "gif");
    package->writePackageFile();
    package->finish();
    EXPECT_EQ(package->packageFile(), extractions() + "CASE0001/.json");
    EXPECT_EQ(package->document()["value"][0]["Media"][0]["RelativeFilePath"],
              "\\_VICSFILES\\IMAGES\\" + md5Of("gif"));
    EXPECT_EQ(checkWithPython(*package, p), 1);
}

bool endsWith(std::string_view text, std::string_view end) {
    // The length is compared first, because with a shorter text the subtraction would wrap around
    // to a huge position.
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The document as one tree in memory, built from the records by the documented member order:
// what the package file must read, byte for byte, however many entries it has.
nlohmann::ordered_json inMemoryDocument(const std::string& guid, const std::string& item,
                                        const std::vector<FileRecord>& records) {
    // The package writer adds its entries to a file one at a time; this builds the same document
    // the simple way, as something to compare with. ordered_json keeps members in the order they
    // are set, so the order of the assignments below is the order in the text.
    nlohmann::ordered_json media = nlohmann::ordered_json::array();
    for (const FileRecord& r : records) {
        // Taken without a check, so each record's name must belong to one of the known classes.
        const FileClass fileClass = *classify(r.name);
        std::string filePath = r.path;
        std::replace(filePath.begin(), filePath.end(), '/', '\\');
        nlohmann::ordered_json file = nlohmann::ordered_json::object();
        file["MD5"] = r.md5;
        file["FileName"] = r.name;
        file["FilePath"] = filePath;
        file["Created"] = r.created;
        file["Written"] = r.modified;
        file["Accessed"] = r.accessed;
        file["Unallocated"] = false;
        file["SourceID"] = item;
        if (r.sector != 0) {
            file["PhysicalLocation"] = r.sector;
        }
        nlohmann::ordered_json entry = nlohmann::ordered_json::object();
        // The array's size before this entry is added, so the numbers run from 0 without gaps.
        entry["MediaID"] = media.size();
        entry["MD5"] = r.md5;
        entry["MediaSize"] = r.size;
        entry["RelativeFilePath"] =
            "\\" + item + "_VICSFILES\\" + std::string(packageFolderOf(fileClass)) + "\\" + r.md5;
        entry["MimeType"] = mimeTypeOf(fileClass);
        entry["IsPrecategorized"] = false;
        // array() turns the braces into a list with one object; the document has lists here even
        // where there is a single element.
        entry["MediaFiles"] = nlohmann::ordered_json::array({file});
        media.push_back(entry);
    }
    nlohmann::ordered_json caseObject = nlohmann::ordered_json::object();
    caseObject["CaseID"] = guid;
    caseObject["Media"] = media;
    caseObject["SourceApplicationName"] = "TAVRIN";
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
    document["@odata.context"] = kVicsODataContext;
    document["value"] = nlohmann::ordered_json::array({caseObject});
    return document;
}

TEST_F(VicsPackageTest, ThousandsOfEntriesGiveTheInMemoryDocumentByteForByte) {
    // The list mixes all the classes with upper-case extensions, a name outside ASCII and one with
    // a quote and a backslash, so escaping is exercised throughout and not just in a small test.
    const char* const names[] = {"beach.jpg", "CLIP.MP4",        "letter.docx", "Report.PDF",
                                 "a.tar.gz",  "caf\xc3\xa9.png", "q\"t\\.mov",  "x.ZIP"};
    const FileClassSwitches all{
        .image = true, .video = true, .document = true, .pdf = true, .archive = true};
    struct Row {
        PlatformKind kind;
        int entries;
    };
    const Row rows[] = {{PlatformKind::Linux, 3000}, {PlatformKind::Windows, 2000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(isWindows(row.kind) ? "windows" : "linux");
        const VicsPackageParameters p = parameters(row.kind, all);
        auto package = makePackage(p);
        package->start();
        std::vector<FileRecord> records;
        // Names repeat after 8 files, folders after 37 and contents after 251, so the same name
        // and content meet again after 2008. Every third file has sector 0 and so no
        // PhysicalLocation: i = 3 gives 0 and i = 4 gives 32.
        for (int i = 0; i < row.entries; ++i) {
            const std::string name = names[i % std::size(names)];
            // Contents repeat, so later copies replace earlier ones of the same MD5.
            records.push_back(record("/evidence/d" + std::to_string(i % 37) + "/" + name, name,
                                     "content " + std::to_string(i % 251), i % 3 ? i * 8 : 0));
            std::unique_ptr<PackageCopy> copy = package->beginCopy(name);
            ASSERT_NE(copy, nullptr) << name;
            const std::string content = "content " + std::to_string(i % 251);
            copy->write(content.data(), content.size());
            package->recordFile(records.back(), copy.get());
        }
        const std::string expected =
            vicsJsonText(inMemoryDocument(kExampleGuid, "ITEM01", records), row.kind);
        // Asking for the text in mid-run must give the finished document and must not disturb the
        // file that is still being written, which the comparison after finish() confirms.
        EXPECT_TRUE(package->documentText() == expected);  // while the run goes on
        package->writePackageFile();
        package->finish();
        const std::string written = test::readFile(package->packageFile());
        ASSERT_EQ(written.size(), expected.size());
        EXPECT_TRUE(written == expected);  // not printed: megabytes
        EXPECT_EQ(package->entryCount(), row.entries);
        EXPECT_EQ(checkWithPython(*package, p), row.entries);
        EXPECT_FALSE(fs::exists(package->scratchFile()));
    }
}

TEST_F(VicsPackageTest, ScratchFileHoldsTheDocumentThroughTheLastEntryMade) {
    const VicsPackageParameters p = parameters();
    auto package = makePackage(p);
    package->start();
    // The element at index k is the scratch file after k entries, and index 0 is the state that
    // start() leaves.
    std::vector<std::string> scratch{test::readFile(package->scratchFile())};
    for (int i = 0; i < 5; ++i) {
        collect(*package, "/s/" + std::to_string(i) + ".jpg", std::to_string(i) + ".jpg",
                "bytes " + std::to_string(i), i);
        scratch.push_back(test::readFile(package->scratchFile()));
    }
    package->writePackageFile();
    const std::string document = test::readFile(package->packageFile());
    package->finish();

    // Before any entry: the document up to the Media array's bracket. After each entry: that
    // entry on disk, ending with its closing brace; the package file continues every state.
    EXPECT_TRUE(endsWith(scratch[0], "\n            \"Media\":[")) << scratch[0];
    for (std::size_t k = 0; k < scratch.size(); ++k) {
        // Each state must be a plain beginning of the final package, so the file is only ever
        // added to and never rewritten.
        EXPECT_EQ(document.compare(0, scratch[k].size(), scratch[k]), 0) << k;
        if (k > 0) {
            EXPECT_GT(scratch[k].size(), scratch[k - 1].size()) << k;
            // The state ends at the brace with no comma after it. The comma is written together
            // with the next entry, once it is certain that there is one.
            EXPECT_TRUE(endsWith(scratch[k], "\n                }")) << k;
        }
    }
    // After the last entry only the closing lines are missing, so a scratch file left by a broken
    // run holds every entry made until then.
    EXPECT_EQ(document.substr(scratch.back().size()),
              "\n            ],\n            \"SourceApplicationName\":\"TAVRIN\"\n        }\n"
              "    ]\n}");
}

// Lowers the largest file size this process may write, so writes beyond it fail (EFBIG), and
// restores it when it goes.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // Going over the limit raises SIGXFSZ, which ends the process by default. It is ignored
        // before the limit is lowered, so that the write fails with an error instead.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        // Only the soft limit is lowered; with the hard limit untouched, the process may raise it
        // again afterwards.
        lowered.rlim_cur = bytes;
        active_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit() {
        // The limit goes back first and the signal handling second, so that there is no moment
        // with a low limit and a deadly signal.
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    bool active() const { return active_; }

  private:
    rlimit saved_{};
    void (*previousHandler_)(int) = SIG_DFL;
    bool active_ = false;
};

TEST_F(VicsPackageTest, EntryThatCannotReachTheScratchFileLeavesTheEarlierPackage) {
    const VicsPackageParameters p = parameters();
    // A package from before, which must come through this run unchanged.
    test::writeFile(p.outputPath + "/ITEM01.json", "an earlier run's package");
    auto package = makePackage(p);
    package->start();
    ASSERT_TRUE(package->started());
    int collected = 0;
    std::vector<std::string> failures;
    {
        // The limit applies to each file and not to their sum, so the copies of a few bytes stay
        // under it while the scratch file grows into it. Spread over 40 files, 16384 bytes leave
        // about 409 for each, and an indented entry takes more.
        const FileSizeLimit limit(16 * 1024);
        ASSERT_TRUE(limit.active());
        for (int i = 0; i < 40; ++i) {
            try {
                collect(*package, "/s/" + std::to_string(i) + ".jpg", std::to_string(i) + ".jpg",
                        "bytes " + std::to_string(i));
                ++collected;
            } catch (const TavrinError& e) {
                failures.push_back(e.what());
            }
        }
    }
    ASSERT_GT(collected, 0);
    ASSERT_FALSE(failures.empty());
    // Each file either succeeded or threw; none was lost in silence.
    EXPECT_EQ(collected + failures.size(), 40u);
    EXPECT_NE(failures.front().find("to the VICS scratch file " + package->scratchFile()),
              std::string::npos)
        << failures.front();
    EXPECT_NE(failures.front().find("File too large"), std::string::npos) << failures.front();
    // Every file after the first failure fails too; its copy is still made.
    EXPECT_EQ(filesIn(package->classFolder(FileClass::Image)).size(), 40u);

    // With entries missing, writing the package must fail as a whole instead of giving a shorter
    // document that looks complete, and the earlier package file stays in place.
    EXPECT_THROW(package->writePackageFile(), OutputError);
    EXPECT_TRUE(logHas("Error writing JSON blob to file for: ITEM01\nFailure: "));
    EXPECT_EQ(test::readFile(p.outputPath + "/ITEM01.json"), "an earlier run's package");
    EXPECT_TRUE(fs::exists(package->scratchFile()));
}

TEST(VicsJsonText, LayoutOfEmptyAndNestedContainers) {
    const auto doc = nlohmann::ordered_json::parse(
        R"({"a":[],"b":{},"c":[[1,[]],{"d":null,"e":-5,"f":true}],"g":"x/y"})");
    // Empty containers stay closed on their line at any depth, while others open with four more
    // blanks per level. The slash in "x/y" is not escaped, and Mac has LF line ends like Linux.
    EXPECT_EQ(vicsJsonText(doc, PlatformKind::Mac),
              "{\n    \"a\":[],\n    \"b\":{},\n    \"c\":[\n        [\n            1,\n"
              "            []\n        ],\n        {\n            \"d\":null,\n"
              "            \"e\":-5,\n            \"f\":true\n        }\n    ],\n"
              "    \"g\":\"x/y\"\n}");
}

TEST(VicsJsonText, Escapes) {
    struct Row {
        std::string text;
        std::string written;
    };
    const Row rows[] = {
        {"plain ~ text/", "\"plain ~ text/\""},
        {"\"\\\n\r\t\b\f", "\"\\\"\\\\\\n\\r\\t\\b\\f\""},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
        {"\xc3\xa9\xe2\x82\xac", "\"\\u00e9\\u20ac\""},
        {"\xf0\x9f\x98\x80", "\"\\ud83d\\ude00\""},
        {"\xff", "\"\\udcff\""},
        {std::string("\0", 1), "\"\\u0000\""},
    };
    for (const Row& row : rows) {
        std::string out;
        appendJsonString(out, row.text);
        EXPECT_EQ(out, row.written);
    }
}

TEST(RandomUuid, IsARandomVersionFourUuid) {
    const std::string a = randomUuid4();
    const std::string b = randomUuid4();
    for (const std::string& uuid : {a, b}) {
        EXPECT_TRUE(fitsPattern(uuid, "xxxxxxxx-xxxx-4xxx-xxxx-xxxxxxxxxxxx")) << uuid;
        // Position 19 is the first digit of the fourth group. Its two top bits are fixed for this
        // kind of UUID, which leaves 8, 9, a and b; the pattern above cannot express that.
        EXPECT_NE(std::string_view("89ab").find(uuid[19]), std::string_view::npos) << uuid;
    }
    EXPECT_NE(a, b);
    // Python parses the value and prints it again in standard form, so equality also confirms
    // lower case and the places of the hyphens.
    const test::CommandResult python = test::runPython(
        "import uuid,sys; u=uuid.UUID(sys.argv[1]); print(u.version, str(u)==sys.argv[1])", {a});
    EXPECT_EQ(python.output, "4 True\n");
}

// Trailing zeros are dropped, but one digit always stays after the point: 250 milliseconds give
// .25 and a whole second gives .0.
TEST(EpochSecondsText, ShortestFormWithFraction) {
    using std::chrono::system_clock;
    EXPECT_EQ(epochSecondsText(system_clock::time_point(std::chrono::seconds(1712345678))),
              "1712345678.0");
    EXPECT_EQ(epochSecondsText(system_clock::time_point(std::chrono::milliseconds(1712345678250))),
              "1712345678.25");
    EXPECT_EQ(
        epochSecondsText(system_clock::time_point(std::chrono::microseconds(1712345678123456))),
        "1712345678.123456");
}

}  // namespace
}  // namespace tavrin
