// A run on several threads writes exactly what a run on one thread writes: the same console
// lines, log entries, report, archive members and package entries, in the same order.
#include "engine/run/collection_pipeline.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "engine/base/run_log.h"
#include "engine/run/output_folder.h"
#include "engine/run/start_checks.h"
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
    std::vector<std::string> logMessages;  // without their timestamps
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

// Runs into a fresh work folder at the same place each time, so paths compare equal.
RunResult collect(const fs::path& work, const fs::path& source, const fs::path& keywords,
                  int threads) {
    fs::remove_all(work);
    const Workspace workspace = Workspace::at(work.string(), PlatformKind::Linux);
    workspace.ensure();
    RunLog log;
    log.open(work / "run.log");
    RecordingOutput out;
    FormValues form;
    form.caseID = "2024-117";
    form.sourceID = "HD01";
    form.targetFolder = source.string();
    form.archiveEnabled = true;
    form.jsonEnabled = true;
    form.keywordFilteringEnabled = !keywords.empty();
    form.keywordFileInput = keywords.string();
    RunOptions options;
    options.containerFormats = ContainerFormat::Tar;
    FileTypeLists lists = buildFileTypeLists({true, true, true, true, true});
    options.jsonfiletypes = lists.jsonfiletypes;
    options.mimetypes = lists.mimetypes;
    RunResult result;
    const OutputFolder folder = outputFolderStep(form.caseID, form.sourceID, workspace, out, log);
    const auto params = pressStart(form, folder, options, workspace, result.counters, out, log);
    EXPECT_TRUE(params.has_value());
    double now = 0;
    RunServices services{out, log, [&] { return now += 0.7; }};
    services.computeThreads = threads;
    services.blockSize = 64 * 1024;  // large files stream through a small pool
    services.blockCount = 8;
    WalkPath(*params, result.counters, services);
    log.flush();
    result.lines = out.lines;
    result.statuses = out.statuses;
    result.report = test::readFile(folder.outputPath + "/2024-117_HD01_Report.csv");
    result.archive = test::readFile(folder.outputPath + "/2024-117_HD01.tar");
    for (const std::string& line : test::splitLines(test::readFile(work / "run.log"))) {
        // Drop the timestamps, and the package's build time and identity, which differ by run.
        const std::string message = line.size() >= 24 && line[4] == '-' ? line.substr(24) : line;
        if (message.find("Build Time") == std::string::npos &&
            message.find("CaseID") == std::string::npos &&
            message.find("Start Time") == std::string::npos) {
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
        const RunResult one = collect(dir / "work", source, keywords, 0);
        for (int threads : {1, 2, 3}) {
            const RunResult many = collect(dir / "work", source, keywords, threads);
            EXPECT_EQ(many.lines, one.lines) << threads;
            EXPECT_EQ(many.statuses, one.statuses) << threads;
            EXPECT_EQ(many.report, one.report) << threads;
            EXPECT_TRUE(many.archive == one.archive) << threads;
            EXPECT_EQ(many.logMessages, one.logMessages) << threads;
            EXPECT_EQ(many.counters.read_fail_list, one.counters.read_fail_list);
        }
        EXPECT_EQ(one.counters.read_fail_count, keywords.empty() ? 2 : 3);
        EXPECT_GT(one.counters.read_success_count, 80);
    }
    platform::FaultInjection::clear();
}

}  // namespace
}  // namespace tavrin
