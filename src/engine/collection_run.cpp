/*
 * Takes a filled-in form through to a finished collection: it creates the output folder, checks
 * the form, walks the source folder and closes what the run produced. outputFolderStep must come
 * first, because startChecks, which pressStart calls, refuses a run whose output folder does not
 * exist. The RunParameters they return feed WalkPath, whose runBody walks the tree once to count
 * entries and again to examine them. RunCounters carries the tallies from the reset in pressStart
 * through to endOfRunSummary.
 */
#include "engine/collection_run.h"

#include <fmt/format.h>

#include "engine/archive_sink.h"
#include "engine/collection_pipeline.h"
#include "engine/csv_report.h"
#include "engine/file_scraper.h"
#include "engine/keyword_list.h"
#include "engine/output.h"
#include "engine/path_form.h"
#include "engine/run_log.h"
#include "engine/start_sector.h"
#include "engine/text_render.h"
#include "engine/unicode_text.h"
#include "engine/vics_package.h"

namespace tavrin {

namespace {

// Measured in code points, not bytes. The refusal message in startChecks spells out the 4, so the
// two must change together.
constexpr std::size_t kMinimumCaseLength = 4;

// A status that cannot be read yields valid = false, which isSameFolder treats as no match, so a
// folder is skipped only on a proven match.
FolderIdentity identityOf(const std::string& folder) {
    platform::FileStatus status;
    if (!platform::statPath(folder, status)) {
        return {};
    }
    return {status.device, status.inode, true};
}

// Compares device and inode instead of path text, so the same folder is recognised under another
// spelling of its path.
bool isSameFolder(const std::string& folder, const FolderIdentity& skip) {
    if (!skip.valid) {
        return false;
    }
    const FolderIdentity here = identityOf(folder);
    return here.valid && here.device == skip.device && here.inode == skip.inode;
}

void printRule(Output& out, char c, int width) {
    out.print(std::string(width, c));
}

}  // namespace

void RunCounters::resetForStart() {
    read_success_count = 0;
    read_fail_count = 0;
    read_fail_list.clear();
}

double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Tests decoded characters rather than bytes, because UTF-8 continuation bytes overlap the control
// range 0x80 to 0x9F: U+00C0 is stored as C3 80, and a byte test would refuse it for the 80. An
// empty name never enters the loop and passes. The loop relies on decodeUtf8At returning a length
// of at least 1.
bool isPlainFolderName(std::string_view name, PlatformKind kind) {
    if (name == "." || name == "..") {
        return false;
    }
    for (std::size_t pos = 0; pos < name.size();) {
        const DecodedUnit unit = decodeUtf8At(name, pos);
        const char32_t c = unit.value;
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
            return false;
        }
        if (isWindows(kind) &&
            std::u32string_view(U"<>:\"|?*").find(c) != std::u32string_view::npos) {
            return false;
        }
        pos += unit.length;
    }
    return true;
}

// Both fields are set before anything can fail, so the result looks the same whether or not the
// folder was made; startChecks finds out by testing the path. Case CASE7 with item 02 gives the
// job name CASE7_02.
OutputFolder outputFolderStep(const std::string& caseID, const std::string& sourceID,
                              const Workspace& workspace, Output& out, RunLog& log) {
    const PlatformKind kind = workspace.kind;
    OutputFolder folder;
    folder.outputPath = joinPath(joinPath(workspace.extractions, caseID, kind), sourceID, kind);
    folder.jobName = caseID + "_" + sourceID;
    // A case or item number that would climb out of Extractions creates nothing; Start then
    // refuses it with its own message.
    if (!isPlainFolderName(caseID, kind) || !isPlainFolderName(sourceID, kind)) {
        return folder;
    }
    if (platform::pathExists(folder.outputPath) || platform::isSymbolicLink(folder.outputPath)) {
        out.print("Output path set to: " + folder.outputPath);
        return folder;
    }
    std::string error;
    if (platform::makeFolders(folder.outputPath, &error)) {
        log.info("Successfully Built Output Folder");
        out.print("Output path set to: " + folder.outputPath);
    } else {
        // Thrown and caught on the spot so that log.exception runs inside a handler, with the
        // folder and the error text as the current exception. The caller is not told of the
        // failure here.
        try {
            throw TavrinError(fmt::format("cannot create {}: {}", folder.outputPath, error));
        } catch (const TavrinError&) {
            log.exception(
                "Error Creating Output Folder Structure -- Ensure you have proper write "
                "permissions");
        }
    }
    return folder;
}

// Stops at the first check that fails. The hooks run between the checks, so a Start refused for
// its source folder has already run caseIdValid but not outputPathValid.
std::optional<RunParameters> startChecks(const FormValues& form, const OutputFolder& folder,
                                         const Workspace& workspace, Output& out, RunLog& log,
                                         const StartCheckHooks& hooks) {
    const PlatformKind kind = workspace.kind;
    // Fäl takes four bytes in UTF-8 but counts as three characters, so it is refused.
    if (codePointCount(form.caseID) < kMinimumCaseLength) {
        out.print("Please enter valid Case Name containing at least 4 characters!");
        return std::nullopt;
    }
    if (!isPlainFolderName(form.caseID, kind) || !isPlainFolderName(form.sourceID, kind)) {
        out.print(
            "Case # and Item # must be plain folder names: not \".\" or \"..\", without \"/\", "
            "\"\\\" or control characters" +
            std::string(isWindows(kind) ? ", and without < > : \" | ? *" : "") +
            ". Please correct them.");
        return std::nullopt;
    }
    out.print("Valid Case ID Entered");
    if (hooks.caseIdValid) {
        hooks.caseIdValid();
    }
    const std::string targetFolder = toPlatformForm(form.targetFolder, kind);
    out.print(targetFolder);
    if (!platform::pathExists(targetFolder)) {
        out.print("Please Enter Valid Source Folder Containing Forensic Images and/or JSON Files");
        return std::nullopt;
    }
    out.print("Valid Source Folder Entered!");
    if (!platform::pathExists(folder.outputPath)) {
        out.print("Please Enter Valid Output Path For Case Folder");
        return std::nullopt;
    }
    out.print("Valid Output Path Entered!");
    if (hooks.outputPathValid) {
        hooks.outputPathValid();
    }
    log.info("Valid Source Folder Entered: " + targetFolder);

    RunParameters params;
    if (form.keywordFilteringEnabled) {
        if (!platform::isRegularFile(form.keywordFileInput)) {
            out.print("Please select valid keyword file");
            return std::nullopt;
        }
        // There are three outcomes: no value ends Start with nothing further said here, false is
        // reported and logged below, and true lets the snapshot be completed.
        const std::optional<bool> built =
            BuildKeywordList(form.keywordFileInput, params.searchKeywordsLower, out, log);
        if (!built) {
            return std::nullopt;
        }
        if (!*built) {
            out.print("Error building Keyword Set");
            log.info("Building of Keyword Set Failed");
            return std::nullopt;
        }
    }
    params.kind = kind;
    params.caseID = form.caseID;
    params.sourceID = form.sourceID;
    params.targetFolder = targetFolder;
    params.archiveEnabled = form.archiveEnabled;
    params.jsonEnabled = form.jsonEnabled;
    params.keywordFilteringEnabled = form.keywordFilteringEnabled;
    params.keywordFileInput = form.keywordFileInput;
    params.outputPath = folder.outputPath;
    params.jobName = folder.jobName;
    params.tempFolder = workspace.temp;
    return params;
}

// The reset comes before the checks, so even a refused Start clears the success and failure
// tallies of the run before it.
std::optional<RunParameters> pressStart(const FormValues& form, const OutputFolder& folder,
                                        const RunOptions& options, const Workspace& workspace,
                                        RunCounters& counters, Output& out, RunLog& log,
                                        const StartHooks& hooks) {
    counters.resetForStart();
    out.print(listText(options.jsonfiletypes));
    out.print(listText(options.mimetypes));
    if (hooks.switchesRead) {
        hooks.switchesRead();
    }
    out.print(folder.outputPath);
    std::optional<RunParameters> params =
        startChecks(form, folder, workspace, out, log, hooks.checks);
    if (params) {
        params->containerFormats = options.containerFormats;
        params->jsonfiletypes = options.jsonfiletypes;
        params->mimetypes = options.mimetypes;
        params->physical_location = options.physical_location;
    }
    return params;
}

// Calls itself for each sub-folder and tests every folder it enters against skip, the top one
// included. A folder that cannot be listed ends only its own branch.
void walkTree(
    const std::string& top, PlatformKind kind, const FolderIdentity& skip,
    const std::function<void(const std::string&, const std::string&, platform::EntryKind)>& visit) {
    if (isSameFolder(top, skip)) {
        return;
    }
    std::vector<platform::DirEntry> entries;
    if (!platform::listFolder(top, entries)) {
        return;
    }
    std::vector<std::string> subFolders;
    for (const platform::DirEntry& entry : entries) {
        if (entry.kind == platform::EntryKind::Folder) {
            subFolders.push_back(joinPath(top, entry.name, kind));
        } else if (entry.kind != platform::EntryKind::LinkToFolder) {
            // Entries of kind Link and Other are passed on too, and the visitor decides about
            // them. Links to folders reach neither branch, so a link back to a parent folder
            // cannot make the walk endless.
            visit(joinPath(top, entry.name, kind), entry.name, entry.kind);
        }
    }
    // The listing is emptied before descending, so its names are not held at every level of a deep
    // tree.
    entries = {};
    for (const std::string& sub : subFolders) {
        walkTree(sub, kind, skip, visit);
    }
}

namespace {

// Uses the same walk and skip as the examinations, so the total matches the entries they are
// offered as long as the tree does not change in between.
void countEntries(const RunParameters& params, RunCounters& counters, const FolderIdentity& skip) {
    counters.count = 0;
    walkTree(
        params.targetFolder, params.kind, skip,
        [&](const std::string&, const std::string&, platform::EntryKind) { ++counters.count; });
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

// Opens the report before anything else is built, and closes in the order archive, report,
// package. The scraper is given plain pointers to the archive, package and resolver, so these
// locals must outlive the examinations.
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
    std::unique_ptr<VicsPackage> package;
    if (params.jsonEnabled) {
        package = std::make_unique<VicsPackage>(
            VicsPackageParameters{params.kind, params.tempFolder, params.outputPath,
                                  params.sourceID, params.jsonfiletypes},
            services.out, services.log);
        package->buildjson();
    }
    services.log.info("Walking Target Folder: " + params.targetFolder + "\n");
    // The run's own output folder is never collected, even when the source folder holds it.
    const FolderIdentity skip = identityOf(params.outputPath);
    countEntries(params, counters, skip);
    counters.progress = 0;
    // Both timers start after the count, so a long count does not by itself bring on a banner or
    // progress line at the first file.
    counters.prev_time = counters.prev_time0 = services.clock();
    StartSectorResolver sectors(params.kind, params.outputPath, params.jobName, params.targetFolder,
                                services.out, services.log);
    analyzeDisk(services, sectors);
    services.out.setStatus("Searching target folder for files...");

    FileScraper scraper(params, counters, services, report);
    const std::unique_ptr<ArchiveSink> archive = ArchiveSink::forRun(params, &services.log);
    scraper.setArchive(archive.get());
    scraper.setPackage(package.get());
    if (params.physical_location) {
        scraper.setSectorResolver(&sectors);
    }
    PipelineShape shape = PipelineShape::forThisMachine();
    // Here 0 is a real request for no digest threads, so a negative number stands for the default;
    // for the three settings below, 0 does. The test must come before the cast, which would turn
    // -1 into a huge thread count.
    if (services.computeThreads >= 0) {
        shape.computeThreads = static_cast<unsigned>(services.computeThreads);
    }
    shape.blockSize = services.blockSize ? services.blockSize : shape.blockSize;
    shape.blockCount = services.blockCount ? services.blockCount : shape.blockCount;
    shape.jobsInFlight = services.jobsInFlight ? services.jobsInFlight : shape.jobsInFlight;
    shape.reportStall = [&](const std::string& text) { services.log.warning(text); };
    // The walk is passed as a function, so runExaminations supplies the visitor. A failure comes
    // back as a pointer instead of an exception, which lets the closing steps run first.
    const std::exception_ptr fault = runExaminations(
        params, [&](const auto& visit) { walkTree(params.targetFolder, params.kind, skip, visit); },
        scraper, shape);
    // A failure inside the examinations ends the run as a stop does: what was collected is
    // closed and written before the failure is reported.
    std::exception_ptr closeFault;
    if (archive) {
        // A failure to close the archive is held back so that the report and package are still
        // written.
        try {
            archive->close();
        } catch (...) {
            closeFault = std::current_exception();
        }
    }
    report.writerClose();
    if (package) {
        package->writeJSON();
        package->cleanupjson();
    }
    // If the examinations and the archive close both failed, the earlier failure is the one
    // reported.
    if (fault) {
        std::rethrow_exception(fault);
    }
    if (closeFault) {
        std::rethrow_exception(closeFault);
    }
}

}  // namespace

// Both faults rethrown by runBody end here. The text is built inside the handler because
// describeCurrentException needs an exception in flight. The flush follows a caught failure as
// well as a normal end.
void WalkPath(const RunParameters& params, RunCounters& counters, RunServices services) {
    try {
        runBody(params, counters, services);
    } catch (...) {
        services.log.exception("The collection run stopped because of an unexpected failure");
        services.out.print("The collection run stopped because of an unexpected failure: " +
                           RunLog::describeCurrentException(std::source_location::current()) +
                           "\nThe details are in the day's log.");
    }
    services.log.flush();
}

void endOfRunSummary(const RunCounters& counters, std::chrono::nanoseconds runtime, Output& out,
                     RunLog& log) {
    out.print("All Finished");
    log.info("Import Finished");
    const auto both = [&](const std::string& text) {
        out.print(text);
        log.error(text);
    };
    // FileScraper::countFailure raises the count and extends the list together, so the total
    // printed last equals the number of paths listed above it.
    if (counters.read_fail_count >= 1) {
        both("Warning: The following files could not be read, and were skipped");
        for (const std::string& path : counters.read_fail_list) {
            both(path);
        }
        both(fmt::format("Total File Read Errors:\t{}\n", counters.read_fail_count));
    }
    const std::string success =
        fmt::format("Total Files Successfully Read:\t{}\n", counters.read_success_count);
    out.print(success);
    log.info(success);
    const std::string duration = durationText(runtime);
    out.print("Total Runtime= " + duration);
    log.info("\n Total Runtime= " + duration + " seconds");
    log.flush();
}

}  // namespace tavrin
