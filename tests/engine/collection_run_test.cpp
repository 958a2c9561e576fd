#include "engine/run/collection_run.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "engine/base/text_render.h"
#include "engine/location/start_sector.h"
#include "engine/location/volume_file_reader.h"
#include "engine/log/run_log.h"
#include "engine/platform/digest.h"
#include "engine/platform/file_access.h"
#include "engine/run/output_folder.h"
#include "engine/run/report_reader.h"
#include "engine/run/run_summary.h"
#include "engine/run/start_checks.h"
#include "support/ntfs_image.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using test::RecordingOutput;
using test::TempDir;
using test::writeFile;

// Every report row's size and MD5 are those of its archive member and of its package copy.
constexpr std::string_view kReportArchivePackageAgree = R"(
import csv, glob, hashlib, io, os, sys, tarfile, zipfile
report, archive, item = sys.argv[1:4]
rows = list(csv.reader(io.StringIO(report, newline='')))[1:]
if archive.endswith('.zip'):
    z = zipfile.ZipFile(archive)
    members = {n: z.read(n) for n in z.namelist()}
else:
    t = tarfile.open(archive)
    members = {m.name: t.extractfile(m).read() for m in t.getmembers()}
copies = {}
for f in glob.glob(os.path.join(item, '*_VICSFILES', '**', '*'), recursive=True):
    if os.path.isfile(f):
        copies[hashlib.md5(open(f, 'rb').read()).hexdigest().upper()] = os.path.getsize(f)
bad = []
for row in rows:
    data = members.get(row[0].lstrip('/'))
    if data is None or str(len(data)) != row[2] or hashlib.md5(data).hexdigest().upper() != row[6]:
        bad.append(('member', row[0], row[2], None if data is None else len(data)))
    if copies.get(row[6]) != int(row[2]):
        bad.append(('copy', row[0], row[2], copies.get(row[6])))
if bad or len(members) != len(rows):
    sys.exit('disagree: %r, %d members, %d rows' % (bad, len(members), len(rows)))
)";

// A workspace, a log, a recorded console and a source folder in one temporary folder.
class RunFixture : public ::testing::Test {
  protected:
    RunFixture() : workspace(Workspace::at((dir / "work").string(), PlatformKind::Linux)) {
        workspace.ensure();
        log.open(dir / "run.log");
        fs::create_directories(source());
    }
    ~RunFixture() override { platform::FaultInjection::clear(); }

    fs::path source() const { return dir / "src"; }
    std::string src(const std::string& rel) const { return (source() / rel).string(); }

    RunRequest form(const std::string& caseId = "2024-117", const std::string& item = "HD01") {
        RunRequest f;
        f.caseId = caseId;
        f.sourceId = item;
        f.targetFolder = source().string();
        return f;
    }

    // What a press of Start does, then the run and the summary; false when no run started.
    bool start(const RunRequest& f, RunOptions options = {}, int computeThreads = -1) {
        const OutputFolder folder = outputFolderStep(f.caseId, f.sourceId, workspace, out, log);
        StartHooks hooks;
        hooks.itemHoldsCollection = [](RunParameters&) { return true; };
        auto started = startRun(f, options, folder, workspace, counters, out, log, hooks);
        if (!std::holds_alternative<RunParameters>(started)) {
            params.reset();
            return false;
        }
        params = std::move(std::get<RunParameters>(started));
        RunServices services{out, log, clock, &gathered};
        services.computeThreads = computeThreads;
        services.sectorSettings = sectorSettings ? &*sectorSettings : nullptr;
        services.heldFiles = heldFiles;
        runCollection(*params, counters, services);
        endOfRunSummary(counters, std::chrono::seconds(5), out, log);
        log.flush();
        return true;
    }

    // A run that writes an archive of the format and a package of the .jpg files.
    bool startWithAllOutputs(const std::string& item, ContainerFormat format, int threads) {
        RunRequest f = form("2024-117", item);
        f.archiveEnabled = true;
        f.jsonEnabled = true;
        RunOptions options;
        options.containerFormats = format;
        options.acceptedExtensions = {".jpg"};
        options.classNames = {"Images"};
        return start(f, options, threads);
    }

    // Every report row has its archive member and package copy, with the same bytes.
    void expectOutputsAgree(ContainerFormat format) const {
        const std::string archive = params->outputPath + "/" + params->jobName +
                                    (format == ContainerFormat::Zip ? ".zip" : ".tar");
        const test::CommandResult check =
            test::runPython(kReportArchivePackageAgree, {report(), archive, params->outputPath});
        EXPECT_EQ(check.status, 0) << check.output;
    }

    std::string report() const {
        return test::readFile(params->outputPath + "/" + params->jobName + "_Report.csv");
    }
    std::vector<std::string> reportPaths() const {
        std::vector<std::string> paths;
        const auto rows = test::splitLines(report());
        for (std::size_t i = 1; i < rows.size(); ++i) {
            paths.push_back(rows[i].substr(1, rows[i].find("\",\"") - 1));
        }
        return paths;
    }
    std::string logText() {
        log.flush();
        return test::readFile(dir / "run.log");
    }
    bool printed(const std::string& line) const {
        return std::find(out.lines.begin(), out.lines.end(), line) != out.lines.end();
    }

    TempDir dir;
    Workspace workspace;
    RunLog log;
    RecordingOutput out;
    RunCounters counters;
    std::optional<RunParameters> params;
    bool gathered = false;
    std::optional<StartSectorSettings> sectorSettings;
    HeldFileReader* heldFiles = nullptr;
    RunClock clock = [] { return 0.0; };
};

TEST_F(RunFixture, StartChecksStopAtTheFirstFailureWithItsMessage) {
    struct Case {
        std::string caseId;
        std::string item;
        std::string source;
        std::string lastLine;
    } cases[] = {
        {"abc", "HD01", "", "Please enter valid Case Name containing at least 4 characters!"},
        {"2024-117", "HD01", "/no/such/folder",
         "Please Enter Valid Source Folder Containing Forensic Images and/or JSON Files"},
        {"../..", "HD01", "", ""},
        {"2024-117", "..", "", ""},
        {"2024/117", "HD01", "", ""},
        {"2024-117", "a\tb", "", ""},
    };
    for (const Case& c : cases) {
        out.lines.clear();
        RunRequest f = form(c.caseId, c.item);
        if (!c.source.empty()) {
            f.targetFolder = c.source;
        }
        EXPECT_FALSE(start(f)) << c.caseId;
        if (c.lastLine.empty()) {  // not a plain folder name: nothing created, Start refused
            EXPECT_NE(out.lines.back().find("must be plain folder names"), std::string::npos);
            EXPECT_FALSE(printed("Valid Case ID Entered"));
        } else {
            EXPECT_EQ(out.lines.back(), c.lastLine);
        }
    }
    EXPECT_FALSE(fs::exists(dir / "work" / "TavData" / "HD01"));
    EXPECT_FALSE(fs::exists(dir / "HD01"));
    // A refused start makes no case or item folder.
    EXPECT_FALSE(fs::exists(fs::path(workspace.extractions) / "2024-117"));
}

TEST_F(RunFixture, PressOfStartPrintsItsLinesInOrder) {
    writeFile(source() / "a.txt", "x");
    RunOptions options;
    options.acceptedExtensions = {".pdf"};
    options.classNames = {"PDF"};
    ASSERT_TRUE(start(form("    ", "HD01"), options));  // four blanks are a valid case number
    const std::string outputPath = workspace.extractions + "    /HD01";
    // The report, the list of what was not collected, the run record, then the acquisition
    // record.
    ASSERT_EQ(counters.sealed.size(), 4u);
    const SealedOutput& sealed = counters.sealed[0];
    EXPECT_EQ(sealed.name, "    _HD01_Report.csv");
    const SealedOutput& list = counters.sealed[1];
    EXPECT_EQ(list.name, "    _HD01_NotCollected.csv");
    const SealedOutput& record = counters.sealed[2];
    EXPECT_EQ(record.name, "    _HD01_Runs.txt");
    const SealedOutput& page = counters.sealed[3];
    EXPECT_EQ(page.name, "    _HD01_Acquisition.html");
    const std::vector<std::string> expected = {
        "Output path set to: " + outputPath,
        "['.pdf']",
        "['PDF']",
        outputPath,
        "Valid Case ID Entered",
        source().string(),
        "Valid Source Folder Entered!",
        "Valid Output Path Entered!",
        std::string(45, '-'),
        "Analyzing Disk Structure...",
        std::string(45, '-'),
        "Completed",
        "Total Files Successfully Read:\t1\n",
        "Sealed outputs (SHA-256):",
        "  " + sealed.name + "\n    SHA-256 " + sealed.sha256,
        "  " + list.name + "\n    SHA-256 " + list.sha256,
        "  " + record.name + "\n    SHA-256 " + record.sha256,
        "  " + page.name + "\n    SHA-256 " + page.sha256,
        "Total Runtime= 0:00:05",
    };
    EXPECT_EQ(out.lines, expected);
    EXPECT_EQ(out.statuses, std::vector<std::string>{"Searching target folder for files..."});
    EXPECT_NE(logText().find("Walking Target Folder: " + source().string() + "\n\n"),
              std::string::npos);
}

TEST_F(RunFixture, WalksTopDownAndClassifiesEveryKindOfEntry) {
    fs::create_directories(source() / "sub" / "deeper");
    fs::create_directories(source() / "other");
    writeFile(source() / "top.txt", "top");
    writeFile(source() / "sub" / "one.txt", "1");
    writeFile(source() / "sub" / "deeper" / "two.txt", "22");
    writeFile(source() / "other" / "three.txt", "333");
    fs::create_symlink(source() / "top.txt", source() / "link-to-file");
    fs::create_symlink(source() / "nowhere", source() / "broken-link");
    fs::create_directory_symlink(source() / "sub", source() / "link-to-folder");
    ASSERT_EQ(mkfifo(src("pipe").c_str(), 0644), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", src("sock").c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    ASSERT_TRUE(start(form()));
    close(sock);
    // Every entry that is not a folder counts, the link to a folder does not.
    EXPECT_EQ(counters.count, 8);
    const auto paths = reportPaths();
    ASSERT_EQ(paths.size(), 4u);
    EXPECT_EQ(paths[0], src("top.txt"));  // a folder's own entries before its sub-folders'
    const auto position = [&](const std::string& rel) {
        return std::find(paths.begin(), paths.end(), src(rel)) - paths.begin();
    };
    EXPECT_LT(position("sub/one.txt"), position("sub/deeper/two.txt"));
    EXPECT_EQ(counters.filesRead, 4);
    EXPECT_EQ(counters.filesFailed, 0);
    EXPECT_EQ(counters.counter, 8);  // every examination that returned, skipped ones included
    const std::string text = logText();
    EXPECT_NE(text.find("['" + src("link-to-file") + "', Skipped Link NOT a File]"),
              std::string::npos);
    EXPECT_NE(text.find("['" + src("broken-link") + "', Path does NOT exist]"), std::string::npos);
    EXPECT_NE(text.find("['" + src("pipe") + "', Skipped NOT a File]"), std::string::npos);
    EXPECT_NE(text.find("['" + src("sock") + "', Skipped NOT a File]"), std::string::npos);
    EXPECT_EQ(text.find("link-to-folder"), std::string::npos);
    // Each entry left out for its kind is listed with the reason, once.
    std::map<std::string, std::string> leftOut;
    for (const NotCollected& entry : counters.notCollected) {
        EXPECT_TRUE(leftOut.emplace(entry.path, entry.reason).second) << entry.path;
    }
    EXPECT_EQ(leftOut, (std::map<std::string, std::string>{
                           {src("link-to-file"), "a symbolic link: not followed"},
                           {src("pipe"), "not a regular file (a FIFO, socket or device): not read"},
                           {src("sock"), "not a regular file (a FIFO, socket or device): not read"},
                       }));
}

TEST_F(RunFixture, OpenAndReadFailuresAreCountedAndListed) {
    writeFile(source() / "a-locked.txt", "a");
    writeFile(source() / "b-bad-disk.txt", "bbbb");
    writeFile(source() / "c-fine.txt", "c");
    fs::create_directories(source() / "closed");
    writeFile(source() / "closed" / "hidden.txt", "h");
    platform::FaultInjection::set([&](platform::FaultInjection::Kind kind, const std::string& p) {
        using K = platform::FaultInjection::Kind;
        return (kind == K::Open && p == src("a-locked.txt")) ||
               (kind == K::Read && p == src("b-bad-disk.txt")) ||
               (kind == K::List && p == src("closed"));
    });
    ASSERT_TRUE(start(form()));
    EXPECT_EQ(counters.count, 3);  // the folder that cannot be listed is skipped in both walks
    EXPECT_EQ(reportPaths(), std::vector<std::string>{src("c-fine.txt")});
    EXPECT_EQ(counters.filesFailed, 2);
    // The folder is not skipped in silence: it is listed, printed, logged and counted.
    EXPECT_EQ(counters.foldersUnlisted, 1);
    const std::string unlisted =
        "the folder cannot be listed (Permission denied): nothing below "
        "it is collected";
    EXPECT_EQ(counters.notCollected, (std::vector<NotCollected>{{src("closed"), unlisted}}));
    EXPECT_TRUE(printed("Not collected: " + src("closed") + " -- " + unlisted));
    const std::string text = logText();
    EXPECT_NE(text.find("Open Failed: " + src("a-locked.txt")), std::string::npos);
    EXPECT_NE(text.find("Read Failed: " + src("b-bad-disk.txt")), std::string::npos);
    // The summary lists both, in the order they failed (the listing order of the folder).
    const auto first =
        std::find(out.lines.begin(), out.lines.end(),
                  "Warning: The following files could not be read, and were skipped");
    ASSERT_NE(first, out.lines.end());
    std::vector<std::string> listed(first + 1, first + 3);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{
                          src("a-locked.txt") + " -- Open Failed: Permission denied",
                          src("b-bad-disk.txt") + " -- Read Failed: Input/output error"}));
    EXPECT_EQ(*(first + 3), "Total File Read Errors:\t2\n");
    // The item folder itself says what it lacks, and why, in a list the seal covers.
    const std::string list = test::readFile(params->layout().notCollected());
    EXPECT_TRUE(list.starts_with("\"Run Started\",\"Path\",\"What\",\"Reason\"\r\n")) << list;
    for (const std::string& row :
         {"\"" + src("a-locked.txt") + "\",\"Open Failed\",\"Permission denied\"\r\n",
          "\"" + src("b-bad-disk.txt") + "\",\"Read Failed\",\"Input/output error\"\r\n",
          "\"" + src("closed") + "\",\"Not Listed\",\"" + unlisted + "\"\r\n"}) {
        EXPECT_NE(list.find(row), std::string::npos) << row << list;
    }
    EXPECT_TRUE(std::any_of(counters.sealed.begin(), counters.sealed.end(), [&](const auto& s) {
        return s.name == params->layout().notCollectedName();
    }));
}

TEST_F(RunFixture, AFileThatVanishesBetweenTheWalksIsReportedMissing) {
    writeFile(source() / "gone.txt", "g");
    writeFile(source() / "kept.txt", "k");
    platform::FaultInjection::set([&](platform::FaultInjection::Kind kind, const std::string& p) {
        if (kind == platform::FaultInjection::Kind::Open && p == src("gone.txt")) {
            fs::remove(p);
        }
        return false;
    });
    ASSERT_TRUE(start(form()));
    EXPECT_EQ(counters.count, 2);
    EXPECT_EQ(reportPaths(), std::vector<std::string>{src("kept.txt")});
    EXPECT_NE(logText().find("['" + src("gone.txt") + "', Path does NOT exist]"),
              std::string::npos);
}

TEST_F(RunFixture, NoReportNoRun) {
    writeFile(source() / "a.txt", "a");
    fs::create_directories(workspace.extractions + "2024-117/HD01/2024-117_HD01_Report.csv");
    ASSERT_TRUE(start(form()));
    EXPECT_EQ(counters.count, 0);
    EXPECT_EQ(counters.filesRead, 0);
    EXPECT_TRUE(std::any_of(out.lines.begin(), out.lines.end(), [](const std::string& l) {
        return l.starts_with("CSV File Failure: cannot create the report");
    }));
    EXPECT_NE(logText().find("CSV File Failure"), std::string::npos);
}

// Makes `depth` folders of long names, one inside the other, below `top` and a file in the
// deepest, reaching each from the one before (the whole path is too long for one system call).
// Returns the file's path.
std::string makeDeepFile(const fs::path& top, int depth, const std::string& content) {
    int folder = ::open(top.c_str(), O_DIRECTORY | O_CLOEXEC);
    std::string path = top.string();
    for (int i = 0; i < depth && folder >= 0; ++i) {
        const std::string name = std::string(200, 'd') + std::to_string(i);
        EXPECT_EQ(::mkdirat(folder, name.c_str(), 0755), 0);
        const int next = ::openat(folder, name.c_str(), O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        folder = next;
        path += "/" + name;
    }
    const int file = ::openat(folder, "deep.txt", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    EXPECT_EQ(::write(file, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(file);
    ::close(folder);
    return path + "/deep.txt";
}

// A file whose path is longer than the system takes in one call (PATH_MAX) is read like any
// other: its row, its member and its digest, and nothing is left out or failed.
TEST_F(RunFixture, AFileAtAPathLongerThanTheSystemTakesIsCollected) {
    writeFile(source() / "near.txt", "near");
    const std::string deep = makeDeepFile(source(), 30, "far below");
    ASSERT_GT(deep.size(), 6000u);
    RunRequest request = form();
    request.archiveEnabled = true;
    ASSERT_TRUE(start(request));
    EXPECT_EQ(counters.filesFailed, 0);
    EXPECT_TRUE(counters.notCollected.empty()) << counters.notCollected.front().path;
    const std::vector<std::string> paths = reportPaths();
    EXPECT_NE(std::find(paths.begin(), paths.end(), deep), paths.end());
    EXPECT_NE(report().find("\"75BD07258AC497B40FD52547BEB64E00\""), std::string::npos);  // MD5
    const test::CommandResult tar = test::runCommand({"tar", "tf", params->layout().tarArchive()});
    EXPECT_NE(tar.output.find(deep.substr(1)), std::string::npos);
}

TEST_F(RunFixture, TheRunNeverCollectsItsOwnTavDataAndListsItOnce) {
    // The work directory, and with it TavData and the output folder, lies inside the source.
    workspace = Workspace::at(src("case-work"), PlatformKind::Linux);
    workspace.ensure();
    writeFile(source() / "evidence.txt", "e");
    writeFile(workspace.temp + "scratch.txt", "s");
    ASSERT_TRUE(start(form()));
    EXPECT_EQ(reportPaths(), std::vector<std::string>{src("evidence.txt")});
    const NotCollected tavData{src("case-work/TavData"),
                               "the program's own TavData folder: left out"};
    EXPECT_EQ(counters.notCollected, std::vector<NotCollected>{tavData});
    const std::string line = "Not collected: " + tavData.path + " -- " + tavData.reason;
    EXPECT_EQ(std::count(out.lines.begin(), out.lines.end(), line), 1);
    EXPECT_TRUE(printed("Total Not Collected:\t1\n"));
    // A source folder inside TavData (an earlier case): the run's own case folder is left out.
    RunRequest inside = form("2024-118");
    inside.targetFolder = src("case-work/TavData/Extractions");
    ASSERT_TRUE(start(inside));
    // The earlier case's report and seal are files like any other there.
    EXPECT_EQ(
        reportPaths(),
        (std::vector<std::string>{
            src("case-work/TavData/Extractions/2024-117/HD01/2024-117_HD01_Report.csv"),
            src("case-work/TavData/Extractions/2024-117/HD01/2024-117_HD01_Seal.sha256"),
            src("case-work/TavData/Extractions/2024-117/HD01/2024-117_HD01_NotCollected.csv"),
            src("case-work/TavData/Extractions/2024-117/HD01/2024-117_HD01_Runs.txt"),
            src("case-work/TavData/Extractions/2024-117/HD01/2024-117_HD01_Acquisition.html")}));
    ASSERT_EQ(counters.notCollected.size(), 1u);
    EXPECT_EQ(counters.notCollected[0].reason, "the run's own case folder: left out");
}

// Device files, FIFOs and sockets are listed as not files without ever being opened: a FIFO
// with no writer cannot block the run, and /dev/zero behind a link is never read.
TEST_F(RunFixture, DevicesPipesAndLinksToDevicesAreNeverOpened) {
    writeFile(source() / "plain.txt", "p");
    ASSERT_EQ(mknod(src("zero-device").c_str(), S_IFCHR | 0644, makedev(1, 5)), 0);
    ASSERT_EQ(mkfifo(src("no-writer").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", source() / "link-to-zero");
    std::vector<std::string> opened;
    platform::FaultInjection::set([&](platform::FaultInjection::Kind kind, const std::string& p) {
        if (kind == platform::FaultInjection::Kind::Open) {
            opened.push_back(p);
        }
        return false;
    });
    for (const int threads : {0, 1}) {
        opened.clear();
        ASSERT_TRUE(start(form("2024-117", "T" + std::to_string(threads)), {}, threads));
        EXPECT_EQ(opened, std::vector<std::string>{src("plain.txt")});
        EXPECT_EQ(counters.count, 4);
        EXPECT_EQ(reportPaths(), std::vector<std::string>{src("plain.txt")});
    }
    const std::string text = logText();
    EXPECT_NE(text.find("['" + src("zero-device") + "', Skipped NOT a File]"), std::string::npos);
    EXPECT_NE(text.find("['" + src("no-writer") + "', Skipped NOT a File]"), std::string::npos);
    EXPECT_NE(text.find("['" + src("link-to-zero") + "', Skipped Link NOT a File]"),
              std::string::npos);
}

// Files that grow, shrink (also to a block boundary) or are rewritten while the run reads them:
// each is recorded with the bytes read, and report, archive and package copy hold those bytes.
// The change happens inside the run's own read of the file's second block.
TEST_F(RunFixture, FilesThatChangeWhileReadAreRecordedAsReadAndListed) {
    constexpr std::size_t kMiB = 1 << 20;
    const std::string block(kMiB, 'x');
    struct Change {
        std::string name;
        std::function<void(const std::string& path)> apply;
        std::string detail;
    };
    const std::vector<Change> changes = {
        {"grows.jpg", [&](const std::string& p) { std::ofstream(p, std::ios::app) << block; },
         "its size went from 3145728 to 4194304 bytes while it was read"},
        {"shrinks.jpg", [](const std::string& p) { fs::resize_file(p, 1500000); },
         "it ended after 1500000 of its 3145728 bytes"},
        {"shrinks-to-a-block.jpg", [&](const std::string& p) { fs::resize_file(p, 2 * kMiB); },
         "it ended after 2097152 of its 3145728 bytes"},
        {"rewritten.jpg",
         [&](const std::string& p) {
             std::fstream(p, std::ios::in | std::ios::out | std::ios::binary).write("y", 1);
         },
         "its modified time changed while it was read"},
    };
    for (const auto& [format, threads] :
         std::vector<std::pair<ContainerFormat, int>>{{ContainerFormat::Tar, 0},
                                                      {ContainerFormat::Tar, 2},
                                                      {ContainerFormat::Zip, 0},
                                                      {ContainerFormat::Zip, 2}}) {
        out.lines.clear();
        std::map<std::string, int> reads;
        for (const Change& c : changes) {
            writeFile(source() / c.name, block + std::string(kMiB, 'a') + std::string(kMiB, 'b'));
            // Before the file's times move, so that only the change itself moves them.
            fs::last_write_time(source() / c.name,
                                fs::file_time_type::clock::now() - std::chrono::hours(1));
        }
        writeFile(source() / "steady.jpg", "steady");
        platform::FaultInjection::set(
            [&](platform::FaultInjection::Kind kind, const std::string& p) {
                for (const Change& c : changes) {
                    if (kind == platform::FaultInjection::Kind::Read && p == src(c.name) &&
                        ++reads[p] == 2) {
                        c.apply(p);
                    }
                }
                return false;
            });
        ASSERT_TRUE(startWithAllOutputs(fmt::format("C{}{}", static_cast<int>(format), threads),
                                        format, threads));
        platform::FaultInjection::clear();
        EXPECT_EQ(counters.filesFailed, 0);
        EXPECT_EQ(counters.filesRead, 5);
        std::vector<std::string> expected;
        for (const Change& c : changes) {
            expected.push_back(src(c.name));
            EXPECT_TRUE(std::any_of(out.lines.begin(), out.lines.end(), [&](const std::string& l) {
                return l.starts_with(bracketWarning(src(c.name), "changed while collected: ")
                                         .substr(0, src(c.name).size() + 4)) &&
                       l.find(c.detail) != std::string::npos;
            })) << c.name;
        }
        std::vector<std::string> listed = counters.changedFiles.kept();
        std::sort(listed.begin(), listed.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listed, expected);
        EXPECT_TRUE(printed("Total Files changed while collected:\t4\n"));
        expectOutputsAgree(format);
    }
}
std::string md5Hex(const std::string& bytes) {
    Md5Digest digest;
    digest.update(bytes.data(), bytes.size());
    unsigned char md5[16];
    digest.finish(md5);
    return md5Text(md5);
}

// Stands for the volume: gives a held file's bytes from a copy taken when the run asks, or
// refuses the files it is told to with a cause that holds for the whole volume.
class HeldFilesFromCopies : public HeldFileReader {
  public:
    VolumeOpen open(const std::string& path) override {
        VolumeOpen out;
        if (refused.count(path)) {
            out.failure = out.sharedCause =
                "run Tavrin as administrator to read it through the volume";
            return out;
        }
        EXPECT_TRUE(platform::entryStatus(path, out.status));
        out.stream = std::make_unique<Copy>(test::readFile(path));
        return out;
    }

    std::set<std::string> refused;

  private:
    struct Copy : platform::ContentStream {
        explicit Copy(std::string bytes) : bytes(std::move(bytes)) {}
        long long read(void* buffer, std::size_t n) override {
            n = std::min(n, bytes.size() - at);
            std::memcpy(buffer, bytes.data() + at, n);
            at += n;
            return static_cast<long long>(n);
        }
        const std::string& failure() const override { return none; }
        std::string bytes;
        std::size_t at = 0;
        std::string none;
    };
};

// Files another program holds: one whose open is refused and one whose read a lock breaks off
// after its first block are read the other way, whole (the second from its first byte again,
// its member taken back and written anew); files that cannot be read so fail with the reason,
// and the cause shared by all is said once.
TEST_F(RunFixture, FilesInUseAreReadAnotherWayOrFailWithWhatWouldReadThem) {
    constexpr std::size_t kMiB = 1 << 20;
    const std::string big = std::string(kMiB, 'a') + std::string(kMiB, 'b') + "end";
    HeldFilesFromCopies copies;
    heldFiles = &copies;
    for (const auto& [format, threads] : std::vector<std::pair<ContainerFormat, int>>{
             {ContainerFormat::Tar, 0}, {ContainerFormat::Zip, 2}}) {
        out.lines.clear();
        counters = {};
        writeFile(source() / "hive.jpg", "held without sharing");
        writeFile(source() / "locked.jpg", big);
        writeFile(source() / "plain.jpg", "plain");
        writeFile(source() / "refused-1.dat", "r1");
        writeFile(source() / "refused-2.dat", "r2");
        copies.refused = {src("refused-1.dat"), src("refused-2.dat")};
        int lockedReads = 0;
        platform::FaultInjection::set(
            [&](platform::FaultInjection::Kind kind, const std::string& p) {
                using K = platform::FaultInjection::Kind;
                return (kind == K::Share && (p == src("hive.jpg") || copies.refused.count(p))) ||
                       (kind == K::Lock && p == src("locked.jpg") && ++lockedReads == 2);
            });
        ASSERT_TRUE(startWithAllOutputs(fmt::format("H{}", threads), format, threads));
        platform::FaultInjection::clear();

        std::vector<std::string> collected = reportPaths();
        std::sort(collected.begin(), collected.end());
        EXPECT_EQ(collected,
                  (std::vector<std::string>{src("hive.jpg"), src("locked.jpg"), src("plain.jpg")}));
        EXPECT_NE(report().find(md5Hex(big)), std::string::npos);
        std::vector<std::string> throughVolume;
        for (const FileNote& note : counters.readThroughVolume) {
            throughVolume.push_back(note.path);
            EXPECT_EQ(note.reason, "");
        }
        std::sort(throughVolume.begin(), throughVolume.end());
        EXPECT_EQ(throughVolume, (std::vector<std::string>{src("hive.jpg"), src("locked.jpg")}));
        EXPECT_TRUE(printed("Total Read Through the Volume:\t2\n"));
        EXPECT_EQ(counters.filesRead, 3);
        EXPECT_EQ(counters.examined, 5);
        const std::string reason =
            "in use by another program; run Tavrin as administrator to read it through the volume";
        EXPECT_EQ(counters.failedFiles,
                  (std::vector<FailedFile>{{src("refused-1.dat"), "Open Failed", reason},
                                           {src("refused-2.dat"), "Open Failed", reason}}));
        EXPECT_EQ(std::count(out.lines.begin(), out.lines.end(),
                             "Files in use will not be read through the volume: run Tavrin as "
                             "administrator to read it through the volume"),
                  1);
        expectOutputsAgree(format);
    }
}

// A file given as the source is refused with a message that says so, before anything of the
// item is written (an empty report would look like an empty folder).
TEST_F(RunFixture, SourceThatIsAFileIsRefused) {
    writeFile(source() / "lonely.txt", "x");
    RunRequest f = form();
    f.targetFolder = src("lonely.txt");
    EXPECT_FALSE(start(f));
    EXPECT_TRUE(printed("The source " + src("lonely.txt") +
                        " is a file, not a folder: choose the folder that holds it."));
    EXPECT_FALSE(fs::exists(workspace.extractions + "2024-117/HD01/2024-117_HD01_Report.csv"));
}

TEST_F(RunFixture, KeywordGateExaminesOncePerContainedKeyword) {
    fs::create_directories(source() / "X" / "2023");
    writeFile(source() / "X" / "2023" / "Report.pdf", "pdf");
    writeFile(source() / "X" / "plain.txt", "p");
    writeFile(dir / "keywords.txt", "report 2023\n");
    RunRequest f = form();
    f.keywordFilteringEnabled = true;
    f.keywordFileInput = (dir / "keywords.txt").string();
    ASSERT_TRUE(start(f));
    const auto rows = test::splitLines(report());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[1].ends_with(",\"report\"\r"));
    EXPECT_TRUE(rows[2].ends_with(",\"2023\"\r"));
    EXPECT_EQ(counters.filesRead, 2);
    EXPECT_EQ(counters.counter, 2);
    const std::string hit = src("X/2023/Report.pdf");
    const auto match =
        std::find(out.lines.begin(), out.lines.end(), "Found Keyword Match in: " + hit);
    ASSERT_NE(match, out.lines.end());
    EXPECT_EQ(*(match + 1), "Keyword: report");
    const std::string text = logText();
    EXPECT_NE(text.find("['" + src("X/plain.txt") + "', Skipped, NO Keyword Match]"),
              std::string::npos);
    EXPECT_NE(text.find("File Counter: 2"), std::string::npos);
    // The next run without filtering leaves the keyword field empty.
    ASSERT_TRUE(start(form()));
    for (const auto& row : test::splitLines(report())) {
        EXPECT_TRUE(row.ends_with("\"Keyword\"\r") || row.ends_with(",\"\"\r")) << row;
    }
}

TEST_F(RunFixture, KeywordFileThatIsALinkStartsNoRun) {
    writeFile(dir / "real.txt", "word");
    fs::create_symlink(dir / "real.txt", dir / "link.txt");
    RunRequest f = form();
    f.keywordFilteringEnabled = true;
    f.keywordFileInput = (dir / "link.txt").string();
    EXPECT_FALSE(start(f));
    const std::vector<std::string> tail(out.lines.end() - 3, out.lines.end());
    EXPECT_EQ(tail,
              (std::vector<std::string>{(dir / "link.txt").string() + " Selected",
                                        "Invalid Keyword File Selected : Please Check Keyword File",
                                        "Error building Keyword Set"}));
    EXPECT_NE(logText().find("Skipped Link NOT a File]"), std::string::npos);
    EXPECT_NE(logText().find("Building of Keyword Set Failed"), std::string::npos);

    f.keywordFileInput = (dir / "missing.txt").string();
    EXPECT_FALSE(start(f));
    EXPECT_EQ(out.lines.back(), "Please select valid keyword file");
}

TEST_F(RunFixture, BannerAndProgressAreThrottled) {
    for (int i = 0; i < 4; ++i) {
        writeFile(source() / ("f" + std::to_string(i)), "x");
    }
    double now = 100.0;
    clock = [&] { return now += 1.0; };  // every look at the clock is one second later
    ASSERT_TRUE(start(form()));
    const std::string rule(32, '=');
    const auto banners = std::count(out.lines.begin(), out.lines.end(), rule) / 2;
    const auto progress =
        std::count_if(out.lines.begin(), out.lines.end(),
                      [](const std::string& l) { return l.ends_with(" files sifted."); });
    // Timers start at 101. Per file the clock is read for the banner, then for the progress:
    // 102 and 103 (too soon), 104 (banner) and 105 (progress), 106 and 107, 108 and 109.
    EXPECT_EQ(banners, 2);
    EXPECT_EQ(progress, 2);
    EXPECT_TRUE(printed("2 of 4 files sifted."));
    EXPECT_TRUE(printed("4 of 4 files sifted."));
    EXPECT_TRUE(std::any_of(out.statuses.begin(), out.statuses.end(), [](const std::string& s) {
        return s.starts_with("Collecting Files: HD01 ") && s.ends_with("%");
    }));
}

TEST_F(RunFixture, EmptyItemNumberUsesTheCaseFolder) {
    writeFile(source() / "a.jpg", "a");
    RunRequest request = form("2024-117", "");
    request.jsonEnabled = true;
    ASSERT_TRUE(start(request));
    EXPECT_EQ(params->jobName, "2024-117_");
    const std::string folder = workspace.extractions + "2024-117/";
    EXPECT_TRUE(fs::exists(folder + "2024-117__Report.csv"));
    // The package is named after the case, never a hidden ".json".
    EXPECT_TRUE(fs::exists(folder + "2024-117.json"));
    EXPECT_TRUE(fs::is_directory(folder + "2024-117_VICSFILES"));
    EXPECT_FALSE(fs::exists(folder + ".json"));
    // The seal names each output whole, as sha256sum -c in the case folder needs.
    std::vector<std::string> sealed;
    for (const SealedOutput& output : counters.sealed) {
        sealed.push_back(output.name);
    }
    EXPECT_EQ(sealed,
              (std::vector<std::string>{"2024-117__Report.csv", "2024-117.json",
                                        "2024-117__NotCollected.csv", "2024-117__PackageTypes.txt",
                                        "2024-117__Runs.txt", "2024-117__Acquisition.html"}));
}

// An item folder of an empty item number that holds a package of the earlier names keeps them:
// a later run continues that package and verify checks it.
TEST(ItemLayout, AnEmptyItemKeepsThePackageNamesItsFolderAlreadyHolds) {
    struct Case {
        const char* item;
        const char* earlier;  // what the folder already holds
        const char* package;
        const char* copies;
    };
    const std::vector<Case> cases = {{"", nullptr, "C-1.json", "C-1_VICSFILES"},
                                     {"", ".json", ".json", "_VICSFILES"},
                                     {"", "_VICSFILES", ".json", "_VICSFILES"},
                                     {"HD1", ".json", "HD1.json", "HD1_VICSFILES"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.earlier ? c.earlier : "nothing");
        TempDir dir;
        if (c.earlier) {
            fs::create_directories(dir / c.earlier);
        }
        const CaseLayout layout =
            itemLayout(dir.path().string(), "C-1", c.item, PlatformKind::Linux);
        EXPECT_EQ(layout.packageName(), c.package);
        EXPECT_EQ(layout.packageFilesName(), c.copies);
    }
}

TEST(RunSummary, ListsFailuresThenTotalsAndRuntime) {
    TempDir dir;
    RunLog log;
    log.open(dir / "x.log");
    RecordingOutput out;
    RunCounters counters;
    counters.filesRead = 7;
    counters.filesFailed = 3;
    counters.failedFiles = {{"/a", "Open Failed", "Permission denied"},
                            {"/b", "Read Failed", "Input/output error"},
                            {"/c", "Digest Failed", ""}};
    endOfRunSummary(counters, std::chrono::milliseconds(5250), out, log);
    const std::vector<std::string> expected = {
        "Completed with 3 failed files",
        "Warning: The following files could not be read, and were skipped",
        "/a -- Open Failed: Permission denied",
        "/b -- Read Failed: Input/output error",
        "/c -- Digest Failed",
        "Total File Read Errors:\t3\n",
        "Total Files Successfully Read:\t7\n",
        "Total Runtime= 0:00:05.250000"};
    EXPECT_EQ(out.lines, expected);
    const std::string text = test::readFile(dir / "x.log");
    EXPECT_NE(text.find(" Import Finished\n"), std::string::npos);
    EXPECT_NE(text.find(" Completed with 3 failed files\n"), std::string::npos);
    EXPECT_NE(text.find(" \n Total Runtime= 0:00:05.250000 seconds\n"), std::string::npos);
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

StartSectorSettings windowsLookup(const fs::path& tools, const fs::path& volume) {
    StartSectorSettings settings;
    settings.platform = PlatformKind::Windows;
    settings.tools = SleuthKitTools::forPlatform(PlatformKind::Windows, tools.string());
    settings.driveVolumes = {{"*", volume.string()}};
    return settings;
}

// A file whose start sector is not found is collected all the same: its row, member and package
// entry are there with sector 0, and it is listed apart with the reason. A cause that holds for
// the whole run is said once at its start; a file's own cause is said at the file.
TEST_F(RunFixture, AMissingStartSectorIsNotAMissingFile) {
    writeFile(source() / "a.jpg", "aaa");
    fs::create_directories(source() / "sub");
    writeFile(source() / "sub" / "b.jpg", "bbbb");
    const test::NtfsImage image(dir.path(), "volume.img", {512, 4096, 4});
    const fs::path tools = test::windowsSleuthKitFolder(dir.path());
    const struct Case {
        std::string item;
        std::optional<StartSectorSettings> lookup;
        std::string reason;  // the start of the reason every file gets
        bool runWide;
    } cases[] = {
        {"LINUX", std::nullopt, "start sectors are found on Windows NTFS volumes only", true},
        {"NOTOOLS", windowsLookup(dir / "no-tools", image.path()),
         "The Sleuth Kit's tools cannot be started", true},
        {"UNREADABLE", windowsLookup(tools, dir / "no-volume.img"),
         "fsstat could not read the volume", true},
        // The files' Linux paths are not on the image: ifind finds neither.
        {"NOTONVOLUME", windowsLookup(tools, image.path()), "ifind found no MFT entry", false},
    };
    // Started with its working directory in the source folder, as a prompt opened on the
    // evidence drive would be: the run writes nothing there.
    const fs::path before = fs::current_path();
    fs::current_path(source());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        out.lines.clear();
        sectorSettings = c.lookup;
        RunRequest f = form("2024-117", c.item);
        f.archiveEnabled = true;
        f.jsonEnabled = true;
        RunOptions options;
        options.acceptedExtensions = {".jpg"};
        options.classNames = {"Image"};
        options.physicalLocation = true;
        ASSERT_TRUE(start(f, options));

        EXPECT_EQ(counters.filesRead, 2);
        EXPECT_EQ(counters.filesFailed, 0);
        ASSERT_EQ(counters.sectorsNotFound.size(), 2U);
        for (const SectorNotFound& file : counters.sectorsNotFound) {
            EXPECT_EQ(file.reason.rfind(c.reason, 0), 0U) << file.reason;
        }
        std::ifstream report(params->outputPath + "/" + params->jobName + "_Report.csv");
        int rows = 0;
        readReport(report, [&](ReportRow&& row) {
            ++rows;
            EXPECT_EQ(row.sector, "0");
        });
        EXPECT_EQ(rows, 2);
        const auto members =
            test::runCommand({"tar", "tf", params->outputPath + "/" + params->jobName + ".tar"});
        EXPECT_EQ(test::splitLines(members.output).size(), 2U);
        const std::string package = test::readFile(params->outputPath + "/" + c.item + ".json");
        EXPECT_EQ(package.find("PhysicalLocation"), std::string::npos);
        EXPECT_NE(package.find("a.jpg"), std::string::npos);

        const auto startsWith = [&](const std::string& prefix) {
            return std::count_if(out.lines.begin(), out.lines.end(), [&](const std::string& line) {
                return line.rfind(prefix, 0) == 0;
            });
        };
        EXPECT_EQ(startsWith("Start sectors will not be found: " + c.reason), c.runWide ? 1 : 0);
        EXPECT_EQ(startsWith("Start sector not found: " + src("")), c.runWide ? 0 : 2);
        // The summary: the reason once, then the files.
        EXPECT_EQ(startsWith("Start sector not found: " + c.reason), c.runWide ? 1 : 2);
        EXPECT_TRUE(printed("    " + src("a.jpg")));
        EXPECT_TRUE(printed("Total Start Sectors Not Found:\t2\n"));
        EXPECT_NE(logText().find("Start sector not found: " + c.reason), std::string::npos);
    }
    fs::current_path(before);
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(source())) {
        entries.push_back(fs::relative(entry.path(), source()).string());
    }
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"a.jpg", "sub", "sub/b.jpg"}));
}

}  // namespace
}  // namespace tavrin
