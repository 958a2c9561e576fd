// The exit question, the privilege check and the elevation question.
#include "gui/questions.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>

#include "engine/base/tavrin_error.h"
#include "engine/platform/elevation.h"
#include "gui/frameless_window.h"
#include "gui/theme.h"

namespace tavrin::gui {
namespace {

// Asks the questions that can end or replace the process, and checks at start whether it has full
// rights. The exit and elevation questions share one window class, and the code of the event that
// ended it decides what follows. Each system call goes through a hook when one is set and through
// the platform layer otherwise. Since ending or replacing the process skips normal clean-up, the
// log is flushed before each such step. The question about stopping a run stands apart: it uses a
// standard message box and only reports the answer.
const std::string kEqualsLine(47, '=');

// One shape for both questions: the text, then "Yes" and "No" centred between stretches.
class QuestionWindow : public FramelessWindow {
  public:
    QuestionWindow(const QString& question, const BuiltinImageSet& images, QWidget* parent)
        : FramelessWindow(QStringLiteral("Quit"),
                          {.titleBar = false, .modal = true, .resizable = false, .keepOnTop = true},
                          parent) {
        setWindowIcon(iconFromBase64(images.icon));
        auto* layout = new QVBoxLayout(this);
        auto* text = new QLabel(question, this);
        text->setObjectName(QStringLiteral("question"));
        layout->addWidget(text);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        QPushButton* yes = addAnswer(buttons, QStringLiteral("Yes"), DialogEvent::Yes);
        // The focus starts on the answer that changes nothing.
        QPushButton* no = addAnswer(buttons, QStringLiteral("No"), DialogEvent::No);
        no->setFocus();
        // Enter gives the answer that has the focus; Escape answers No.
        setKeys([this, yes] { done(yes->hasFocus() ? DialogEvent::Yes : DialogEvent::No); },
                [this] { done(DialogEvent::No); });
        buttons->addStretch(1);
        layout->addLayout(buttons);
        applyTheme(this);
        finishLayout();
    }

  private:
    // Builds one answer button, whose click ends the window with the given event. Auto-default is
    // off because a push button in a dialog would otherwise take Enter itself, while here Enter
    // belongs to the handler set with setKeys. The text also serves as the object name.
    QPushButton* addAnswer(QHBoxLayout* row, const QString& text, DialogEvent event) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(text);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, event] { done(event); });
        row->addWidget(button);
        return button;
    }
};

void printLines(Output& out, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        out.print(line);
    }
}

// Ends the program with status 0 at once: a run in progress is not waited for, and its worker
// must not meet objects that static destruction has already torn down.
void quitProgram() {
    // A null argument flushes every open C output stream, so buffered text is written before the
    // immediate end.
    std::fflush(nullptr);
    platform::endProcessNow(0);
}

// Takes the main window down without its close handling, which only asks the exit question.
void hideTopLevelWindows() {
    // Hiding does not send a close event, so closeEvent is not entered.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        window->hide();
    }
}

// Windows asks about administrator membership; the other platforms compare the real user ID with
// 0, so an ID of 1000 gives false.
bool hasFullRights(PlatformKind kind, const QuestionHooks& hooks) {
    if (kind == PlatformKind::Windows) {
        return hooks.isUserAnAdmin ? hooks.isUserAnAdmin() : platform::isUserAnAdmin();
    }
    return (hooks.realUserId ? hooks.realUserId() : platform::realUserId()) == 0;
}

// Windows, after Yes: the elevated copy takes over and this process ends at once. A failure
// is logged and the question counts as closed.
std::optional<bool> restartAsAdmin(RunLog& log, const QuestionHooks& hooks) {
    try {
        hooks.closeMainWindow ? hooks.closeMainWindow() : hideTopLevelWindows();
        hooks.relaunchAsAdmin ? hooks.relaunchAsAdmin() : platform::relaunchAsAdmin();
    } catch (...) {
        log.exception("Error restarting as root");
        return std::nullopt;
    }
    // Must come before the process ends, or log lines still buffered could be lost.
    log.flush();
    hooks.endProcessNow ? hooks.endProcessNow() : platform::endProcessNow(0);
    // Reached only when a hook stands in for the process end and returns.
    return std::nullopt;
}

// Linux, after Yes: root is admitted to the display, then "sudo" replaces this process with the
// program's own command line. Throws when the process could not be replaced.
void restartUnderSudo(QDialog& question, RunLog& log, const std::vector<std::string>& argv,
                      const QuestionHooks& hooks) {
    // Has to happen first: after a successful replacement none of this code runs any more.
    hooks.admitRootToDisplay ? hooks.admitRootToDisplay() : platform::admitRootToDisplay();
    log.flush();
    std::string reason = "sudo could not be started";
    // Without a hook, coming back from the replacement call already means failure, so the comma
    // expression stores the reason and yields false. A hook reports the outcome itself, and its
    // failure keeps the default reason.
    const bool replaced = hooks.relaunchWithSudo
                              ? hooks.relaunchWithSudo(argv)
                              : (reason = platform::replaceProcessWithSudo(argv).failure(), false);
    question.close();
    if (!replaced) {
        throw TavrinError("Restarting the program under sudo failed: " + reason);
    }
}

}  // namespace

std::vector<std::string> macRootWarningBlock() {
    return {"*Warning, Root Privilages Not Detected*",
            "Tavrin requires root privilages to ensure all selected files can be collected.",
            "It is recommened to close and restart using sudo.",
            "",
            kEqualsLine,
            ""};
}

std::vector<std::string> elevationWarningBlock() {
    return {"***Warning***",
            "Unable to get root/admin privilages. Tavrin requires elevated privilages to ensure "
            "all selected files can be collected.",
            "It is recommened to close and restart as Admin or grant requested privilages when "
            "prompted.",
            "***Warning***",
            "",
            kEqualsLine,
            ""};
}

void confirmExit(Output&, RunLog& log, PlatformKind, const BuiltinImageSet& images,
                 const QuestionHooks& hooks, QWidget* parent, const QString& text) {
    QuestionWindow question(text, images, parent);
    const int event = runDialog(question, hooks.exec);
    question.close();
    // No and a window closed without an answer both end here, so only an explicit Yes quits.
    if (event != DialogEvent::Yes) {
        return;
    }
    log.info("Program Close Confirmed");
    log.flush();
    hooks.quit ? hooks.quit() : quitProgram();
}

// The result has to keep No apart from the other outcomes, because rootCheck prints its warning
// block for false but stays silent for an empty result.
std::optional<bool> confirmRestart(Output&, RunLog& log, PlatformKind kind,
                                   const BuiltinImageSet& images,
                                   const std::vector<std::string>& programArgv,
                                   const QuestionHooks& hooks, QWidget* parent) {
    log.info("Confirm Restart");
    QuestionWindow question(
        QStringLiteral("*Warning, Root Privilages Not Detected*\n"
                       "Would you like Tavrin to attempt to elevate privilages?"),
        images, parent);
    const int event = runDialog(question, hooks.exec);
    if (event == DialogEvent::No) {
        question.close();
        return false;
    }
    // Any code other than Yes or No, such as Closed, counts as no answer.
    if (event != DialogEvent::Yes) {
        question.close();
        return std::nullopt;
    }
    log.info("Program Root Restart Confirmed");
    if (kind == PlatformKind::Windows) {
        question.close();
        return restartAsAdmin(log, hooks);
    }
    if (kind == PlatformKind::Linux) {
        // Throws when sudo did not take over; the exception passes through to the caller, and
        // rootCheck treats it as a failed question.
        restartUnderSudo(question, log, programArgv, hooks);
    }
    question.close();
    return std::nullopt;
}

void rootCheck(Output& out, RunLog& log, PlatformKind kind, const BuiltinImageSet& images,
               const std::vector<std::string>& programArgv, const QuestionHooks& hooks,
               QWidget* parent) {
    const bool fullRights = hasFullRights(kind, hooks);
    out.print(std::string("Root Privilages Detected = ") + (fullRights ? "True" : "False"));
    if (fullRights) {
        return;
    }
    if (kind == PlatformKind::Mac) {
        printLines(out, macRootWarningBlock());
    }
    if (kind == PlatformKind::Windows || kind == PlatformKind::Linux) {
        std::optional<bool> answer;
        // An exception from the question or the relaunch stops here, so a failed elevation does
        // not prevent the program from going on with the rights it has.
        try {
            answer = confirmRestart(out, log, kind, images, programArgv, hooks, parent);
        } catch (...) {
            log.exception("Error restarting as root");
            answer = false;
        }
        // Tests for a value first, since an empty result must print nothing. For example, a failed
        // sudo relaunch throws, becomes false above and prints the block, while a failed Windows
        // relaunch is caught in restartAsAdmin, comes back empty and prints none.
        if (answer.has_value() && !*answer) {
            printLines(out, elevationWarningBlock());
        }
    }
}

bool askStopQuestion(const QString& question, QWidget* parent) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Stop the run?"), question,
                    QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("StopQuestion"));
    QPushButton* stop = box.addButton(QString::fromUtf8(kStopAnswer), QMessageBox::DestructiveRole);
    QPushButton* keep =
        box.addButton(QString::fromUtf8(kKeepRunningAnswer), QMessageBox::RejectRole);
    // The default button answers Enter and the escape button answers Escape and the close button;
    // giving both roles to the same button means a stray key cannot stop the run.
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    box.exec();
    // With custom buttons the answer is read from the clicked button, not from the value exec
    // returns.
    return box.clickedButton() == stop;
}

}  // namespace tavrin::gui
