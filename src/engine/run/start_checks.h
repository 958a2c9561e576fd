#pragma once
// How a run starts, for the window and the command line alike: the start checks in their order
// (the case number, the names of the case and item folders, the source folder, the output
// folder, the keyword file), the item's lock, and the decision for an item that already holds a
// collection.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "engine/run/output_folder.h"
#include "engine/run/run_parameters.h"
#include "engine/settings/workspace.h"

namespace tavrin {

class Output;
class RunLog;

// The element of the request a refused start check concerns.
enum class StartField {
    CaseId,
    SourceId,
    TargetFolder,
    OutputFolder,
    KeywordFile,
    Examiner,
    Notes
};

// The source folder as a run takes it: in platform form, and absolute (a relative one taken from
// the current directory), so that the report's paths say where the files were wherever it is
// read later, and verify --source reads the folder collect --source read.
std::string sourceFolderOf(std::string_view given, PlatformKind kind);

// Why a run into the work folder `workDirectory` (which holds TavData) from `source` must not
// start: the work folder is the source or lies inside it, so the run would make its folders in
// the evidence. Empty when it may; always for a source that is the root of its file tree, which
// every folder lies in (the walk leaves the program's own folders out). Asked before anything is
// made.
std::string workFolderInSourceProblem(const std::string& workDirectory, const std::string& source,
                                      PlatformKind kind);

// The most an examiner's name or notes may hold, in bytes.
inline constexpr std::size_t kExaminerTextLimit = 4096;
// Why the text of the Examiner or Notes field (named by `field`) is refused: longer than 4 KiB,
// or holding a control character; empty when it is taken.
std::string examinerTextProblem(std::string_view field, std::string_view text);

// Called as the checks pass (the window stores the values in its settings), and when a check
// refuses the start (with the field and the message printed for it), so the caller can mark it.
struct StartCheckHooks {
    std::function<void()> caseIdValid;
    std::function<void()> outputPathValid;
    std::function<void(StartField field, const std::string& message)> refused;
};

// The start checks in their order; the last takes the item's lock, so a second run into an item
// is refused at its start (at the item field) with a message naming the run that holds it. On
// pass, returns the run's snapshot (holding the lock until the run releases it): the request and
// the options with what the checks derived (platform form of the source folder, keywords,
// folders). On refusal, whether another run holds the item.
enum class StartRefusal { Checks, ItemInUse, ItemHoldsCollection };
std::variant<RunParameters, StartRefusal> startChecks(
    const RunRequest& request, const RunOptions& options, const OutputFolder& folder,
    const Workspace& workspace, Output& out, RunLog& log, const StartCheckHooks& hooks = {});

struct StartHooks {
    // Called once the request is taken, before any check (the window stores its switches).
    std::function<void()> requestTaken;
    StartCheckHooks checks;
    // Called, with the lock held, when the item already holds a collection (a report or an
    // archive): returns whether the run goes on, and may change the outputs it writes. Without
    // it such a run is refused.
    std::function<bool(RunParameters& params)> itemHoldsCollection;
};

// The start of every run, once the output-folder step has run: reset the tallies, print the
// package lists and the output folder, run the start checks, take the item's lock and decide
// for an item that already holds a collection. Returns the complete snapshot of the run to
// launch, or why it was refused (a refused start holds no lock).
std::variant<RunParameters, StartRefusal> startRun(const RunRequest& request,
                                                   const RunOptions& options,
                                                   const OutputFolder& folder,
                                                   const Workspace& workspace,
                                                   RunCounters& counters, Output& out, RunLog& log,
                                                   const StartHooks& hooks = {});

}  // namespace tavrin
