#include "engine/run/collection_run.h"

#include <fmt/format.h>

#include <chrono>
#include <mutex>

#include "engine/archive/archive_sink.h"
#include "engine/base/case_layout.h"
#include "engine/base/output.h"
#include "engine/base/path_form.h"
#include "engine/base/tavrin_error.h"
#include "engine/base/text_render.h"
#include "engine/base/unicode_text.h"
#include "engine/location/start_sector.h"
#include "engine/log/run_log.h"
#include "engine/run/collection_pipeline.h"
#include "engine/run/csv_report.h"
#include "engine/run/file_scraper.h"
#include "engine/run/tree_walk.h"
#include "engine/run/walk_boundary.h"
#include "engine/vics/vics_package.h"

namespace tavrin {

namespace {

void printRule(Output& out, char c, int width) {
    out.print(std::string(width, c));
}

}  // namespace

double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

namespace {

// Blocks in flight (of 1 MiB) when the content is copied uncompressed, to a TAR archive or into
// the package's copies.
constexpr std::size_t kBlocksWhileCopying = 160;
// ... and when it is deflated into a ZIP archive.
constexpr std::size_t kBlocksWhileDeflating = 32;

// The listing of the count walk, replayed by the examination when it fits in this many bytes:
// each folder is then listed once.
constexpr std::size_t kListingLimit = 32 << 20;

// A stop ends the count too: the examination then walks no further either.
void countEntries(const RunParameters& params, RunCounters& counters, const WalkBoundary& boundary,
                  RunServices& services, TreeListing& listing) {
    RunProgress* progress = services.progress;
    counters.count = 0;
    std::int64_t examinations = 0;
    std::uint64_t bytes = 0;
    walkTree(
        params.targetFolder, params.kind, boundary.gate(&counters.not_collected),
        [&](const std::string& path, const std::string& name, platform::EntryKind kind) {
            ++counters.count;
            listing.add(path, name, kind);
            if (!progress) {
                return;
            }
            // As many examinations as the keyword gate will ask for (one line for an
            // entry no keyword matches), each reading the whole file.
            std::int64_t times = 1;
            bool reads = true;
            if (params.keywordFilteringEnabled) {
                const std::string lower = toLowerUtf8(path);
                times = 0;
                for (const std::string& keyword : params.searchKeywordsLower) {
                    times += lower.find(keyword) != std::string::npos ? 1 : 0;
                }
                reads = times > 0;
                times = std::max<std::int64_t>(times, 1);
            }
            examinations += times;
            platform::FileStatus status;
            if (reads &&
                (kind == platform::EntryKind::File || kind == platform::EntryKind::Unknown) &&
                platform::statPath(path, status) && status.isRegular() &&
                !boundary.onPseudoFilesystem(status)) {  // whose sizes are not true
                bytes += status.size * static_cast<std::uint64_t>(times);
            }
        },
        [&] { return !services.stopping(); });
    if (progress) {
        progress->examinationsTotal = examinations;
        progress->bytesTotal = bytes;
        progress->counted = true;
    }
}

void analyzeDisk(RunServices& services, StartSectorResolver& sectors) {
    if (services.driveParametersGathered && *services.driveParametersGathered) {
        return;
    }
    printRule(services.out, '-', 45);
    services.out.print("Analyzing Disk Structure...");
    printRule(services.out, '-', 45);
    sectors.gatherTargetDrive();  // windows only
}

// istat's report is read from its standard output (no scratch folder): the run writes nothing
// outside its item folder and TavData, whatever the current working directory is.
StartSectorSettings sectorSettingsFor(const RunParameters& params, const RunServices& services) {
    StartSectorSettings settings =
        services.sectorSettings ? *services.sectorSettings : StartSectorSettings{};
    if (!services.sectorSettings) {
        settings.platform = params.kind;
    }
    settings.outputPath = params.outputPath;
    settings.jobName = params.jobName;
    settings.targetFolder = params.targetFolder;
    settings.scratchFolder.clear();
    return settings;
}

std::mutex activeReportMutex;
CSVWriter* activeReport = nullptr;

// Makes the run's report the one flushActiveReport() writes out, while the run lasts.
class ActiveReport {
  public:
    explicit ActiveReport(CSVWriter& report) {
        std::lock_guard lock(activeReportMutex);
        activeReport = &report;
    }
    ~ActiveReport() {
        std::lock_guard lock(activeReportMutex);
        activeReport = nullptr;
    }
    ActiveReport(const ActiveReport&) = delete;
    ActiveReport& operator=(const ActiveReport&) = delete;
};

void runBody(const RunParameters& params, RunCounters& counters, RunServices services) {
    const std::string reportFile =
        joinPath(params.outputPath, params.jobName + "_Report.csv", params.kind);
    CSVWriter report(reportFile, gl_hashType, services.log);
    if (!report.isOpen()) {
        // No report, no run: every file would fail at its row.
        services.out.print(fmt::format(
            "CSV File Failure: cannot create the report {} ({}). Check that the case folder "
            "can be written to. The run has stopped.",
            reportFile, report.failure()));
        return;
    }
    const ActiveReport active(report);
    std::unique_ptr<VicsPackage> package;
    if (params.jsonEnabled) {
        package = std::make_unique<VicsPackage>(
            VicsPackageParameters{
                params.kind, params.tempFolder, params.outputPath, params.sourceID,
                params.jsonfiletypes,
                CaseLayout(params.outputPath, params.caseID, params.sourceID, params.kind)
                    .packageTypes()},
            services.out, services.log);
        package->buildjson();
    }
    services.log.info("Walking Target Folder: " + params.targetFolder + "\n");
    // The program's own folders, pseudo filesystems (and, when asked, other filesystems) are
    // not entered; the counting walk lists each such folder once.
    const WalkBoundary boundary = runBoundary(params);
    TreeListing listing(kListingLimit);
    countEntries(params, counters, boundary, services, listing);
    counters.examined = 0;
    counters.droppedFile.clear();
    counters.progress = 0;
    counters.prev_time = counters.prev_time0 = services.clock();
    StartSectorResolver sectors(sectorSettingsFor(params, services), services.out, services.log);
    analyzeDisk(services, sectors);
    if (params.physical_location) {
        sectors.sayRunWideCause();
    }
    services.out.setStatus("Searching target folder for files...");

    FileScraper scraper(params, counters, services, report);
    // With no format chosen the examination goes on as if archiving were off.
    const std::unique_ptr<ArchiveSink> archive =
        params.archiveEnabled && params.containerFormats
            ? ArchiveSink::inFolder(*params.containerFormats, params.outputPath, params.jobName,
                                    params.kind, &services.log)
            : nullptr;
    scraper.setArchive(archive.get());
    // A row reaches the file right after its member, never waiting in memory while the member
    // is already on disk.
    report.flushEachRow(archive != nullptr);
    scraper.setPackage(package.get());
    if (params.physical_location) {
        scraper.setSectorResolver(&sectors);
    }
    PipelineShape shape = PipelineShape::forThisMachine();
    if (services.computeThreads >= 0) {
        shape.computeThreads = static_cast<unsigned>(services.computeThreads);
    }
    shape.blockSize = services.blockSize ? services.blockSize : shape.blockSize;
    if (services.blockCount) {
        shape.blockCount = services.blockCount;
    } else if (scraper.deflatesMembers()) {
        // Deflate keeps both cores busy with few blocks, and every block also holds its
        // deflated form.
        shape.blockCount = kBlocksWhileDeflating;
    } else if (archive || package) {
        // Blocks wait for the recorder to write the file before them, so more of them let the
        // next large file be digested on the other core meanwhile.
        shape.blockCount = kBlocksWhileCopying;
    }
    shape.jobsInFlight = services.jobsInFlight ? services.jobsInFlight : shape.jobsInFlight;
    shape.pieceSize = services.pieceSize ? services.pieceSize : shape.pieceSize;
    shape.reportStall = [&](const std::string& text) { services.log.warning(text); };
    shape.progress = services.progress;
    shape.readsToEnd = [&](const platform::FileStatus& status) {
        return boundary.onPseudoFilesystem(status);
    };
    shape.readToEndBound = params.pseudo_read_limit;
    shape.stop = services.stopRequested;
    const std::exception_ptr fault = runExaminations(
        params,
        [&](const auto& visit) {
            // After a stop the rest of the tree is not read.
            const auto keepGoing = [&] { return !services.stopping(); };
            if (listing.complete()) {
                listing.replay(visit, keepGoing);
            } else {
                walkTree(params.targetFolder, params.kind, boundary.gate(nullptr), visit,
                         keepGoing);
            }
        },
        scraper, shape);
    // A failure inside the examinations ends the run as a stop does: what was collected is
    // closed and written before the failure is reported. The first failure is the one reported.
    std::exception_ptr firstFault = fault;
    const auto closing = [&](const auto& step) {
        try {
            step();
        } catch (...) {
            if (!firstFault) {
                firstFault = std::current_exception();
            }
        }
    };
    if (archive) {
        closing([&] { archive->close(); });
    }
    closing([&] { report.writerClose(); });
    if (package) {
        closing([&] {
            package->writeJSON();
            package->cleanupjson();
        });
    }
    if (firstFault) {
        std::rethrow_exception(firstFault);
    }
}

}  // namespace

void flushActiveReport() noexcept {
    std::lock_guard lock(activeReportMutex);
    if (activeReport) {
        try {
            activeReport->flushRows();
        } catch (...) {
            // The process ends now; nothing more can be done for the report.
        }
    }
}

void WalkPath(const RunParameters& params, RunCounters& counters, RunServices services) {
    try {
        runBody(params, counters, services);
        counters.stopped = services.stopping();
    } catch (const OutputError& e) {
        // A full disk or a refused write: one clear message, never an evidence file's failure.
        counters.outputFailure = e.what();
        const std::string text = fmt::format(
            "Output Failure: {}. {} files were collected before it; what was collected is "
            "closed and consistent. The run has stopped: free space in (or fix) the case "
            "folder, then run again with the same case and item to add the rest.",
            e.what(), counters.read_success_count);
        services.out.print(text);
        services.log.error(text);
    } catch (...) {
        services.log.exception("The collection run stopped because of an unexpected failure");
        services.out.print("The collection run stopped because of an unexpected failure: " +
                           RunLog::describeCurrentException(std::source_location::current()) +
                           "\nThe details are in the day's log.");
    }
    services.log.flush();
}

}  // namespace tavrin
