/*
 * Runs one collection from the command line and turns its outcome into an exit status and, on
 * request, a JSON document. The options are parsed into one CollectFlags, which the subcommand's
 * callback hands to collect(). There the work folder, the log and the hash sets are prepared, the
 * flags become a RunRequest and RunOptions, and startRun either refuses them or returns the
 * parameters that runCollection works from. One RunCounters object passes through both calls and
 * is afterwards read for the status, the printed summary and the JSON. Each step relies on the
 * ones before it, so their order has to stay.
 */
#include "cli/collect_command.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string_view>

#include "cli/command_line.h"
#include "cli/run_status_line.h"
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
#include "engine/run/run_ending.h"
#include "engine/run/run_summary.h"
#include "engine/run/start_checks.h"
#include "engine/settings/workspace.h"
#include "engine/vics/file_class.h"

namespace tavrin::cli {

namespace {

using Json = nlohmann::ordered_json;

// A JSON object written to a stream member by member, as compact as nlohmann's dump(-1) and
// with the same text for each value, so a list is written entry by entry and never held whole.
// Bytes that are not UTF-8 (file names) become U+FFFD, so strict readers take the document.
class JsonObjectStream {
  public:
    // The opening brace goes out on construction, but no destructor writes the closing one: end()
    // has to be called once, after the last member, or the document stays cut off. The stream is
    // only referred to and must outlive this object.
    explicit JsonObjectStream(std::ostream& out) : out_(out) { out_ << '{'; }

    // Members appear in the order of the calls, and a key used twice is written twice. For example
    // member("status", 2), member("case", "A001") and end() give {"status":2,"case":"A001"}.
    void member(std::string_view key, const Json& value) {
        name(key);
        out_ << text(value);
    }
    // A member whose value is an array of the list's entries, each made by `item`, visited one
    // by one (read back from the list's spool past those in memory). False when the list could
    // not give every entry it counted.
    template <typename List, typename Item>
    bool array(std::string_view key, const List& list, Item&& item) {
        name(key);
        out_ << '[';
        // Separate from first_: this one places the commas between the array's entries, while
        // first_ places those between the object's members.
        bool first = true;
        const bool whole = list.forEach([&](const auto& entry) {
            if (!first) {
                out_ << ',';
            }
            first = false;
            out_ << text(item(entry));
        });
        // The bracket is closed even when the list broke off early, so the document still parses;
        // only the returned false tells that entries are lacking.
        out_ << ']';
        return whole;
    }
    void end() { out_ << '}'; }

  private:
    static std::string text(const Json& value) {
        return value.dump(-1, ' ', true, Json::error_handler_t::replace);
    }
    void name(std::string_view key) {
        if (!first_) {
            out_ << ',';
        }
        first_ = false;
        // The key passes through the same dump as the values, which gives it its quotes and
        // escapes.
        out_ << text(Json(std::string(key))) << ':';
    }

    std::ostream& out_;
    bool first_ = true;
};

// The object {"path": ..., "reason": ...} of a file or folder with why.
template <typename Item>
Json pathWithReason(const Item& item) {
    // nlohmann reads a braced list of pairs that each start with a string as an object, not as an
    // array.
    return {{"path", item.path}, {"reason", item.reason}};
}

// What the command line said, before any translation. The initial values are what collect() sees
// for options that were not given.
struct CollectFlags {
    std::string caseId;
    std::string itemId;
    std::string source;
    std::string keywordFile;
    std::string workDirectory;
    bool vics = false;
    bool physicalLocation = false;
    std::string archive;
    // Means "not given": the option's own check accepts only 0 to 64, so -1 cannot be typed. It is
    // handed on to the run services as it is.
    int threads = -1;
    std::vector<std::string> vicsTypes{"image", "video"};
    // The md5 entry has no effect of its own: optionsFrom looks only for sha1 and sha256, so
    // leaving md5 out of the option switches nothing off.
    std::vector<std::string> digests{"md5"};
    std::vector<std::string> hashSets;      // FILE or FILE=LABEL
    std::vector<std::string> leaveOutSets;  // labels
    bool quiet = false;
    bool json = false;
    bool oneFilesystem = false;
    // Held in MiB because the option is given in MiB; the constant is in bytes, hence the shift
    // down here and the shift up again in optionsFrom.
    std::uint64_t pseudoReadLimitMiB = kPseudoReadLimit >> 20;
    bool again = false;
    std::string examiner;
    std::string notes;
    bool dfxml = false;
    bool bodyfile = false;
    // Not an option: addCollectCommand fills it with the text of the whole command line.
    std::string commandLine;
};

// Exit statuses besides 0 (all collected), 1 (files failed or output failure) and 2 (start
// refused); signals give 128 + their number.
constexpr int kItemInUse = 3;
// Lets a calling script tell this refusal, which --again can lift, from the general 2.
constexpr int kItemHoldsCollection = 4;

bool exists(const std::string& path) {
    return platform::pathExists(path);
}

// The --json summary: counts, failures (every one, however many), output files, duration.
// Written to `out` as it is made.
void writeCollectJson(std::ostream& out, int status, const CollectFlags& flags,
                      const RunCounters& counters, const RunParameters* params, const RunLog& log,
                      std::chrono::nanoseconds runtime) {
    JsonObjectStream doc(out);
    doc.member("status", status);
    doc.member("case", flags.caseId);
    doc.member("item", flags.itemId);
    doc.member("files_counted", counters.count);
    doc.member("examinations", counters.progress);
    doc.member("files_read", counters.filesRead);
    doc.member("files_failed", counters.filesFailed);
    doc.member("folders_unlisted", counters.foldersUnlisted);
    // Why a list is short of its count: its spool failed while the run wrote or now reads it.
    std::string listFailure = counters.listFailure();
    // Keeps the first failure known. Only when a list comes back short and no text is held yet are
    // the counters asked again, because reading a spool back can fail as late as here.
    const auto whole = [&](bool listed) {
        if (!listed && listFailure.empty()) {
            listFailure = counters.listFailure();
        }
    };
    // The same list is written twice, here as bare paths and next with the kind of failure and the
    // reason, so a spooled list is also read back twice.
    whole(doc.array("failed_files", counters.failedFiles,
                    [](const FailedFile& failed) { return Json(failed.path); }));
    whole(doc.array("failures", counters.failedFiles, [](const FailedFile& failed) {
        return Json{{"path", failed.path}, {"failure", failed.failure}, {"reason", failed.reason}};
    }));
    // The count is written apart from the array, so a reader can notice an array that a spool
    // failure left short.
    doc.member("files_changed", counters.changedFiles.size());
    whole(doc.array("changed_files", counters.changedFiles,
                    [](const std::string& path) { return Json(path); }));
    whole(doc.array("not_collected", counters.notCollected, pathWithReason<NotCollected>));
    doc.member("start_sectors_not_found", counters.sectorsNotFound.size());
    whole(doc.array("start_sector_not_found", counters.sectorsNotFound,
                    pathWithReason<SectorNotFound>));
    // For these notes the reason field holds the matching hash sets, hence the key "sets" in place
    // of "reason".
    whole(doc.array("files_of_interest", counters.filesOfInterest, [](const FileNote& file) {
        return Json{{"path", file.path}, {"sets", file.reason}};
    }));
    doc.member("files_left_out_by_hash_sets", counters.filesLeftOut);
    // Built whole in memory, unlike the file lists: it has one entry per hash set, not per file.
    Json sets = Json::array();
    for (const HashSetTally& set : counters.hashSets) {
        sets.push_back({{"label", set.label}, {"matches", set.matches}, {"left_out", set.leftOut}});
    }
    doc.member("hash_sets", sets);
    doc.member("files_read_through_volume", counters.readThroughVolume.size());
    whole(doc.array("read_through_volume", counters.readThroughVolume, pathWithReason<FileNote>));
    Json files = Json::object();
    // Names a file only if it is on disk now. An empty path means there is none to name, so
    // callers may pass one instead of testing first.
    const auto file = [&](std::string_view key, const std::string& path) {
        if (!path.empty() && exists(path)) {
            files[std::string(key)] = path;
        }
    };
    // A refused run has no parameters and so no layout to take paths from; output_files can then
    // name the log at most.
    if (params) {
        const CaseLayout layout = params->layout();
        file("item_folder", layout.itemFolder());
        for (const OutputFile& output : counters.outputFiles) {
            file(outputKey(output.kind), output.path);
        }
        // The existence test cannot tell which run wrote a seal, so the path is offered only when
        // this run sealed something.
        file("seal", counters.sealed.empty() ? std::string() : layout.seal());
        file("kept_report", counters.keptReport);
    }
    file("log", platform::pathText(log.path()));
    doc.member("output_files", files);
    Json sealed = Json::array();
    for (const SealedOutput& output : counters.sealed) {
        sealed.push_back({{"name", output.name}, {"sha256", output.sha256}});
    }
    doc.member("sealed", sealed);
    // This key and the two failure keys after it are left out when there is nothing to report, so
    // readers must take a missing key as no failure.
    if (!counters.outputFailure.empty()) {
        doc.member("output_failure", counters.outputFailure);
    }
    if (!counters.logFailure.empty()) {
        doc.member("log_failure", counters.logFailure);
    }
    // Has to come after every array, since writing them is what may bring the failure to light.
    if (!listFailure.empty()) {
        doc.member("list_failure", listFailure);
    }
    // Takes and returns seconds, rounded to three decimals: 1.23456 becomes 1234.56, then 1235,
    // then 1.235.
    const auto milliseconds = [](double seconds) { return std::round(seconds * 1000) / 1000; };
    doc.member("seconds", milliseconds(std::chrono::duration<double>(runtime).count()));
    doc.member("sync_seconds", milliseconds(counters.syncSeconds));
    doc.member("digest_threads", counters.digestThreads);
    doc.member("digest_threads_why", counters.digestThreadsWhy);
    doc.end();
}

// The time in the kept report's name is not looked up here; a placeholder takes its place, so the
// message shows the pattern of the name.
std::string againText(const CaseLayout& layout) {
    return fmt::format(
        "The item folder {} already holds a collection (its report or archive). Run again with "
        "--again to add this run's files to the archive and write a new report; the earlier "
        "report is then kept as {}. Or choose another item.",
        layout.itemFolder(), layout.keptReportName("<UTC time of its last write>"));
}

// The package lists for the classes named on the command line.
RunOptions optionsFrom(const CollectFlags& flags) {
    // All classes start switched off. The conditional chain below picks one member as an lvalue
    // and sets it, so "pdf" sets switches.pdf. Whatever matches no earlier name falls to archive,
    // which is right only because the option's IsMember check lets no other word through.
    FileClassSwitches switches{};
    for (const std::string& type : flags.vicsTypes) {
        (type == "image"      ? switches.image
         : type == "video"    ? switches.video
         : type == "document" ? switches.document
         : type == "pdf"      ? switches.pdf
                              : switches.archive) = true;
    }
    // Done with or without --vics; whether a package is built is carried by the request's
    // jsonEnabled.
    FileTypeLists lists = buildFileTypeLists(switches);
    RunOptions options;
    options.acceptedExtensions = std::move(lists.acceptedExtensions);
    options.classNames = std::move(lists.classNames);
    options.physicalLocation = flags.physicalLocation;
    options.oneFilesystem = flags.oneFilesystem;
    // MiB to bytes: 64 becomes 67,108,864. The option's upper bound of 1 << 20 MiB gives 2^40,
    // well inside 64 bits.
    options.pseudoReadLimit = flags.pseudoReadLimitMiB << 20;
    // Falls to tar when no archive was asked for; the request's archiveEnabled says whether there
    // is one at all.
    options.containerFormats = flags.archive == "zip" ? ContainerFormat::Zip : ContainerFormat::Tar;
    for (const std::string& set : flags.hashSets) {
        options.hashSets.push_back(parseHashSetSpec(set));
    }
    options.leaveOutSets = flags.leaveOutSets;
    for (const std::string& digest : flags.digests) {
        // Or-ed with the earlier value, so the order of the names and repeated names make no
        // difference.
        options.digests.sha1 = options.digests.sha1 || digest == "sha1";
        options.digests.sha256 = options.digests.sha256 || digest == "sha256";
    }
    return options;
}

// Returns the exit status. Refusals leave early with 2, 3 or 4. A run that went through gives 0
// only if no file failed, no folder went unlisted and no output failed; changed files, log
// failures and short lists do not alter the status. A stop by signal takes precedence over all of
// these.
int collect(const CollectFlags& flags, const char* programPath) {
    const std::string platformDescription = hostPlatformDescription();
    const PlatformKind kind = kindFromDescription(platformDescription);
    // With --json standard output is kept for the document alone, so the console lines move to
    // standard error.
    TerminalOutput terminal(platform::isTerminal(2), flags.json ? stderr : stdout);
    QuietOutput quiet(terminal);
    // The casts give both branches the common type Output&; the two classes differ. Whatever must
    // be seen in spite of --quiet is printed to terminal directly and not to out.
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
    // Declared after stopRequested and log, and therefore destroyed before them: it refers to the
    // flag, and its callback uses the log.
    const platform::StopSignals signals(stopRequested, [&log] {
        flushActiveReport();
        log.warning("A second stop request ends the program at once");
        log.flush();
    });
    // A work folder inside the source would put TavData into the evidence: refused before it is.
    if (const std::string problem = workFolderInSourceProblem(workDirectory, flags.source, kind);
        !problem.empty()) {
        // The log is not open yet, so this refusal goes to standard error only.
        std::cerr << "tavrin-cli: " << problem << '\n';
        return 2;
    }
    try {
        // The work folders are made sure of first, and only then is the day's log opened in the
        // workspace.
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
        // Goes to the terminal itself, so --quiet cannot hide why the run was refused.
        terminal.print(e.what());
        log.error(e.what());
        log.flush();
        if (flags.json) {
            // Nothing has been counted yet; fresh counters let the refusal go through the same
            // JSON writer as a finished run.
            RunCounters none;
            writeCollectJson(std::cout, 2, flags, none, nullptr, log, {});
            std::cout << '\n';
        }
        return 2;
    }

    RunRequest request;
    request.caseId = flags.caseId;
    request.sourceId = flags.itemId;
    request.targetFolder = flags.source;
    // There is no separate switch: naming a keyword file turns the filter on, just as naming a
    // format turns the archive on below.
    request.keywordFilteringEnabled = !flags.keywordFile.empty();
    request.keywordFileInput = flags.keywordFile;
    // This is the VICS package and has nothing to do with the --json flag, which only concerns the
    // summary at the end.
    request.jsonEnabled = flags.vics;
    request.archiveEnabled = !flags.archive.empty();
    request.examiner = flags.examiner;
    request.notes = flags.notes;
    request.dfxmlEnabled = flags.dfxml;
    request.bodyfileEnabled = flags.bodyfile;
    request.commandLine = flags.commandLine;
    const OutputFolder folder =
        outputFolderStep(request.caseId, request.sourceId, workspace, out, log);
    out.print("CaseID Set to: " + request.caseId);

    // Must outlive the run: the ending, the summary and the JSON all read it after runCollection
    // has returned.
    RunCounters counters;
    if (flags.json) {
        // The JSON summary lists every entry of every list: those past the ones the counters
        // keep in memory wait in spool files in Temp, removed with the counters.
        counters.spoolListsIn(workspace.temp, kind);
    }
    StartHooks hooks;
    // A refused run says why, also with --quiet (once).
    hooks.checks.refused = [&](StartField, const std::string& message) {
        // A message that passes the quiet filter reaches the terminal through out already;
        // printing it here as well would show it twice.
        if (flags.quiet && !QuietOutput::passes(message)) {
            terminal.print(message);
        }
    };
    // The answer decides: true lets the run go on into the held folder, false has it refused with
    // the explanation printed here.
    hooks.itemHoldsCollection = [&](const RunParameters& params) {
        if (!flags.again) {
            terminal.print(againText(params.layout()));
            log.warning(againText(params.layout()));
        }
        return flags.again;
    };
    auto started = startRun(request, options, folder, workspace, counters, out, log, hooks);
    // Taken after startRun, so the time spent on the start checks and on reading hash sets is not
    // part of the reported duration.
    const auto startTime = std::chrono::steady_clock::now();
    if (const StartRefusal* refused = std::get_if<StartRefusal>(&started)) {
        const int refusal = *refused == StartRefusal::ItemInUse             ? kItemInUse
                            : *refused == StartRefusal::ItemHoldsCollection ? kItemHoldsCollection
                                                                            : 2;
        log.flush();
        if (flags.json) {
            writeCollectJson(std::cout, refusal, flags, counters, nullptr, log, {});
            std::cout << '\n';
        }
        return refusal;
    }
    // Cannot throw, because the refusal case has returned above. The reference points into
    // started, which lives until the end of collect().
    const RunParameters& params = std::get<RunParameters>(started);
    bool driveParametersGathered = false;
    // On a terminal the status line shows the run's live figures, as the window's progress
    // does; the run's own status texts are not shown beside them.
    LinesOnlyOutput runLines(out);
    // Asks about standard error (descriptor 2), as the terminal output above does, even when the
    // console lines go to standard output.
    const bool statusLine = platform::isTerminal(2);
    RunServices services{statusLine ? static_cast<Output&>(runLines) : out, log, steadySeconds,
                         &driveParametersGathered};
    services.computeThreads = flags.threads;
    services.stopRequested = &stopRequested;
    // Lent, not given: the unique_ptr in collect() keeps ownership and outlives the run.
    services.hashSets = hashSets.get();
    RunProgress progress;
    services.progress = &progress;
    {
        // The enclosing block ends the status line's life as soon as the run returns, before the
        // ending and the summary go to the same terminal. It stays empty when standard error is
        // not a terminal.
        std::optional<RunStatusLine> status;
        if (statusLine) {
            status.emplace(terminal, progress);
        }
        runCollection(params, counters, services);
    }
    out.setStatus(runEnding(counters).text);
    const auto runtime = std::chrono::steady_clock::now() - startTime;
    // Printed to terminal rather than out, so the summary also appears with --quiet.
    endOfRunSummary(counters, runtime, terminal, log);
    // Catches spool failures known by now, while they can still be printed and logged. One that
    // shows only as the lists are read back ends up in the document's list_failure.
    if (const std::string failure = counters.listFailure(); flags.json && !failure.empty()) {
        const std::string line =
            "The JSON summary cannot list every entry (the log has them all): " + failure;
        terminal.print(line);
        log.warning(line);
    }
    // 130 after SIGINT, 143 after SIGTERM, 129 after SIGHUP, as a shell reports a signal.
    const int status = counters.stopped && signals.signalNumber() != 0
                           ? 128 + signals.signalNumber()
                       : counters.filesFailed == 0 && counters.foldersUnlisted == 0 &&
                               counters.outputFailure.empty()
                           ? 0
                           : 1;
    if (flags.json) {
        // The console lines went to standard error; they are pushed out first so that they precede
        // the document where both streams share a destination.
        std::fflush(stderr);
        writeCollectJson(std::cout, status, flags, counters, &params, log, runtime);
        std::cout << '\n' << std::flush;
    }
    return status;
}

}  // namespace

void addCollectCommand(CLI::App& app, int& exitStatus, const char* programPath,
                       std::string commandLine) {
    // Parsing happens after this function has returned, and the options write straight into these
    // fields. The callback's copy of the pointer keeps them alive until then.
    auto flags = std::make_shared<CollectFlags>();
    flags->commandLine = std::move(commandLine);
    CLI::App* cmd = app.add_subcommand("collect", "Collect a source folder into a case folder");
    cmd->add_option("--case", flags->caseId, "Case number (at least 4 characters)")->required();
    cmd->add_option("--item", flags->itemId, "Item (evidence) number; may be empty");
    cmd->add_option("--source", flags->source, "Source folder to collect")->required();
    cmd->add_option("--keywords", flags->keywordFile,
                    "Keyword file: collect only files whose path holds one of its words");
    cmd->add_option("--workdir", flags->workDirectory, workDirectoryHelp());
    cmd->add_flag("--vics", flags->vics,
                  "Build a VICS 2.0 JSON package with MD5-named copies of the chosen file types");
    // The delimiter splits image,pdf into two values, and each is checked by itself. optionsFrom
    // depends on that check.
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
    // No delimiter here, unlike the lists above: a comma stays part of the file name, and several
    // sets need the option several times.
    cmd->add_option("--hash-set", flags->hashSets,
                    "A hash set every file is matched against: FILE or FILE=LABEL (hashdeep, "
                    "md5sum/sha1sum/sha256sum lines, plain digests, or an RDS SQLite database); "
                    "repeatable; the report gains a last column \"Hash Set\"");
    cmd->add_option("--leave-out-set", flags->leaveOutSets,
                    "The LABEL of a hash set whose files get their report row but no archive "
                    "member, package copy or entry (known files); repeatable");
    cmd->add_flag("--physical-location", flags->physicalLocation,
                  "Find each file's start sector on its NTFS volume (windows)");
    cmd->add_option(
           "--threads", flags->threads,
           "Threads that compute digests while one reads and one records "
           "(default: one per processor the process may use, its affinity mask and CPU quota "
           "counted; 0 does everything on one thread)")
        ->check(CLI::Range(0, 64));
    cmd->add_flag("--one-filesystem", flags->oneFilesystem, oneFilesystemHelp());
    cmd->add_option("--pseudo-read-limit", flags->pseudoReadLimitMiB, pseudoReadLimitHelp())
        ->check(CLI::Range(1, 1 << 20));
    cmd->add_flag("--again", flags->again,
                  "Run into an item that already holds a report or archive: the files are added "
                  "to the archive and the earlier report is kept beside the new one");
    cmd->add_option("--examiner", flags->examiner,
                    "Who collects: named in the run record, the acquisition record and the DFXML "
                    "(at most 4 KiB, no control characters)");
    cmd->add_option("--notes", flags->notes,
                    "Notes of this run: kept in the run record, the acquisition record and the "
                    "DFXML (at most 4 KiB, no control characters)");
    cmd->add_flag("--dfxml", flags->dfxml,
                  "Also describe every file in DFXML 2.0, <case>_<item>.dfxml in the item folder");
    cmd->add_flag("--bodyfile", flags->bodyfile,
                  "Also write the Sleuth Kit's bodyfile <case>_<item>_body.txt for mactime");
    cmd->add_flag("--quiet", flags->quiet, "Print only failures and the end-of-run summary");
    cmd->add_flag("--json", flags->json,
                  "Print a JSON summary (counts, failures, output files, duration) on standard "
                  "output at the end; the console lines go to standard error");
    // exitStatus is captured by reference and programPath as a bare pointer, so both must stay
    // valid until parsing is over.
    cmd->callback([flags, &exitStatus, programPath] { exitStatus = collect(*flags, programPath); });
}

}  // namespace tavrin::cli
