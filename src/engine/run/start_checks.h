#pragma once
// What a press of Start checks, in order, before a run may launch: the case number, the names
// of the case and item folders, the source folder, the output folder and the keyword file.
#include <functional>
#include <optional>

#include "engine/run/output_folder.h"
#include "engine/run/run_parameters.h"
#include "engine/settings/workspace.h"

namespace tavrin {

class Output;
class RunLog;

// Called where the window stores the form's values in the settings.
// The form's element a refused start check concerns.
enum class StartField { CaseId, SourceId, TargetFolder, OutputFolder, KeywordFile };

// Called where the window stores the form's values in the settings, and when a check refuses
// Start (with the field and the message printed for it), so the window can mark the field.
struct StartCheckHooks {
    std::function<void()> caseIdValid;
    std::function<void()> outputPathValid;
    std::function<void(StartField field, const std::string& message)> refused;
    // Called, before `refused`, when another run holds the item's lock.
    std::function<void()> itemInUse;
};

// The start checks in their order; the last takes the item's lock, so a second run into an item
// is refused at its start (at the item field) with a message naming the run that holds it. On
// pass, returns the run's snapshot (holding the lock until the run releases it): the form and the
// options with what the checks derived (platform form of the source folder, keywords, folders).
std::optional<RunParameters> startChecks(const FormValues& form, const RunOptions& options,
                                         const OutputFolder& folder, const Workspace& workspace,
                                         Output& out, RunLog& log,
                                         const StartCheckHooks& hooks = {});

// Called where the window stores the form's switches, before any check.
struct StartHooks {
    std::function<void()> switchesRead;
    StartCheckHooks checks;
};

// What a press of Start does once the form is read and the output-folder step has run: reset
// the tallies, print the package lists and the output folder, run the start checks. On pass,
// returns the complete snapshot of the run to launch.
std::optional<RunParameters> pressStart(const FormValues& form, const OutputFolder& folder,
                                        const RunOptions& options, const Workspace& workspace,
                                        RunCounters& counters, Output& out, RunLog& log,
                                        const StartHooks& hooks = {});

}  // namespace tavrin
