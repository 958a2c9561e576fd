/*
 * Names a run's output folder and job, picks the file names used inside that folder, and creates
 * the folder on request. outputFolderStep works out the names without touching the disk beyond a
 * link check, and makeOutputFolder later takes its result and does the creating. itemLayout looks
 * at what the folder already holds, so its answer can change once a package has been written
 * there.
 */
#include "engine/run/output_folder.h"

#include <fmt/format.h>

#include "engine/base/case_layout.h"
#include "engine/base/output.h"
#include "engine/base/path_form.h"
#include "engine/base/tavrin_error.h"
#include "engine/base/unicode_text.h"
#include "engine/log/run_log.h"
#include "engine/platform/file_access.h"

namespace tavrin {

// An empty name never enters the loop and is accepted. Both slashes are refused on every platform,
// so a name valid on one system cannot split into two folders on another.
bool isPlainFolderName(std::string_view name, PlatformKind kind) {
    if (name == "." || name == "..") {
        return false;
    }
    for (std::size_t pos = 0; pos < name.size();) {
        const DecodedUnit unit = decodeUtf8At(name, pos);
        const char32_t c = unit.value;
        // The test needs decoded characters, not bytes: "É" is stored as C3 89, and 0x89 alone
        // would look like a control character, while the decoded U+00C9 passes.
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

CaseLayout itemLayout(std::string itemFolder, std::string_view caseId, std::string_view itemId,
                      PlatformKind kind) {
    CaseLayout layout(std::move(itemFolder), caseId, itemId, kind);
    if (itemId.empty()) {
        // Takes the folder back from `layout`, because `itemFolder` was moved into it above and no
        // longer holds the path. Either the package or its files folder is enough to keep the
        // earlier names.
        const CaseLayout earlier(layout.itemFolder(), caseId, itemId, kind,
                                 CaseLayout::PackageNames::Earlier);
        if (platform::pathExists(earlier.package()) ||
            platform::pathExists(earlier.packageFiles())) {
            return earlier;
        }
    }
    return layout;
}

OutputFolder outputFolderStep(const std::string& caseId, const std::string& sourceId,
                              const Workspace& workspace, Output& out, RunLog& /*log*/) {
    const PlatformKind kind = workspace.kind;
    OutputFolder folder;
    folder.outputPath = joinPath(joinPath(workspace.extractions, caseId, kind), sourceId, kind);
    folder.jobName = jobNameFor(caseId, sourceId);
    // A case or item number that would climb out of Extractions creates nothing; Start then
    // refuses it with its own message.
    if (!isPlainFolderName(caseId, kind) || !isPlainFolderName(sourceId, kind)) {
        // The path and job name are already filled in at this point, so a returned folder is no
        // sign that the names were accepted; what is held back is the "Output path set to"
        // message.
        return folder;
    }
    // Nor is anything made through a case folder that is a link; Start refuses it too.
    if (platform::isSymbolicLink(joinPath(workspace.extractions, caseId, kind))) {
        return folder;
    }
    out.print("Output path set to: " + folder.outputPath);
    return folder;
}

bool makeOutputFolder(const OutputFolder& folder, RunLog& log) {
    // An existing path succeeds without a log line, so a repeated run can go on in the same
    // folder.
    if (platform::pathExists(folder.outputPath)) {
        return true;
    }
    const platform::Outcome made = platform::makeFolders(folder.outputPath);
    if (made) {
        log.info("Successfully Built Output Folder");
        return true;
    }
    // Thrown and caught on the spot so that an exception with the path and the system's reason is
    // current while log.exception runs. It does not leave this function; the caller sees false.
    try {
        throw TavrinError(fmt::format("cannot create {}: {}", folder.outputPath, made.failure()));
    } catch (const TavrinError&) {
        log.exception(
            "Error Creating Output Folder Structure -- Ensure you have proper write permissions");
    }
    return false;
}

}  // namespace tavrin
