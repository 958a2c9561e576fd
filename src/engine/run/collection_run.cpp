#include "engine/run/collection_run.h"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>

#include "engine/base/case_layout.h"
#include "engine/base/output.h"
#include "engine/base/path_form.h"
#include "engine/base/tavrin_error.h"
#include "engine/base/text_render.h"
#include "engine/base/unicode_text.h"
#include "engine/hashsets/hash_sets.h"
#include "engine/location/start_sector.h"
#include "engine/location/volume_file_reader.h"
#include "engine/log/run_log.h"
#include "engine/platform/elevation.h"
#include "engine/platform/file_access.h"
#include "engine/platform/host_info.h"
#include "engine/platform/random_uuid.h"
#include "engine/run/acquisition_facts.h"
#include "engine/run/case_custody.h"
#include "engine/run/collection_pipeline.h"
#include "engine/run/file_scraper.h"
#include "engine/run/item_lock.h"
#include "engine/run/run_outputs.h"
#include "engine/run/run_record.h"
#include "engine/run/tree_walk.h"
#include "engine/run/walk_boundary.h"
#include "engine/vics/vics_package.h"

namespace tavrin {

namespace {

void printRule(Output& out, char c, int width) {
    out.print(std::string(width, c));
}

// Blocks in flight (of 1 MiB) when the content is copied uncompressed, to a TAR archive or into
// the package's copies.
constexpr std::size_t kBlocksWhileCopying = 160;
// ... and when it is deflated into a ZIP archive.
constexpr std::size_t kBlocksWhileDeflating = 32;

// The listing of the count walk, replayed by the examination so that each folder is listed
// once: this many bytes of it are held in memory, the rest spooled to the run's scratch folder.
constexpr std::size_t kListingMemory = 1 << 20;

// A stop ends the count too: the examination then walks no further either.
void countEntries(const RunParameters& params, RunCounters& counters, const WalkBoundary& boundary,
                  RunServices& services, RunOutputs& outputs, TreeListing& listing) {
    RunProgress* progress = services.progress;
    counters.count = 0;
    std::int64_t examinations = 0;
    std::uint64_t bytes = 0;
    walkTree(
        params.targetFolder, params.kind,
        boundary.gate([&](const std::string& folder, const std::string& reason) {
            outputs.leftOut(folder, GapKind::NotEntered, reason);
        }),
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
        [&] { return !services.stopping(); },
        [&](const std::string& folder, const std::string& reason) {
            // Nothing unread without a line: the folder is listed, and fails the run as a file
            // that cannot be read does.
            const std::string why =
                "the folder cannot be listed (" + reason + "): nothing below it is collected";
            const std::string line = fmt::format("Not collected: {} -- {}", folder, why);
            services.out.print(line);
            services.log.warning(line);
            outputs.leftOut(folder, GapKind::NotListed, why);
            ++counters.foldersUnlisted;
        });
    if (progress) {
        progress->examinationsTotal = examinations;
        progress->bytesTotal = bytes;
        progress->counted = true;
    }
}

void analyzeDisk(const RunParameters& params, RunServices& services, StartSectorResolver& sectors) {
    if (services.driveParametersGathered && *services.driveParametersGathered) {
        return;
    }
    printRule(services.out, '-', 45);
    services.out.print("Analyzing Disk Structure...");
    printRule(services.out, '-', 45);
    // The raw volume is opened only for the start sectors: a run without them says nothing
    // about a volume it does not need.
    if (params.physicalLocation) {
        sectors.gatherTargetDrive();  // windows only
    }
}

// istat's report is read from its standard output (no scratch folder): the run writes nothing
// outside its item folder and TavData, whatever the current working directory is.
StartSectorSettings sectorSettingsFor(const RunParameters& params, const RunServices& services,
                                      const CaseLayout& layout) {
    StartSectorSettings settings =
        services.sectorSettings ? *services.sectorSettings : StartSectorSettings{};
    if (!services.sectorSettings) {
        settings.platform = params.kind;
    }
    settings.driveLog = layout.driveAnalysisLog();
    settings.targetFolder = params.targetFolder;
    settings.scratchFolder.clear();
    return settings;
}

// On Windows, files another program holds are read through their NTFS volume, and an elevated
// run reads with backup rights whatever a file's access list says. Other systems have neither.
std::unique_ptr<VolumeFileReader> heldFileReaderFor(const RunParameters& params,
                                                    RunServices& services,
                                                    const CaseLayout& layout) {
    if (!isWindows(params.kind) || services.heldFiles) {
        return nullptr;
    }
    if (platform::isUserAnAdmin()) {
        if (const platform::Outcome backup = platform::enableBackupReading(); backup) {
            services.log.info("Files are opened with backup rights (the backup privilege is on)");
        } else {
            services.log.warning("The backup privilege could not be enabled: " + backup.failure());
        }
    }
    return std::make_unique<VolumeFileReader>(sectorSettingsFor(params, services, layout),
                                              services.log);
}

std::mutex activeReportMutex;
CsvReportWriter* activeReport = nullptr;

// Makes the run's report the one flushActiveReport() writes out, while the run lasts.
class ActiveReport {
  public:
    explicit ActiveReport(CsvReportWriter& report) {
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

// The run's own scratch folder under Temp, so runs of one workspace share no scratch file. It is
// removed at the end of a run that ended whole, and left for inspection after a failure.
class RunScratch {
  public:
    RunScratch(const std::string& tempFolder, PlatformKind kind)
        : folder_(joinPath(
              tempFolder,
              fmt::format("run-{}-{}", platform::processId(), randomUuid4().substr(0, 8)), kind)) {
        if (const platform::Outcome made = platform::makeFolders(folder_); !made) {
            throw OutputError(fmt::format("Cannot create the run's scratch folder {}: {}", folder_,
                                          made.failure()));
        }
    }
    const std::string& folder() const { return folder_; }
    void remove(RunLog& log) const {
        std::error_code error;
        std::filesystem::remove_all(platform::pathFromText(folder_), error);
        if (error) {
            log.warning(
                fmt::format("Cannot remove the scratch folder {}: {}", folder_, error.message()));
        }
    }

  private:
    std::string folder_;
};

// What the run record says the run writes: the names of its outputs in the item folder, the
// package's types record with the package.
std::vector<std::string> namesOf(const std::vector<OutputFile>& files, const CaseLayout& layout) {
    std::vector<std::string> names;
    for (const OutputFile& file : files) {
        switch (file.kind) {
            case OutputKind::Report:
                names.push_back(layout.reportName());
                break;
            case OutputKind::TarArchive:
                names.push_back(layout.tarArchiveName());
                break;
            case OutputKind::ZipArchive:
                names.push_back(layout.zipArchiveName());
                break;
            case OutputKind::Package:
                names.push_back(layout.packageName());
                names.push_back(layout.packageTypesName());
                break;
            case OutputKind::PackageCopies:
                names.push_back(layout.packageFilesName());
                break;
            case OutputKind::NotCollected:
                names.push_back(layout.notCollectedName());
                break;
            case OutputKind::Dfxml:
                names.push_back(layout.dfxmlName());
                break;
            case OutputKind::Bodyfile:
                names.push_back(layout.bodyfileName());
                break;
            case OutputKind::Record:
                names.push_back(layout.recordName());
                break;
        }
    }
    return names;
}

// The hash sets as the run record names them.
std::vector<RecordedSet> recordedSets(const HashSets* sets) {
    std::vector<RecordedSet> recorded;
    if (sets) {
        const std::vector<HashSetFacts> facts = sets->facts();
        for (std::size_t i = 0; i < facts.size(); ++i) {
            recorded.push_back(
                {sets->specs()[i].label, sets->specs()[i].path, facts[i].size, facts[i].sha256});
        }
    }
    return recorded;
}

// The package's copies folder among the run's outputs (empty: the run makes no package).
std::string copiesFolderOf(const std::vector<OutputFile>& files) {
    for (const OutputFile& file : files) {
        if (file.kind == OutputKind::PackageCopies) {
            return file.path;
        }
    }
    return {};
}

// The end of a run whose outputs are whole: made durable, digested (with the digests taken while
// the run wrote them, so its report and archive are not read again), the acquisition record
// written with those digests, and the seal over all of them and the record; the seal is logged.
void sealRun(const RunParameters& params, const CaseLayout& layout, RunCounters& counters,
             RunServices& services,
             const std::map<std::string, platform::OutputDigestValues>& taken) {
    std::vector<std::string> outputs = itemOutputsToSeal(layout, sealedPaths(counters.outputFiles));
    std::erase(outputs, layout.record());
    const double started = steadySeconds();
    syncOutputs(layout, outputs, copiesFolderOf(counters.outputFiles));
    counters.syncSeconds += steadySeconds() - started;
    services.log.info(
        fmt::format("Made the outputs durable: {} points between files, {:.3f} s in all",
                    counters.durablePoints, counters.syncSeconds));
    std::vector<SealedOutput> sealed = digestOutputs(layout, outputs, taken);
    counters.record =
        writeAcquisitionRecord(layout, acquisitionRecordOf(params, counters, sealed, true));
    syncOutputs(layout, {counters.record});
    for (SealedOutput& record : digestOutputs(layout, {counters.record})) {
        sealed.push_back(std::move(record));
    }
    writeSeal(layout, sealed);
    protectSealedOutputs(layout, sealed, services.log);
    counters.sealed = std::move(sealed);
    services.log.info("Sealed the outputs in " + layout.seal() + " (SHA-256):");
    for (const SealedOutput& output : counters.sealed) {
        services.log.info(fmt::format("  {}  SHA-256 {}", output.name, output.sha256));
    }
}

// The record of a run that did not end whole: the outputs' digests as they are now, each that
// can be read, and no seal. A record that cannot be written (a full disk) is said and logged.
void recordUnsealedRun(const RunParameters& params, RunCounters& counters, RunServices& services) {
    const CaseLayout layout = params.layout();
    if (!platform::isFolder(layout.itemFolder())) {
        return;
    }
    std::vector<SealedOutput> digests;
    for (const std::string& path : itemOutputsToSeal(layout, sealedPaths(counters.outputFiles))) {
        if (path == layout.record()) {
            continue;
        }
        try {
            for (SealedOutput& output : digestOutputs(layout, {path})) {
                digests.push_back(std::move(output));
            }
        } catch (const OutputError& e) {
            services.log.warning(e.what());
        }
    }
    try {
        counters.record =
            writeAcquisitionRecord(layout, acquisitionRecordOf(params, counters, digests, false));
        services.out.print("The acquisition record is " + counters.record);
    } catch (const OutputError& e) {
        const std::string text = std::string("The acquisition record was not written: ") + e.what();
        services.out.print(text);
        services.log.error(text);
    }
}

std::string describeFault(const std::exception_ptr& fault) {
    try {
        std::rethrow_exception(fault);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an unknown failure";
    }
}

// What the end of a run that stopped on its own output says of the item folder: exactly what
// is consistent, and what makes the item whole again.
std::string outputFailureText(const RunCounters& counters, const std::string& failure) {
    const std::string state =
        counters.closeFailure.empty()
            ? fmt::format(
                  "The report holds the {} files collected before it, and every output "
                  "was closed whole and agrees with it",
                  counters.rowsInReport)
            : fmt::format(
                  "The report holds {} files, but the outputs could not be closed "
                  "whole{}: verify names what is damaged",
                  counters.rowsInReport,
                  counters.closeFailure == failure ? "" : " (" + counters.closeFailure + ")");
    return fmt::format(
        "Output Failure: {}. {}. The run did not finish and is not sealed, so verify names it "
        "until a later run into the same case and item ends whole: free space in (or fix) the "
        "case folder, then run again with the same case and item to add the rest.",
        failure, state);
}

void runBody(const RunParameters& params, RunCounters& counters, RunServices services) {
    const CaseLayout layout = params.layout();
    const RunScratch scratch(params.tempFolder, params.kind);
    releaseItemOutputs(layout);
    if (const std::optional<std::string> kept = keepEarlierReport(layout, services.log)) {
        counters.keptReport = *kept;
        services.out.print("The earlier report is kept as " + *kept);
    }
    keepEarlierForms(layout, services.log);
    removeTemporaryCopies(layout.packageFiles(), params.kind, services.log);
    RunOutputs outputs(params, layout, scratch.folder(), counters, services);
    counters.outputFiles = outputs.files();
    if (!outputs.reportOpen()) {
        // No report, no run: every file would fail at its row. The run fails with it.
        counters.outputFailure = fmt::format("cannot create the report {} ({})", layout.report(),
                                             outputs.report().failure());
        services.out.print(fmt::format(
            "CSV File Failure: {}. Check that the case folder can be written to. The run has "
            "stopped.",
            counters.outputFailure));
        return;
    }
    const ActiveReport active(outputs.report());
    // Before the first file, the record says a run started and what it writes: a run that never
    // reaches its seal is then told apart from an item that is whole.
    const std::string started =
        recordRunStart(layout, namesOf(counters.outputFiles, layout),
                       {params.examiner, params.notes}, recordedSets(services.hashSets));
    counters.started = started;
    writeAcquisitionRecord(layout, startedRecordOf(params, counters));
    outputs.start(started);
    services.log.info("Walking Target Folder: " + params.targetFolder + "\n");
    // The program's own folders, pseudo filesystems (and, when asked, other filesystems) are
    // not entered; the counting walk lists each such folder once.
    const WalkBoundary boundary = runBoundary(params);
    TreeListing listing(kListingMemory, joinPath(scratch.folder(), "listing", params.kind));
    countEntries(params, counters, boundary, services, outputs, listing);
    counters.examined = 0;
    counters.droppedFile.clear();
    counters.progress = 0;
    counters.lastProgressTime = counters.lastBannerTime = services.clock();
    StartSectorResolver sectors(sectorSettingsFor(params, services, layout), services.out,
                                services.log);
    analyzeDisk(params, services, sectors);
    outputs.setSectorResolver(&sectors);
    if (params.physicalLocation) {
        sectors.sayRunWideCause();
    }
    services.out.setStatus("Searching target folder for files...");

    std::unique_ptr<VolumeFileReader> volumeReader = heldFileReaderFor(params, services, layout);
    FileScraper scraper(params, counters, services, outputs);
    if (params.physicalLocation) {
        scraper.setSectorResolver(&sectors);
    }
    PipelineShape shape = PipelineShape::forThisMachine();
    if (services.computeThreads >= 0) {
        shape.computeThreads = static_cast<unsigned>(services.computeThreads);
        shape.computeThreadsWhy = "as asked for the run";
    }
    counters.digestThreads = shape.computeThreads;
    counters.digestThreadsWhy = shape.computeThreadsWhy;
    services.log.info(
        fmt::format("Digest threads: {} ({})", shape.computeThreads, shape.computeThreadsWhy));
    shape.blockSize = services.blockSize ? services.blockSize : shape.blockSize;
    if (services.blockCount) {
        shape.blockCount = services.blockCount;
    } else if (scraper.deflatesMembers()) {
        // Deflate keeps both cores busy with few blocks, and every block also holds its
        // deflated form.
        shape.blockCount = kBlocksWhileDeflating;
    } else if (outputs.archives() || outputs.packages()) {
        // Blocks wait for the recorder to write the file before them, so more of them let the
        // next large file be digested on the other core meanwhile.
        shape.blockCount = kBlocksWhileCopying;
    }
    shape.jobsInFlight = services.jobsInFlight ? services.jobsInFlight : shape.jobsInFlight;
    shape.pieceSize = services.pieceSize ? services.pieceSize : shape.pieceSize;
    shape.reportStall = [&](const std::string& text) { services.log.warning(text); };
    shape.progress = services.progress;
    shape.heldFiles = services.heldFiles ? services.heldFiles : volumeReader.get();
    // The report's digests, and those the hash sets are matched on.
    const ExtraDigests needed =
        services.hashSets ? services.hashSets->neededDigests() : ExtraDigests{};
    shape.extraDigests = {params.digests.sha1 || needed.sha1,
                          params.digests.sha256 || needed.sha256};
    scraper.setComputedDigests(shape.extraDigests);
    shape.readsToEnd = [&](const platform::FileStatus& status) {
        return boundary.onPseudoFilesystem(status);
    };
    shape.readToEndBound = params.pseudoReadLimit;
    shape.stop = services.stopRequested;
    const std::exception_ptr fault = runExaminations(
        params,
        [&](const auto& visit) {
            // After a stop the rest of the tree is not read.
            const auto keepGoing = [&] { return !services.stopping(); };
            if (listing.complete()) {
                listing.replay(visit, keepGoing);
            } else {
                walkTree(params.targetFolder, params.kind, boundary.gate({}), visit, keepGoing);
            }
        },
        scraper, shape);
    // A failure inside the examinations ends the run as a stop does: what was collected is
    // closed and written before the failure is reported. The first failure is the one reported.
    std::exception_ptr firstFault = fault;
    const std::exception_ptr closeFault = outputs.close();
    counters.rowsInReport = outputs.report().rowsWritten();
    if (closeFault) {
        counters.closeFailure = describeFault(closeFault);
    }
    if (!firstFault) {
        firstFault = closeFault;
    }
    counters.stopped = services.stopping();
    if (!firstFault) {
        try {
            sealRun(params, layout, counters, services, outputs.digestsTaken());
        } catch (...) {
            firstFault = std::current_exception();
        }
    }
    if (firstFault) {
        services.out.print("The run's scratch files are left in " + scratch.folder());
        std::rethrow_exception(firstFault);
    }
    scratch.remove(services.log);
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

void runCollection(const RunParameters& params, RunCounters& counters, RunServices services) {
    try {
        runBody(params, counters, services);
        counters.stopped = services.stopping();
    } catch (const OutputError& e) {
        // A full disk or a refused write: one clear message, never an evidence file's failure.
        counters.outputFailure = e.what();
        const std::string text = outputFailureText(counters, e.what());
        services.out.print(text);
        services.log.error(text);
    } catch (...) {
        services.log.exception("The collection run stopped because of an unexpected failure");
        const std::string why = RunLog::describeCurrentException(std::source_location::current());
        services.out.print("The collection run stopped because of an unexpected failure: " + why +
                           "\nThe details are in the day's log.");
        // The run did not end as it should: it is called failed, never completed.
        counters.outputFailure = "an unexpected failure stopped the run: " + why;
    }
    if (counters.record.empty()) {
        recordUnsealedRun(params, counters, services);
    }
    services.log.sync();
    counters.logFailure = services.log.failure();
    if (params.lock) {
        params.lock->release();
    }
}

}  // namespace tavrin
