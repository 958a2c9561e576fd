// A run on several threads writes exactly what a run on one thread writes: the same console
// lines, log entries, report, archive members and package entries, in the same order.
#include "engine/run/collection_pipeline.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "engine/log/run_log.h"
#include "engine/run/collection_run.h"
#include "engine/run/output_folder.h"
#include "engine/run/start_checks.h"
#include "engine/run/tree_walk.h"
#include "engine/vics/file_class.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using test::RecordingOutput;
using test::TempDir;
using test::writeFile;

struct RunResult {
    std::vector<std::string> lines;
    std::vector<std::string> statuses;
    std::string report;
    std::string archive;
    std::string archivePath;
    std::string package;  // the package document without its build time and identity
    std::vector<std::pair<std::string, std::string>> copies;  // name and content, by name
    std::vector<std::string> logMessages;                     // without their timestamps
    RunCounters counters;
};

// A tree with large and small files, links, a pipe, keyword matches, failures.
void buildTree(const fs::path& root) {
    fs::create_directories(root / "Invoices" / "2023");
    fs::create_directories(root / "photos");
    std::string big(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    writeFile(root / "Invoices" / "2023" / "invoice-big.bin", big);
    for (int i = 0; i < 40; ++i) {
        writeFile(root / "Invoices" / ("inv" + std::to_string(i) + ".pdf"),
                  std::string(i * 300, 'p'));
        writeFile(root / "photos" / ("img" + std::to_string(i) + ".jpg"),
                  std::string(i * 700, 'j'));
    }
    writeFile(root / "photos" / "unreadable-invoice.jpg", "x");
    writeFile(root / "photos" / "locked.jpg", "y");
    writeFile(root / "photos" / "empty-invoice.txt", "");
    fs::create_symlink(root / "photos" / "img1.jpg", root / "photos" / "link-invoice.jpg");
    fs::create_symlink(root / "nowhere", root / "broken");
    mkfifo((root / "photos" / "pipe").c_str(), 0644);
}

// How a run is made: its archive format, whether it packages, and the pipeline's shape.
struct RunShape {
    int threads = 0;
    ContainerFormat format = ContainerFormat::Tar;
    bool package = true;
    std::size_t blockSize = 64 * 1024;  // large files stream through a small pool
    std::size_t blockCount = 8;
    std::size_t jobsInFlight = 0;
    std::uint64_t pieceSize = 0;      // 0: the run's default
    RunProgress* progress = nullptr;  // live figures, when a test reads them
};

// The lines of a text without those that differ by run (times and identities).
std::vector<std::string> stableLines(const std::string& text) {
    std::vector<std::string> kept;
    for (const std::string& line : test::splitLines(text)) {
        if (line.find("Build Time") == std::string::npos &&
            line.find("CaseID") == std::string::npos &&
            line.find("Start Time") == std::string::npos) {
            kept.push_back(line);
        }
    }
    return kept;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// Runs into a fresh work folder at the same place each time, so paths compare equal.
RunResult collect(const fs::path& work, const fs::path& source, const fs::path& keywords,
                  const RunShape& shape) {
    fs::remove_all(work);
    const Workspace workspace = Workspace::at(work.string(), PlatformKind::Linux);
    workspace.ensure();
    RunLog log;
    log.open(work / "run.log");
    RecordingOutput out;
    RunRequest form;
    form.caseId = "2024-117";
    form.sourceId = "HD01";
    form.targetFolder = source.string();
    form.archiveEnabled = true;
    form.jsonEnabled = shape.package;
    form.keywordFilteringEnabled = !keywords.empty();
    form.keywordFileInput = keywords.string();
    RunOptions options;
    options.containerFormats = shape.format;
    FileTypeLists lists = buildFileTypeLists({true, true, true, true, true});
    options.acceptedExtensions = lists.acceptedExtensions;
    options.classNames = lists.classNames;
    RunResult result;
    const OutputFolder folder = outputFolderStep(form.caseId, form.sourceId, workspace, out, log);
    auto started = startRun(form, options, folder, workspace, result.counters, out, log);
    if (!std::holds_alternative<RunParameters>(started)) {
        ADD_FAILURE() << "the run did not start: " << joined(out.lines);
        return result;
    }
    const RunParameters& params = std::get<RunParameters>(started);
    double now = 0;
    RunServices services{out, log, [&] { return now += 0.7; }};
    services.computeThreads = shape.threads;
    services.blockSize = shape.blockSize;
    services.blockCount = shape.blockCount;
    services.jobsInFlight = shape.jobsInFlight;
    services.pieceSize = shape.pieceSize;
    services.progress = shape.progress;
    runCollection(params, result.counters, services);
    log.flush();
    result.lines = out.lines;
    result.statuses = out.statuses;
    result.report = test::readFile(folder.outputPath + "/2024-117_HD01_Report.csv");
    const std::string archive = folder.outputPath + "/2024-117_HD01." +
                                (shape.format == ContainerFormat::Zip ? "zip" : "tar");
    if (fs::exists(archive)) {
        result.archive = test::readFile(archive);
        result.archivePath = archive;
    }
    if (fs::exists(folder.outputPath + "/HD01.json")) {
        result.package = joined(stableLines(test::readFile(folder.outputPath + "/HD01.json")));
    }
    if (fs::exists(folder.outputPath + "/HD01_VICSFILES")) {
        for (const auto& copy :
             fs::recursive_directory_iterator(folder.outputPath + "/HD01_VICSFILES")) {
            if (copy.is_regular_file()) {
                result.copies.emplace_back(copy.path().string(), test::readFile(copy.path()));
            }
        }
        std::sort(result.copies.begin(), result.copies.end());
    }
    for (const std::string& line : test::splitLines(test::readFile(work / "run.log"))) {
        // Drop the timestamps, and the package's build time and identity, which differ by run.
        const std::string message = line.size() >= 24 && line[4] == '-' ? line.substr(24) : line;
        // The package's identity makes its seal differ by run, syncs take their own time, and
        // the thread count is what each run was given.
        if (message.find("Build Time") == std::string::npos &&
            !message.starts_with("Digest threads: ") &&
            message.find("CaseID") == std::string::npos &&
            message.find("Start Time") == std::string::npos &&
            message.find("Made the outputs durable") == std::string::npos &&
            message.find("  SHA-256 ") == std::string::npos) {
            result.logMessages.push_back(message);
        }
    }
    // Lines about the package's build time differ by run as well.
    std::erase_if(result.lines,
                  [](const std::string& l) { return l.find("Build Time") != std::string::npos; });
    return result;
}

TEST(CollectionPipeline, ThreadedRunEqualsOneThreadRunByteForByte) {
    TempDir dir;
    const fs::path source = dir / "src";
    buildTree(source);
    writeFile(dir / "keywords.txt", "invoice jpg 2023");
    platform::FaultInjection::set([&](platform::FaultInjection::Kind kind, const std::string& p) {
        using K = platform::FaultInjection::Kind;
        return (kind == K::Read && p.ends_with("unreadable-invoice.jpg")) ||
               (kind == K::Open && p.ends_with("locked.jpg"));
    });
    for (const fs::path& keywords : {fs::path(), dir / "keywords.txt"}) {
        const RunResult one = collect(dir / "work", source, keywords, {});
        for (int threads : {1, 2, 3}) {
            const RunResult many = collect(dir / "work", source, keywords, {.threads = threads});
            EXPECT_EQ(many.lines, one.lines) << threads;
            EXPECT_EQ(many.statuses, one.statuses) << threads;
            EXPECT_EQ(many.report, one.report) << threads;
            EXPECT_TRUE(many.archive == one.archive) << threads;
            EXPECT_EQ(many.logMessages, one.logMessages) << threads;
            EXPECT_EQ(many.counters.failedFiles, one.counters.failedFiles);
        }
        EXPECT_EQ(one.counters.filesFailed, keywords.empty() ? 2 : 3);
        EXPECT_GT(one.counters.filesRead, 80);
    }
    platform::FaultInjection::clear();
}

// The counting walk and the examinations agree on every kind of keyword run: the examinations
// counted are the ones made, the bytes counted the bytes digested, and a file read once per
// keyword its path holds gives that many rows.
TEST(CollectionPipeline, KeywordRunsExamineWhatTheyCounted) {
    TempDir dir;
    const fs::path source = dir / "src";
    fs::create_directories(source / "Berichte");
    writeFile(source / "Berichte" / "invoice-and-receipt.txt", std::string(5000, 'a'));
    writeFile(source / "Berichte" /
                  "\xc3\x9c"
                  "BERSICHT.txt",
              std::string(3000, 'b'));
    writeFile(source / "plain.txt", std::string(700, 'c'));
    writeFile(source / "caf\xe9-invoice.dat", std::string(900, 'd'));  // not UTF-8
    struct Case {
        const char* what;
        const char* keywords;  // the keyword file's text; none: no filter
        std::int64_t rows;
    };
    const Case cases[] = {
        {"no filter", nullptr, 4},
        {"one keyword", "invoice", 2},
        {"two keywords in one path", "invoice receipt", 3},
        {"an upper-case non-ASCII path, a lower-case keyword",
         "\xc3\xbc"
         "bersicht",
         1},
        {"a name that is not UTF-8", "-invoice", 1},
    };
    for (const Case& c : cases) {
        for (const int threads : {0, 2}) {
            SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
            fs::path keywords;
            if (c.keywords) {
                keywords = dir / "keywords.txt";
                writeFile(keywords, c.keywords);
            }
            RunProgress progress;
            const RunResult run = collect(dir / "work", source, keywords,
                                          {.threads = threads, .progress = &progress});
            EXPECT_TRUE(progress.counted.load());
            EXPECT_EQ(progress.examinationsDone.load(), progress.examinationsTotal.load());
            EXPECT_EQ(progress.bytesDone.load(), progress.bytesTotal.load());
            EXPECT_EQ(static_cast<std::int64_t>(test::splitLines(run.report).size()) - 1, c.rows)
                << run.report;
            EXPECT_EQ(run.counters.filesRead, c.rows);
            EXPECT_EQ(run.counters.filesFailed, 0);
        }
    }
}

// A recorder for the pipeline alone: takes every block, and can fail or linger on a chosen job.
class ProbeRecorder : public ExaminationRecorder {
  public:
    std::function<void(const ExaminationJob&)> onRecord;
    std::function<void(const ExaminationJob&)> onPlanFile;
    std::vector<std::string> recorded;

    bool planFile(ExaminationJob& job) const override {
        if (onPlanFile) {
            onPlanFile(job);
        }
        return true;
    }
    bool deflatesMembers() const override { return false; }
    void record(ExaminationJob& job, ContentFeed& feed) override {
        if (onRecord) {
            onRecord(job);
        }
        while (Block* block = feed.next(job)) {
            feed.release(job, block);
        }
        feed.finish(job);
        recorded.push_back(job.name);
    }
};

EntryWalk walkOf(const fs::path& root) {
    return [root](const auto& visit) { walkTree(root.string(), PlatformKind::Linux, {}, visit); };
}

void buildFlatTree(const fs::path& root, int files) {
    fs::create_directories(root);
    for (int i = 0; i < files; ++i) {
        writeFile(root / ("f" + std::to_string(i)), std::string(10000 + i, 'c'));
    }
}

// The listing the count walk keeps replays the walk exactly, so the examination can list each
// folder once, from memory or from its spool; past its bound without a spool it holds nothing
// and the examination walks again.
TEST(TreeListing, ReplaysTheWalkInOrderFromMemoryOrSpoolAndStopsWhenAsked) {
    TempDir dir;
    const fs::path root = dir / "src";
    for (const char* file : {"a", "b c/d", "b c/Über/é.txt", "b c/Über/f/g", "z"}) {
        fs::create_directories((root / fs::u8path(file)).parent_path());
        writeFile(root / fs::u8path(file), "x");
    }
    fs::create_symlink("a", root / "link");
    using Visit = std::tuple<std::string, std::string, platform::EntryKind>;
    std::vector<Visit> walked;
    TreeListing listing(1 << 20);
    TreeListing tooSmall(100);
    // Spooled entry by entry (each larger than the memory kept), and a spool that cannot be made.
    TreeListing spooled(30, (dir / "spool").string());
    TreeListing unspoolable(30, (dir / "no folder" / "spool").string());
    walkTree(root.string(), PlatformKind::Linux, {},
             [&](const std::string& path, const std::string& name, platform::EntryKind kind) {
                 walked.emplace_back(path, name, kind);
                 for (TreeListing* each : {&listing, &tooSmall, &spooled, &unspoolable}) {
                     each->add(path, name, kind);
                 }
             });
    ASSERT_EQ(walked.size(), 6u);
    ASSERT_TRUE(listing.complete());
    ASSERT_TRUE(spooled.complete());
    EXPECT_TRUE(fs::exists(dir / "spool"));
    EXPECT_FALSE(tooSmall.complete());
    EXPECT_FALSE(unspoolable.complete());

    std::vector<Visit> replayed;
    const auto record = [&](const std::string& path, const std::string& name,
                            platform::EntryKind kind) { replayed.emplace_back(path, name, kind); };
    listing.replay(record, [] { return true; });
    EXPECT_EQ(replayed, walked);
    replayed.clear();
    spooled.replay(record, [] { return true; });
    EXPECT_EQ(replayed, walked);
    replayed.clear();
    spooled.replay(record, [&] { return replayed.size() < 4; });
    EXPECT_EQ(replayed, std::vector<Visit>(walked.begin(), walked.begin() + 4));

    for (int limit : {0, 3}) {
        replayed.clear();
        listing.replay(record, [&] { return static_cast<int>(replayed.size()) < limit; });
        EXPECT_EQ(replayed.size(), static_cast<std::size_t>(limit));
        replayed.clear();
        walkTree(root.string(), PlatformKind::Linux, {}, record,
                 [&] { return static_cast<int>(replayed.size()) < limit; });
        EXPECT_EQ(replayed.size(), static_cast<std::size_t>(limit));
    }
}

TEST(CollectionPipeline, AFailingStageEndsTheRunWithItsFailureNotTheProcess) {
    TempDir dir;
    buildFlatTree(dir / "src", 40);
    PipelineShape shape;
    shape.computeThreads = 2;
    shape.blockSize = 4096;
    shape.blockCount = 3;
    shape.jobsInFlight = 4;
    RunParameters params;
    ProbeRecorder failsInRecorder;
    failsInRecorder.onRecord = [&](const ExaminationJob&) {
        if (failsInRecorder.recorded.size() == 7) {
            throw std::runtime_error("recorder failed");
        }
    };
    ProbeRecorder failsInReader;
    failsInReader.onPlanFile = [](const ExaminationJob& job) {
        if (job.name == "f9") {
            throw std::bad_alloc();
        }
    };
    for (ProbeRecorder* recorder : {&failsInRecorder, &failsInReader}) {
        const std::exception_ptr fault =
            runExaminations(params, walkOf(dir / "src"), *recorder, shape);
        ASSERT_TRUE(fault);
        EXPECT_LT(recorder->recorded.size(), 40u);
    }
    EXPECT_THROW(std::rethrow_exception(
                     runExaminations(params, walkOf(dir / "src"), failsInRecorder, shape)),
                 std::runtime_error);
}

TEST(CollectionPipeline, AStallIsReportedWithWhatEveryStageDoes) {
    TempDir dir;
    buildFlatTree(dir / "src", 6);
    std::vector<std::string> reports;
    std::mutex reportsMutex;
    PipelineShape shape;
    shape.computeThreads = 1;
    shape.blockSize = 4096;
    shape.blockCount = 2;
    shape.jobsInFlight = 2;
    shape.stallReportAfter = std::chrono::milliseconds(30);
    shape.reportStall = [&](const std::string& text) {
        std::lock_guard lock(reportsMutex);
        reports.push_back(text);
    };
    ProbeRecorder lingers;
    lingers.onRecord = [&](const ExaminationJob&) {
        if (lingers.recorded.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
        }
    };
    EXPECT_FALSE(runExaminations(RunParameters{}, walkOf(dir / "src"), lingers, shape));
    EXPECT_EQ(lingers.recorded.size(), 6u);
    // The report made while the recorder lingers on the first job.
    const auto lingering = std::find_if(reports.begin(), reports.end(), [](const std::string& r) {
        return r.find("Recorder: records (job 1)") != std::string::npos;
    });
    ASSERT_NE(lingering, reports.end()) << (reports.empty() ? "no report" : reports.front());
    const std::string& report = *lingering;
    EXPECT_NE(report.find("Reader: "), std::string::npos) << report;
    EXPECT_NE(report.find("Digest thread 1: "), std::string::npos) << report;
    EXPECT_NE(report.find("2 slots"), std::string::npos) << report;
}

// Fails the test, rather than hanging the test run, when a run does not end in time.
template <typename Body>
auto withinMinutes(int minutes, const std::string& what, Body body) {
    auto run = std::async(std::launch::async, body);
    if (run.wait_for(std::chrono::minutes(minutes)) == std::future_status::timeout) {
        std::fprintf(stderr, "FAILED: %s did not end within %d minutes: the run hangs\n",
                     what.c_str(), minutes);
        std::fflush(stderr);
        std::_Exit(1);
    }
    return run.get();
}

// A random tree of every kind of entry: large files of many blocks, small and empty files,
// links, pipes, files that fail to open or to read, names that match the keywords or not.
void buildRandomTree(const fs::path& root, std::mt19937& random) {
    const int folders = 1 + static_cast<int>(random() % 4);
    int made = 0;
    for (int f = 0; f < folders; ++f) {
        const fs::path dir =
            root / ("folder" + std::to_string(f)) / (random() % 2 ? "invoice" : "misc");
        fs::create_directories(dir);
        const int entries = 10 + static_cast<int>(random() % 40);
        for (int e = 0; e < entries; ++e, ++made) {
            const std::string stem = std::to_string(made) + (random() % 3 ? "-invoice" : "-x");
            const std::string ext = random() % 2 ? ".jpg" : ".pdf";
            const fs::path file = dir / (stem + ext);
            switch (random() % 10) {
                case 0:
                    fs::create_symlink(dir / "nowhere", file);
                    break;
                case 1:
                    mkfifo(file.c_str(), 0644);
                    break;
                case 2:
                case 3:
                    writeFile(file, "");
                    break;
                case 4: {  // many blocks
                    std::string big(20000 + random() % 60000, '\0');
                    for (char& c : big) {
                        c = static_cast<char>(random());
                    }
                    writeFile(file, big);
                    break;
                }
                default:
                    writeFile(file, std::string(random() % 6000, static_cast<char>('a' + e % 26)));
            }
        }
    }
    writeFile(root / "unreadable-invoice.jpg", std::string(9000, 'u'));
    writeFile(root / "locked-invoice.pdf", "l");
}

TEST(CollectionPipeline, TinyShapesOverRandomTreesEndAndEqualTheOneThreadRun) {
    platform::FaultInjection::set([&](platform::FaultInjection::Kind kind, const std::string& p) {
        using K = platform::FaultInjection::Kind;
        return (kind == K::Read && p.ends_with("unreadable-invoice.jpg")) ||
               (kind == K::Open && p.ends_with("locked-invoice.pdf"));
    });
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        TempDir dir;
        const fs::path source = dir / "src";
        buildRandomTree(source, random);
        fs::path keywords;
        if (random() % 2) {
            writeFile(dir / "keywords.txt", "invoice jpg");
            keywords = dir / "keywords.txt";
        }
        const ContainerFormat format = seed % 2 ? ContainerFormat::Zip : ContainerFormat::Tar;
        // Some ZIP runs deflate the larger files in pieces of 4 KiB, each piece one block in
        // some runs, several blocks in others.
        RunShape shape{.format = format,
                       .package = seed % 3 != 0,
                       .blockSize = 4096,
                       .pieceSize = seed % 4 == 1 ? 4096u : 0u};
        const RunResult one = withinMinutes(2, "the one-thread run", [&] {
            return collect(dir / "work", source, keywords, shape);
        });
        shape.threads = 1 + static_cast<int>(random() % 3);
        shape.blockCount = 2 + random() % 3;
        shape.jobsInFlight = 2 + random() % 7;
        shape.blockSize = 1024 * (2 + random() % 4);
        const std::string what =
            fmt::format("{} threads, {} blocks of {} bytes, {} slots", shape.threads,
                        shape.blockCount, shape.blockSize, shape.jobsInFlight);
        SCOPED_TRACE(what);
        const RunResult many = withinMinutes(2, "a run with " + what, [&] {
            return collect(dir / "work", source, keywords, shape);
        });
        EXPECT_EQ(many.lines, one.lines);
        EXPECT_EQ(many.report, one.report);
        EXPECT_TRUE(many.archive == one.archive);
        EXPECT_EQ(many.package, one.package);
        EXPECT_TRUE(many.copies == one.copies);
        EXPECT_EQ(many.logMessages, one.logMessages);
        EXPECT_GT(one.counters.filesRead, 0);
    }
    platform::FaultInjection::clear();
}

// Large ZIP members deflated in pieces, on as many threads as there are: whether each block is
// a whole piece (deflated by any thread) or a piece spans several blocks (deflated in order by
// the file's own thread), the archive is the one-thread run's, byte for byte, and real readers
// take each large member as one valid member.
TEST(CollectionPipeline, ZipMembersInPiecesEqualTheOneThreadRunAndReadersAcceptThem) {
    TempDir dir;
    const fs::path source = dir / "src";
    buildTree(source);
    std::string text;
    for (int i = 0; text.size() < 2 * 1024 * 1024 + 5; ++i) {
        text += fmt::format("line {} of a large text that deflates well {}\n", i, i % 97);
    }
    writeFile(source / "Invoices" / "large-text.log", text);
    writeFile(source / "photos" / "exactly-two-pieces.bin", std::string(128 * 1024, 'e'));
    struct Case {
        std::size_t blockSize;
        std::uint64_t pieceSize;
    };
    const Case cases[] = {
        {64 * 1024, 64 * 1024},   // every block a whole piece: piece threads
        {48 * 1024, 64 * 1024},   // pieces of two blocks, one cut at the piece boundary
        {16 * 1024, 256 * 1024},  // pieces of many blocks
        {256 * 1024, 64 * 1024},  // blocks cut back to one piece each
    };
    // The one-thread runs, with blocks of the default size, for each piece size.
    std::map<std::uint64_t, RunResult> oneThread;
    for (const std::uint64_t pieceSize : {64 * 1024u, 256 * 1024u}) {
        oneThread[pieceSize] =
            collect(dir / "work", source, {},
                    {.format = ContainerFormat::Zip, .package = false, .pieceSize = pieceSize});
        ASSERT_FALSE(oneThread[pieceSize].archive.empty());
    }
    const std::string zipCopy = (dir / "one.zip").string();
    writeFile(zipCopy, oneThread[64 * 1024].archive);
    for (const Case& c : cases) {
        const RunResult& one = oneThread[c.pieceSize];
        for (int threads : {1, 2, 3}) {
            SCOPED_TRACE(fmt::format("{} threads, blocks of {}, pieces of {}", threads, c.blockSize,
                                     c.pieceSize));
            const RunResult many = withinMinutes(2, "a run in pieces", [&] {
                return collect(dir / "work", source, {},
                               {.threads = threads,
                                .format = ContainerFormat::Zip,
                                .package = false,
                                .blockSize = c.blockSize,
                                .blockCount = 6,
                                .pieceSize = c.pieceSize});
            });
            EXPECT_TRUE(many.archive == one.archive);
            EXPECT_EQ(many.report, one.report);
            EXPECT_EQ(many.lines, one.lines);
            const test::CommandResult unzip = test::runCommand({"unzip", "-t", many.archivePath});
            EXPECT_EQ(unzip.status, 0) << unzip.output;
        }
    }
    // Python's reader checks every CRC-32 and takes the contents as they were.
    const test::CommandResult check =
        test::runPython(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    for info in z.infolist():
        if info.filename.endswith('large-text.log'):
            assert z.read(info) == open(sys.argv[2], 'rb').read()
            assert info.compress_type == zipfile.ZIP_DEFLATED
            print('large', info.file_size, info.compress_size)
)",
                        {zipCopy, (source / "Invoices" / "large-text.log").string()});
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_NE(check.output.find("large 2097"), std::string::npos) << check.output;
}

// Small members are one piece: their bytes are those of a single deflate stream.
TEST(CollectionPipeline, ZipMembersOfOnePieceAreOneDeflateStream) {
    TempDir dir;
    const fs::path source = dir / "src";
    fs::create_directories(source);
    writeFile(source / "a.txt", std::string(64 * 1024, 'a') + "end");
    writeFile(source / "b.txt", "");
    const RunResult zip = collect(dir / "work", source, {},
                                  {.threads = 2, .format = ContainerFormat::Zip, .package = false});
    std::vector<unsigned char> expected;
    ZipDeflater deflater;
    const std::string raw = test::readFile(source / "a.txt");
    deflater.compress(raw.data(), raw.size(), expected);
    deflater.finish(expected);
    EXPECT_NE(zip.archive.find(std::string(expected.begin(), expected.end())), std::string::npos);
}

}  // namespace
}  // namespace tavrin
