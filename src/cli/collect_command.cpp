#include "cli/collect_command.h"

#include <fmt/format.h>

#include <chrono>
#include <iostream>
#include <memory>

#include "cli/terminal_output.h"
#include "engine/base/run_log.h"
#include "engine/base/tavrin_error.h"
#include "engine/platform/host_info.h"
#include "engine/run/collection_run.h"
#include "engine/run/output_folder.h"
#include "engine/run/run_summary.h"
#include "engine/run/start_checks.h"
#include "engine/settings/workspace.h"
#include "engine/vics/file_class.h"

namespace tavrin::cli {

namespace {

struct CollectFlags {
    std::string caseID;
    std::string itemID;
    std::string source;
    std::string keywordFile;
    std::string workDirectory;
    bool vics = false;
    bool physicalLocation = false;
    std::string archive;
    int threads = -1;
    std::vector<std::string> vicsTypes{"image", "video"};
};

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
    options.jsonfiletypes = std::move(lists.jsonfiletypes);
    options.mimetypes = std::move(lists.mimetypes);
    options.physical_location = flags.physicalLocation;
    options.containerFormats = flags.archive == "zip" ? ContainerFormat::Zip : ContainerFormat::Tar;
    return options;
}

int collect(const CollectFlags& flags, const char* programPath) {
    const std::string osplatform = hostPlatformDescription();
    const PlatformKind kind = kindFromDescription(osplatform);
    TerminalOutput out(platform::isTerminal(2));
    SilentOutput silent;
    const std::string workDirectory =
        flags.workDirectory.empty()
            ? decideWorkDirectory(kind, programPath, platform::currentDirectory(), silent)
            : flags.workDirectory;
    const Workspace workspace = Workspace::at(workDirectory, kind);
    RunLog log;
    try {
        workspace.ensure();
        openDaysLog(log, workspace);
    } catch (const TavrinError& e) {
        std::cerr << "tavrin-cli: " << e.what() << '\n';
        return 2;
    }
    writeStartEntries(log, kind, osplatform);

    FormValues form;
    form.caseID = flags.caseID;
    form.sourceID = flags.itemID;
    form.targetFolder = flags.source;
    form.keywordFilteringEnabled = !flags.keywordFile.empty();
    form.keywordFileInput = flags.keywordFile;
    form.jsonEnabled = flags.vics;
    form.archiveEnabled = !flags.archive.empty();
    const OutputFolder folder = outputFolderStep(form.caseID, form.sourceID, workspace, out, log);
    out.print("CaseID Set to: " + form.caseID);

    RunCounters counters;
    const RunOptions options = optionsFrom(flags);
    const std::optional<RunParameters> params =
        pressStart(form, folder, options, workspace, counters, out, log);
    if (!params) {
        log.flush();
        return 2;
    }
    const auto started = std::chrono::steady_clock::now();
    bool driveParametersGathered = false;
    RunServices services{out, log, steadySeconds, &driveParametersGathered};
    services.computeThreads = flags.threads;
    WalkPath(*params, counters, services);
    out.setStatus("Status: None");
    endOfRunSummary(counters, std::chrono::steady_clock::now() - started, out, log);
    return counters.read_fail_count == 0 ? 0 : 1;
}

}  // namespace

void addCollectCommand(CLI::App& app, int& exitStatus, const char* programPath) {
    auto flags = std::make_shared<CollectFlags>();
    CLI::App* cmd = app.add_subcommand("collect", "Collect a source folder into a case folder");
    cmd->add_option("--case", flags->caseID, "Case number (at least 4 characters)")->required();
    cmd->add_option("--item", flags->itemID, "Item (evidence) number; may be empty");
    cmd->add_option("--source", flags->source, "Source folder to collect")->required();
    cmd->add_option("--keywords", flags->keywordFile,
                    "Keyword file: collect only files whose path holds one of its words");
    cmd->add_option("--workdir", flags->workDirectory,
                    "Folder that holds TavData (default: the parent of the program's folder)");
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
    cmd->add_flag("--physical-location", flags->physicalLocation,
                  "Find each file's start sector on its NTFS volume (windows)");
    cmd->add_option("--threads", flags->threads,
                    "Threads that compute digests while one reads and one records "
                    "(default: one per core; 0 does everything on one thread)")
        ->check(CLI::Range(0, 64));
    cmd->callback([flags, &exitStatus, programPath] { exitStatus = collect(*flags, programPath); });
}

}  // namespace tavrin::cli
