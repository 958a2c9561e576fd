#pragma once
// The run's output folder "<Extractions><case><sep><item>" and job name "<case>_<item>", named
// when the form is read and made only when every start check has passed: a refused start
// leaves no folder behind.
#include <string>
#include <string_view>

#include "engine/base/case_layout.h"
#include "engine/base/platform_kind.h"
#include "engine/settings/workspace.h"

namespace tavrin {

class Output;
class RunLog;

struct OutputFolder {
    std::string outputPath;
    std::string jobName;
};

// A case or item number that can name a folder inside Extractions: not "." or "..", no
// separator, no control character, and on windows none of < > : " | ? *. An empty item number
// is allowed (the output folder is then the case folder).
bool isPlainFolderName(std::string_view name, PlatformKind kind);

// The names of an item folder's files. An empty item number names the package after the case,
// unless the folder already holds a package of the earlier names (".json", "_VICSFILES"), which
// a later run continues and verify checks.
CaseLayout itemLayout(std::string itemFolder, std::string_view caseId, std::string_view itemId,
                      PlatformKind kind);

// Derives the output folder and job name; makes nothing.
OutputFolder outputFolderStep(const std::string& caseId, const std::string& sourceId,
                              const Workspace& workspace, Output& out, RunLog& log);

// Makes the output folder (and its case folder) when it is missing; false, with the reason
// logged, when it cannot be made.
bool makeOutputFolder(const OutputFolder& folder, RunLog& log);

}  // namespace tavrin
