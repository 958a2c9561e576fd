#include "engine/run/start_checks.h"

#include <string>

#include "engine/base/output.h"
#include "engine/base/path_form.h"
#include "engine/base/run_log.h"
#include "engine/base/text_render.h"
#include "engine/base/unicode_text.h"
#include "engine/platform/file_access.h"
#include "engine/run/keyword_list.h"

namespace tavrin {

namespace {

constexpr std::size_t kMinimumCaseLength = 4;

}  // namespace

std::optional<RunParameters> startChecks(const FormValues& form, const RunOptions& options,
                                         const OutputFolder& folder, const Workspace& workspace,
                                         Output& out, RunLog& log, const StartCheckHooks& hooks) {
    const PlatformKind kind = workspace.kind;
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

    RunParameters params{form, options};
    params.targetFolder = targetFolder;
    if (form.keywordFilteringEnabled) {
        if (!platform::isRegularFile(form.keywordFileInput)) {
            out.print("Please select valid keyword file");
            return std::nullopt;
        }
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
    params.outputPath = folder.outputPath;
    params.jobName = folder.jobName;
    params.tempFolder = workspace.temp;
    return params;
}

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
    return startChecks(form, options, folder, workspace, out, log, hooks.checks);
}

}  // namespace tavrin
