#include "cli/collect_command.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/command_line.h"
#include "cli/terminal_output.h"
#include "engine/base/case_layout.h"
#include "engine/base/tavrin_error.h"
#include "engine/log/run_log.h"
#include "engine/platform/file_access.h"
#include "engine/platform/host_info.h"
#include "engine/platform/stop_signals.h"
#include "engine/run/case_custody.h"
#include "engine/run/collection_run.h"
#include "engine/run/hash_set_matching.h"
#include "engine/run/output_folder.h"
#include "engine/run/run_summary.h"
#include "engine/run/start_checks.h"
#include "engine/settings/workspace.h"
#include "engine/vics/file_class.h"

namespace tavrin::cli {

namespace {

using Json = nlohmann::ordered_json;

// The objects {"path": ..., "reason": ...} of a list of files or folders with why.
template <typename Items>
Json pathsWithReasons(const Items& items) {
    Json list = Json::array();
    for (const auto& item : items) {
        list.push_back({{"path", item.path}, {"reason", item.reason}});
    }
    return list;
}

struct CollectFlags {
    std::string caseId;
    std::string itemId;
    std::string source;
    std::string keywordFile;
    std::string workDirectory;
    bool vics = false;
    bool physicalLocation = false;
    std::string archive;
    int threads = -1;
    std::vector<std::string> vicsTypes{"image", "video"};
    std::vector<std::string> digests{"md5"};
    std::vector<std::string> hashSets;      // FILE or FILE=LABEL
    std::vector<std::string> leaveOutSets;  // labels
    bool quiet = false;
    bool json = false;
    bool oneFilesystem = false;
    std::uint64_t pseudoReadLimitMiB = kPseudoReadLimit >> 20;
    bool again = false;
};

// Exit statuses besides 0 (all collected), 1 (files failed or output failure) and 2 (start
// refused); signals give 128 + their number.
constexpr int kItemInUse = 3;
constexpr int kItemHoldsCollection = 4;

bool exists(const std::string& path) {
    return platform::pathExists(path);
}

// The --json summary: counts, failures, output files, duration.
std::string collectJson(int status, const CollectFlags& flags, const RunCounters& counters,
                        const RunParameters* params, const RunLog& log,
                        std::chrono::nanoseconds runtime) {
    Json doc;
    doc["status"] = status;
    doc["case"] = flags.caseId;
    doc["item"] = flags.itemId;
    doc["files_counted"] = counters.count;
    doc["examinations"] = counters.progress;
    doc["files_read"] = counters.filesRead;
    doc["files_failed"] = counters.filesFailed;
    doc["folders_unlisted"] = counters.foldersUnlisted;
    Json failedPaths = Json::array();
    Json failures = Json::array();
    for (const FailedFile& failed : counters.failedFiles) {
        failedPaths.push_back(failed.path);
        failures.push_back(
            {{"path", failed.path}, {"failure", failed.failure}, {"reason", failed.reason}});
    }
    doc["failed_files"] = std::move(failedPaths);
    doc["failures"] = std::move(failures);
    doc["files_changed"] = counters.changedFiles.size();
    doc["changed_files"] = counters.changedFiles;
    doc["not_collected"] = pathsWithReasons(counters.notCollected);
    doc["start_sectors_not_found"] = counters.sectorsNotFound.size();
    doc["start_sector_not_found"] = pathsWithReasons(counters.sectorsNotFound);
    Json interest = Json::array();
    for (const FileNote& file : counters.filesOfInterest) {
        interest.push_back({{"path", file.path}, {"sets", file.reason}});
    }
    doc["files_of_interest"] = std::move(interest);
    doc["files_left_out_by_hash_sets"] = counters.filesLeftOut;
    Json sets = Json::array();
    for (const HashSetTally& set : counters.hashSets) {
        sets.push_back({{"label", set.label}, {"matches", set.matches}, {"left_out", set.leftOut}});
    }
    doc["hash_sets"] = std::move(sets);
    doc["files_read_through_volume"] = counters.readThroughVolume.size();
    doc["read_through_volume"] = pathsWithReasons(counters.readThroughVolume);
    Json files = Json::object();
    const auto file = [&](std::string_view key, const std::string& path) {
        if (!path.empty() && exists(path)) {
            files[std::string(key)] = path;
        }
    };
    if (params) {
        const CaseLayout layout = params->layout();
        file("item_folder", layout.itemFolder());
        for (const OutputFile& output : counters.outputFiles) {
            file(outputKey(output.kind), output.path);
        }
        file("seal", counters.sealed.empty() ? std::string() : layout.seal());
        file("kept_report", counters.keptReport);
    }
    file("log", platform::pathText(log.path()));
    doc["output_files"] = std::move(files);
    Json sealed = Json::array();
    for (const SealedOutput& output : counters.sealed) {
        sealed.push_back({{"name", output.name}, {"sha256", output.sha256}, {"md5", output.md5}});
    }
    doc["sealed"] = std::move(sealed);
    if (!counters.outputFailure.empty()) {
        doc["output_failure"] = counters.outputFailure;
    }
    if (!counters.logFailure.empty()) {
        doc["log_failure"] = counters.logFailure;
    }
    const auto milliseconds = [](double seconds) { return std::round(seconds * 1000) / 1000; };
    doc["seconds"] = milliseconds(std::chrono::duration<double>(runtime).count());
    doc["sync_seconds"] = milliseconds(counters.syncSeconds);
    // Bytes that are not UTF-8 (file names) become U+FFFD, so strict readers take the document.
    return doc.dump(-1, ' ', true, Json::error_handler_t::replace);
}

std::string againText(const CaseLayout& layout) {
    return fmt::format(
        "The item folder {} already holds a collection (its report or archive). Run again with "
        "--again to add this run's files to the archive and write a new report; the earlier "
        "report is then kept as {}. Or choose another item.",
        layout.itemFolder(), layout.keptReportName("<UTC time of its last write>"));
}

// The package lists for the classes named on the command line.
RunOptions optionsFrom(const CollectFlags& flags) {
    FileClassSwitches switches{};
    for (const std::string& type : flags.vicsTypes) {
        (type == "image"      ? switches.image
         : type == "video"    ? switches.video
         : type == "document" ? switches.document
         : type == "pdf"      ? switches.pdf
                              : switches.archive) = true;
    }
    FileTypeLists lists = buildFileTypeLists(switches);
    RunOptions options;
    options.acceptedExtensions = std::move(lists.acceptedExtensions);
    options.classNames = std::move(lists.classNames);
    options.physicalLocation = flags.physicalLocation;
    options.oneFilesystem = flags.oneFilesystem;
    options.pseudoReadLimit = flags.pseudoReadLimitMiB << 20;
    options.containerFormats = flags.archive == "zip" ? ContainerFormat::Zip : ContainerFormat::Tar;
    for (const std::string& set : flags.hashSets) {
        options.hashSets.push_back(parseHashSetSpec(set));
    }
    options.leaveOutSets = flags.leaveOutSets;
    for (const std::string& digest : flags.digests) {
        options.digests.sha1 = options.digests.sha1 || digest == "sha1";
        options.digests.sha256 = options.digests.sha256 || digest == "sha256";
    }
    return options;
}

int collect(const CollectFlags& flags, const char* programPath) {
    const std::string platformDescription = hostPlatformDescription();
    const PlatformKind kind = kindFromDescription(platformDescription);
    TerminalOutput terminal(platform::isTerminal(2), flags.json ? stderr : stdout);
    QuietOutput quiet(terminal);
    Output& out = flags.quiet ? static_cast<Output&>(quiet) : terminal;
    SilentOutput silent;
    const std::string workDirectory = flags.workDirectory.empty()
                                          ? workDirectoryOfThisProgram(kind, programPath, silent)
                                          : flags.workDirectory;
    const Workspace workspace = Workspace::at(workDirectory, kind);
    RunLog log;
    // Before any thread starts: a first SIGINT, SIGTERM or SIGHUP stops the run cleanly, a second
    // ends the process at once after the report's and the log's last lines are written.
    std::atomic<bool> stopRequested{false};
    const platform::StopSignals signals(stopRequested, [&log] {
        flushActiveReport();
        log.warning("A second stop request ends the program at once");
        log.flush();
    });
    try {
        workspace.ensure();
        openDaysLog(log, workspace);
    } catch (const TavrinError& e) {
        std::cerr << "tavrin-cli: " << e.what() << '\n';
        return 2;
    }
    writeStartEntries(log, kind, platformDescription);
    // The hash sets are read before anything of the item is written: a bad one refuses the run.
    const RunOptions options = optionsFrom(flags);
    std::unique_ptr<HashSets> hashSets;
    try {
        hashSets = loadHashSets(options.hashSets, options.leaveOutSets, workspace.temp, out, log);
    } catch (const TavrinError& e) {
        terminal.print(e.what());
        log.error(e.what());
        log.flush();
        if (flags.json) {
            RunCounters none;
            std::cout << collectJson(2, flags, none, nullptr, log, {}) << '\n';
        }
        return 2;
    }

    RunRequest request;
    request.caseId = flags.caseId;
    request.sourceId = flags.itemId;
    request.targetFolder = flags.source;
    request.keywordFilteringEnabled = !flags.keywordFile.empty();
    request.keywordFileInput = flags.keywordFile;
    request.jsonEnabled = flags.vics;
    request.archiveEnabled = !flags.archive.empty();
    const OutputFolder folder =
        outputFolderStep(request.caseId, request.sourceId, workspace, out, log);
    out.print("CaseID Set to: " + request.caseId);

    RunCounters counters;
    StartHooks hooks;
    // A refused run says why, also with --quiet (once).
    hooks.checks.refused = [&](StartField, const std::string& message) {
        if (flags.quiet && !QuietOutput::passes(message)) {
            terminal.print(message);
        }
    };
    hooks.itemHoldsCollection = [&](const RunParameters& params) {
        if (!flags.again) {
            terminal.print(againText(params.layout()));
            log.warning(againText(params.layout()));
        }
        return flags.again;
    };
    auto started = startRun(request, options, folder, workspace, counters, out, log, hooks);
    const auto startTime = std::chrono::steady_clock::now();
    if (const StartRefusal* refused = std::get_if<StartRefusal>(&started)) {
        const int refusal = *refused == StartRefusal::ItemInUse             ? kItemInUse
                            : *refused == StartRefusal::ItemHoldsCollection ? kItemHoldsCollection
                                                                            : 2;
        log.flush();
        if (flags.json) {
            std::cout << collectJson(refusal, flags, counters, nullptr, log, {}) << '\n';
        }
        return refusal;
    }
    const RunParameters& params = std::get<RunParameters>(started);
    bool driveParametersGathered = false;
    RunServices services{out, log, steadySeconds, &driveParametersGathered};
    services.computeThreads = flags.threads;
    services.stopRequested = &stopRequested;
    services.hashSets = hashSets.get();
    runCollection(params, counters, services);
    out.setStatus("Status: None");
    const auto runtime = std::chrono::steady_clock::now() - startTime;
    endOfRunSummary(counters, runtime, terminal, log);
    // 130 after SIGINT, 143 after SIGTERM, 129 after SIGHUP, as a shell reports a signal.
    const int status = counters.stopped && signals.signalNumber() != 0
                           ? 128 + signals.signalNumber()
                       : counters.filesFailed == 0 && counters.foldersUnlisted == 0 &&
                               counters.outputFailure.empty()
                           ? 0
                           : 1;
    if (flags.json) {
        std::fflush(stderr);
        std::cout << collectJson(status, flags, counters, &params, log, runtime) << '\n';
    }
    return status;
}

}  // namespace

void addCollectCommand(CLI::App& app, int& exitStatus, const char* programPath) {
    auto flags = std::make_shared<CollectFlags>();
    CLI::App* cmd = app.add_subcommand("collect", "Collect a source folder into a case folder");
    cmd->add_option("--case", flags->caseId, "Case number (at least 4 characters)")->required();
    cmd->add_option("--item", flags->itemId, "Item (evidence) number; may be empty");
    cmd->add_option("--source", flags->source, "Source folder to collect")->required();
    cmd->add_option("--keywords", flags->keywordFile,
                    "Keyword file: collect only files whose path holds one of its words");
    cmd->add_option("--workdir", flags->workDirectory, workDirectoryHelp());
    cmd->add_flag("--vics", flags->vics,
                  "Build a VICS 2.0 JSON package with MD5-named copies of the chosen file types");
    cmd->add_option("--vics-types", flags->vicsTypes,
                    "File types of the package: image, video, document, pdf, archive "
                    "(default: image,video)")
        ->delimiter(',')
        ->check(CLI::IsMember({"image", "video", "document", "pdf", "archive"}));
    cmd->add_option("--archive", flags->archive,
                    "Append every collected file to the evidence archive <case>_<item>.tar or .zip")
        ->check(CLI::IsMember({"tar", "zip"}));
    cmd->add_option("--digests", flags->digests,
                    "Digests of every file: md5 (always), sha1, sha256; each beyond MD5 adds a "
                    "report column, \"SHA1\" then \"SHA256\" (default: md5)")
        ->delimiter(',')
        ->check(CLI::IsMember({"md5", "sha1", "sha256"}));
    cmd->add_option("--hash-set", flags->hashSets,
                    "A hash set every file is matched against: FILE or FILE=LABEL (hashdeep, "
                    "md5sum/sha1sum/sha256sum lines, plain digests, or an RDS SQLite database); "
                    "repeatable; the report gains a last column \"Hash Set\"");
    cmd->add_option("--leave-out-set", flags->leaveOutSets,
                    "The LABEL of a hash set whose files get their report row but no archive "
                    "member, package copy or entry (known files); repeatable");
    cmd->add_flag("--physical-location", flags->physicalLocation,
                  "Find each file's start sector on its NTFS volume (windows)");
    cmd->add_option("--threads", flags->threads,
                    "Threads that compute digests while one reads and one records "
                    "(default: one per core; 0 does everything on one thread)")
        ->check(CLI::Range(0, 64));
    cmd->add_flag("--one-filesystem", flags->oneFilesystem, oneFilesystemHelp());
    cmd->add_option("--pseudo-read-limit", flags->pseudoReadLimitMiB, pseudoReadLimitHelp())
        ->check(CLI::Range(1, 1 << 20));
    cmd->add_flag("--again", flags->again,
                  "Run into an item that already holds a report or archive: the files are added "
                  "to the archive and the earlier report is kept beside the new one");
    cmd->add_flag("--quiet", flags->quiet, "Print only failures and the end-of-run summary");
    cmd->add_flag("--json", flags->json,
                  "Print a JSON summary (counts, failures, output files, duration) on standard "
                  "output at the end; the console lines go to standard error");
    cmd->callback([flags, &exitStatus, programPath] { exitStatus = collect(*flags, programPath); });
}

}  // namespace tavrin::cli
