/*
 * Decides whether a run may start and, if so, puts together its RunParameters. startRun resets the
 * counters and calls startChecks, which tests the names, the examiner's texts, the source, the
 * output folders and the keyword file in turn and returns at the first refusal. Only after these
 * tests does it make the item folder and take the item's lock, which travels on inside the
 * parameters. startRun then has the caller confirm an item that already holds a collection. A
 * refusal by the checks reaches the caller twice: as the returned value, and through the refused
 * hook, if set, with the field it concerns.
 */
#include "engine/run/start_checks.h"

#include <fmt/format.h>

#include <string>
#include <tuple>

#include "engine/base/output.h"
#include "engine/base/path_form.h"
#include "engine/base/text_render.h"
#include "engine/base/unicode_text.h"
#include "engine/log/run_log.h"
#include "engine/platform/file_access.h"
#include "engine/platform/host_info.h"
#include "engine/run/case_custody.h"
#include "engine/run/item_lock.h"
#include "engine/run/keyword_list.h"

namespace tavrin {

namespace {

constexpr std::size_t kMinimumCaseLength = 4;

// Names the source folder that does not exist. A double quote inside it is cmd's quirk on
// windows: a backslash right before a closing quote escapes the quote, and the rest of the line
// joins the folder's name.
std::string sourceMissing(const std::string& folder, PlatformKind kind) {
    std::string text = fmt::format("Cannot find the source folder {}: it does not exist.", folder);
    // For example, "D:\Evidence\" -x on the command line arrives as the single argument
    // D:\Evidence" -x. On other platforms a quote is an ordinary character in a name, so the hint
    // would mislead there.
    if (isWindows(kind) && folder.find('"') != std::string::npos) {
        text +=
            " A backslash right before a closing quote swallows the quote, so the rest of the "
            "line became part of the folder's name: end the folder without the backslash "
            "(\"D:\\Evidence\") or double it (\"D:\\Evidence\\\\\").";
    }
    return text;
}

}  // namespace

// Returns an empty string when the text is acceptable. The size is counted in bytes, and a text of
// exactly kExaminerTextLimit bytes still passes.
std::string examinerTextProblem(std::string_view field, std::string_view text) {
    if (text.size() > kExaminerTextLimit) {
        return fmt::format(
            "The {} field holds {} bytes, more than 4 KiB ({} bytes): please shorten it.", field,
            text.size(), kExaminerTextLimit);
    }
    for (std::size_t pos = 0; pos < text.size();) {
        const DecodedUnit unit = decodeUtf8At(text, pos);
        // The test is on decoded characters, not bytes: U+00C5 is stored as C3 85 and passes,
        // though 85 alone lies in the refused range, while U+0085, stored as C2 85, is refused. A
        // byte that is not valid UTF-8 is no control character and is passed over here.
        if (!unit.invalidByte &&
            (unit.value < 0x20 || (unit.value >= 0x7F && unit.value <= 0x9F))) {
            return fmt::format(
                "The {} field holds a control character (a tab, a line break or another): please "
                "write it on one line without them.",
                field);
        }
        pos += unit.length;
    }
    return {};
}

// A relative folder is resolved against the process's current directory, so the result depends on
// where the program stands at the time of the call.
std::string sourceFolderOf(std::string_view given, PlatformKind kind) {
    return absoluteIn(toPlatformForm(given, kind), platform::currentDirectory(), kind);
}

std::string workFolderInSourceProblem(const std::string& workDirectory, const std::string& source,
                                      PlatformKind kind) {
    // Both folders take the same path to absolute form before they are compared: with the program
    // in /evidence, the work folder "out" becomes /evidence/out and is found inside the source
    // /evidence.
    const std::string work = sourceFolderOf(workDirectory, kind);
    const std::string folder = sourceFolderOf(source, kind);
    // Of a whole file tree ("/" of a live system) no work folder can lie outside: the walk
    // leaves the program's own folders out instead.
    if (!platform::liesWithin(work, folder) || platform::isTreeRoot(folder)) {
        return {};
    }
    return fmt::format(
        "The work folder {} lies inside the source folder {}: the run would make its TavData "
        "folders in the evidence it collects. Nothing was made. Give a work folder outside the "
        "source.",
        quotedPath(work), quotedPath(folder));
}

std::variant<RunParameters, StartRefusal> startChecks(const RunRequest& request,
                                                      const RunOptions& options,
                                                      const OutputFolder& folder,
                                                      const Workspace& workspace, Output& out,
                                                      RunLog& log, const StartCheckHooks& hooks) {
    const PlatformKind kind = workspace.kind;
    // Prints why Start is refused and tells the caller which field it concerns.
    const auto refuse = [&](StartField field, const std::string& message) {
        out.print(message);
        if (hooks.refused) {
            hooks.refused(field, message);
        }
        // The fixed result lets a check end with "return refuse(...)"; a check that needs another
        // outcome calls refuse and then returns its own value.
        return StartRefusal::Checks;
    };
    // Counted in code points, not bytes: two accented letters take four bytes in UTF-8 but count
    // as two and are refused.
    if (codePointCount(request.caseId) < kMinimumCaseLength) {
        return refuse(StartField::CaseId,
                      "Please enter valid Case Name containing at least 4 characters!");
    }
    const bool caseIsPlain = isPlainFolderName(request.caseId, kind);
    if (!caseIsPlain || !isPlainFolderName(request.sourceId, kind)) {
        // When both names are bad the case is blamed first; the item is named only once the case
        // name is plain.
        return refuse(
            caseIsPlain ? StartField::SourceId : StartField::CaseId,
            "Case # and Item # must be plain folder names: not \".\" or \"..\", without \"/\", "
            "\"\\\" or control characters" +
                std::string(isWindows(kind) ? ", and without < > : \" | ? *" : "") +
                ". Please correct them.");
    }
    for (const auto& [field, name, text] :
         {std::tuple{StartField::Examiner, "Examiner", std::string_view(request.examiner)},
          std::tuple{StartField::Notes, "Notes", std::string_view(request.notes)}}) {
        if (const std::string problem = examinerTextProblem(name, text); !problem.empty()) {
            return refuse(field, problem);
        }
    }
    out.print("Valid Case ID Entered");
    // Called only once the item name and the examiner's texts have passed as well, not just the
    // case name.
    if (hooks.caseIdValid) {
        hooks.caseIdValid();
    }
    const std::string targetFolder = sourceFolderOf(request.targetFolder, kind);
    out.print(targetFolder);
    if (!platform::pathExists(targetFolder)) {
        // The line with the exact folder goes to the output alone; the hook receives the general
        // message below.
        out.print(sourceMissing(targetFolder, kind));
        return refuse(
            StartField::TargetFolder,
            "Please Enter Valid Source Folder Containing Forensic Images and/or JSON Files");
    }
    // Tested after existence, so that a missing path and a path to a file each get their own
    // message.
    if (!platform::isFolder(targetFolder)) {
        return refuse(StartField::TargetFolder,
                      fmt::format("The source {} is a file, not a folder: choose the folder that "
                                  "holds it.",
                                  targetFolder));
    }
    out.print("Valid Source Folder Entered!");
    // Every output goes into real folders under Extractions: a case or item folder that is a
    // link would send the record somewhere else.
    const std::string caseFolder = joinPath(workspace.extractions, request.caseId, kind);
    for (const auto& [path, what, field] :
         {std::tuple{caseFolder, "case", StartField::CaseId},
          std::tuple{folder.outputPath, "item", StartField::SourceId}}) {
        if (platform::isSymbolicLink(path)) {
            return refuse(field, fmt::format("The {} folder {} is a symbolic link: Tavrin writes "
                                             "only into real folders under {}. Remove the link, "
                                             "or choose another {} number.",
                                             what, path, workspace.extractions, what));
        }
    }
    if (folder.outputPath.empty()) {
        return refuse(StartField::OutputFolder, "Please Enter Valid Output Path For Case Folder");
    }
    out.print("Valid Output Path Entered!");
    // So far the path is only known to be non-empty and not a link; the folder itself is made
    // further down.
    if (hooks.outputPathValid) {
        hooks.outputPathValid();
    }
    log.info("Valid Source Folder Entered: " + targetFolder);

    RunParameters params{request, options};
    // The run gets the absolute folder that the checks were made on, not the text as the request
    // gave it.
    params.targetFolder = targetFolder;
    if (request.keywordFilteringEnabled) {
        if (!platform::isRegularFile(request.keywordFileInput)) {
            return refuse(StartField::KeywordFile, "Please select valid keyword file");
        }
        // There are three outcomes. No value means the file could not be read and the reader has
        // said so, hence only the hook is called, as refuse would print a second message. False
        // means that no keyword set was built, which is printed here. True lets the start go on.
        const std::optional<bool> built =
            buildKeywordList(request.keywordFileInput, params.searchKeywordsLower, out, log);
        if (!built) {
            // The reader has printed why the file could not be read.
            if (hooks.refused) {
                hooks.refused(StartField::KeywordFile, "The keyword file could not be read");
            }
            return StartRefusal::Checks;
        }
        if (!*built) {
            refuse(StartField::KeywordFile, "Error building Keyword Set");
            log.info("Building of Keyword Set Failed");
            return StartRefusal::Checks;
        }
    }
    params.kind = kind;
    params.outputPath = folder.outputPath;
    params.jobName = folder.jobName;
    params.tempFolder = workspace.temp;
    // Joined with "/" on every platform; toPlatformForm then gives the whole path the platform's
    // own form.
    params.dataFolder = toPlatformForm(workspace.workDirectory + "/TavData", kind);
    // The item folder is made only now that every check has passed: a refused start leaves
    // no folder behind.
    if (!makeOutputFolder(folder, log)) {
        return refuse(StartField::OutputFolder, "Please Enter Valid Output Path For Case Folder");
    }
    // Last, so that a refused start holds no lock: one run per item.
    auto lock = ItemLock::take(params.layout(), log);
    if (const LockRefusal* refusal = std::get_if<LockRefusal>(&lock)) {
        log.warning(refusal->message);
        // The value refuse returns is dropped, because a lock refusal has two outcomes: an item in
        // use gives ItemInUse, while other causes give Checks.
        refuse(StartField::SourceId, refusal->message);
        return refusal->inUse ? StartRefusal::ItemInUse : StartRefusal::Checks;
    }
    // The lock is shared by pointer, so the item stays locked while a holder of these parameters
    // remains.
    params.lock = std::get<std::shared_ptr<ItemLock>>(std::move(lock));
    return params;
}

std::variant<RunParameters, StartRefusal> startRun(const RunRequest& request,
                                                   const RunOptions& options,
                                                   const OutputFolder& folder,
                                                   const Workspace& workspace,
                                                   RunCounters& counters, Output& out, RunLog& log,
                                                   const StartHooks& hooks) {
    // Done before the checks, so even a refused start clears the figures of the run before.
    counters.resetForStart();
    out.print(listText(options.acceptedExtensions));
    out.print(listText(options.classNames));
    if (hooks.requestTaken) {
        hooks.requestTaken();
    }
    out.print(folder.outputPath);
    auto started = startChecks(request, options, folder, workspace, out, log, hooks.checks);
    RunParameters* params = std::get_if<RunParameters>(&started);
    // Asked while the lock is already held, so that another run cannot take the item between the
    // question and the answer. Without an itemHoldsCollection hook, an item that holds a
    // collection is refused; with one, the start goes on only if it returns true.
    if (params != nullptr && holdsCollection(params->layout()) &&
        !(hooks.itemHoldsCollection && hooks.itemHoldsCollection(*params))) {
        return StartRefusal::ItemHoldsCollection;  // the snapshot and its lock go here
    }
    return started;
}

}  // namespace tavrin
