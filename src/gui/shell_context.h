#pragma once
// What the main loop and its helpers work with: the context fixed at start (platform, workspace,
// settings, log, console, images, guide) and the ways out of the window (dialogs, questions,
// openers, the end of the program), which tests replace.
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/base/output.h"
#include "engine/base/platform_kind.h"
#include "engine/log/run_log.h"
#include "engine/settings/settings_store.h"
#include "engine/settings/workspace.h"
#include "gui/builtin_images.h"
#include "gui/repeat_run.h"
#include "gui/shell_dialogs.h"
#include "gui/verify_window.h"

namespace tavrin::gui {

// What the loop works with, fixed at start.
struct ShellContext {
    PlatformKind kind = PlatformKind::Linux;
    Workspace workspace;
    SettingsStore& settings;
    RunLog& log;
    Output& out;
    BuiltinImageSet images;
    QString guidePath;
};

// The loop's ways out of the window: dialogs, questions, openers and the end of the program.
// Each has a standard form; tests replace the ones that would block or leave the process.
struct ShellServices {
    std::function<std::optional<QString>(bool silentRead)> archiveConfig;
    std::function<std::optional<JsonOptions>(bool silentRead)> jsonConfig;
    // The "Collection Options" dialog; none when closed without Apply.
    std::function<std::optional<JsonOptions>()> collectionConfig;
    // Asks the exit question with its text; returns only when the answer is No.
    std::function<void(const QString& question)> confirmClose;
    // Shows the message that ends a run with its text and returns once it is dismissed.
    std::function<void(const QString& text)> completionMessage;
    // The default web browser or default application for an address; false on failure.
    std::function<bool(const QUrl&)> openUrl;
    // Runs a program with arguments and waits; its exit status, or -1 when it cannot run.
    std::function<int(const QString&, const QStringList&)> runProgram;
    // Ends the program with the status; does not return.
    std::function<void(int)> exitProgram;
    // Asks before a stop throws away a file part-read; true to stop, false to keep running.
    std::function<bool(const QString& question)> confirmStop;
    // Asks before a run into an item folder that already holds a collection.
    std::function<RepeatRunAnswer(const RepeatRunQuestion& question)> repeatRun;
    // Asks which item to verify (case and item, or an item folder, and whether to read the
    // source again); none when cancelled.
    std::function<std::optional<VerifyTarget>(const VerifyTarget& suggested)> chooseVerifyTarget;
    // The command-line tool that checks an item (default: tavrin-cli beside the program).
    QString verifyProgram;
    // Tells the examiner that nothing could open a folder, file or address: what it was, its
    // path (selectable) and the reason.
    std::function<void(const QString& what, const QString& path, const QString& reason)> openFailed;
};

// Writes a caught-failure entry: message, then what failed.
void logFailure(RunLog& log, std::string_view message, const std::string& what);

}  // namespace tavrin::gui
