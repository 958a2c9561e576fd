#pragma once
// The exit question, the privilege check at start and the elevation question.
#include <QDialog>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/output.h"
#include "engine/base/platform_kind.h"
#include "engine/log/run_log.h"
#include "gui/builtin_images.h"

class QWidget;

namespace tavrin::gui {

// The system calls behind the questions; each left empty takes the real one. Tests inject
// them, so that no test ends its process, runs "sudo" or depends on who runs it.
struct QuestionHooks {
    // The process's real user ID (0 is root).
    std::function<int()> realUserId;
    // Replaces the process by "sudo" with the given arguments (the program's own command
    // line); returns false when the process could not be replaced.
    std::function<bool(const std::vector<std::string>& argv)> relaunchWithSudo;
    // Whether the Windows shell counts the user as an administrator.
    std::function<bool()> isUserAnAdmin;
    // Ends the program normally after "Yes" to the exit question; default: exit status 0,
    // without waiting for a run in progress.
    std::function<void()> quit;
    // Answers a question window: returns the code of the event that ended it (DialogEvent:
    // Yes, No, or Closed). Default: waits for the user.
    std::function<int(QDialog&)> exec;
    // Windows: closes the main window before the elevated copy starts; throws on failure.
    std::function<void()> closeMainWindow;
    // Windows: starts the elevated copy of the program; throws on failure.
    std::function<void()> relaunchAsAdmin;
    // Windows: ends the current process at once after the elevated copy started (status 0, no
    // clean-up).
    std::function<void()> endProcessNow;
    // Linux: admits the local root user to the X display before the relaunch.
    std::function<void()> admitRootToDisplay;
};

// Lines of the exit and elevation questions and of the warning blocks.
inline constexpr const char* kExitQuestion = "Are you sure you want to exit?";
std::vector<std::string> macRootWarningBlock();
std::vector<std::string> elevationWarningBlock();

// Asks "Are you sure you want to exit?". Yes logs "Program Close Confirmed" and ends the program
// (hooks.quit); No, or the window closed without an answer, returns.
// A run under way asks a question of its own, which ends with the same words.
void confirmExit(Output& out, RunLog& log, PlatformKind kind, const BuiltinImageSet& images,
                 const QuestionHooks& hooks = {}, QWidget* parent = nullptr,
                 const QString& question = QString::fromUtf8(kExitQuestion));

// Offers to start the program again with full rights. Returns false for No and nothing when
// the window is closed without an answer (or, on windows, when the restart failed and was
// logged as "Error restarting as root"). Yes does not return when the restart succeeds. Throws
// when the question fails, a relaunch under sudo that could not replace the process included.
std::optional<bool> confirmRestart(Output& out, RunLog& log, PlatformKind kind,
                                   const BuiltinImageSet& images,
                                   const std::vector<std::string>& programArgv,
                                   const QuestionHooks& hooks = {}, QWidget* parent = nullptr);

// Prints "Root Privilages Detected = True" or "= False"; without full rights prints the mac
// warning block on mac and, on windows and linux, asks the elevation question and prints the
// warning block once when the answer is No or the question failed.
void rootCheck(Output& out, RunLog& log, PlatformKind kind, const BuiltinImageSet& images,
               const std::vector<std::string>& programArgv, const QuestionHooks& hooks = {},
               QWidget* parent = nullptr);

// Asks whether to stop a run that would throw away a file part-read: "Stop the Run" or "Keep
// Running", which has the focus and is what Enter, Escape and the close button give. True to
// stop.
inline constexpr const char* kStopAnswer = "Stop the Run";
inline constexpr const char* kKeepRunningAnswer = "Keep Running";
bool askStopQuestion(const QString& question, QWidget* parent = nullptr);

}  // namespace tavrin::gui
