// The exit question, the privilege check and the elevation question, with the user ID, the
// administrator test and the relaunch calls injected: no test ends its process or runs sudo.
#include "gui/questions.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/tavrin_error.h"
#include "gui/frameless_window.h"
#include "gui/theme.h"
#include "support/test_support.h"

namespace tavrin::gui {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;

// The program path comes first, as in a real argument list. The relaunch under sudo has to receive
// this list complete and in the same order.
const std::vector<std::string> kArgv = {"/opt/tavrin/bin/tavrin", "-platform", "xcb"};

// The expected output, one element per line, with the two empty strings as blank lines. The
// comparison is exact, spelling included, so a new wording has to be made here and in the printing
// code together.
const std::vector<std::string> kElevationBlock = {
    "***Warning***",
    "Unable to get root/admin privilages. Tavrin requires elevated privilages to ensure all "
    "selected files can be collected.",
    "It is recommened to close and restart as Admin or grant requested privilages when prompted.",
    "***Warning***",
    "",
    std::string(47, '='),
    ""};

// The Mac block has a text of its own that names sudo, because no question is asked there and the
// user has to restart by hand.
const std::vector<std::string> kMacBlock = {
    "*Warning, Root Privilages Not Detected*",
    "Tavrin requires root privilages to ensure all selected files can be collected.",
    "It is recommened to close and restart using sudo.",
    "",
    std::string(47, '='),
    ""};

// Takes the first list by value, so it can be extended and returned without touching the caller's.
// One rights line joined with the seven lines of kElevationBlock gives the eight lines a test
// expects.
std::vector<std::string> joined(std::vector<std::string> first,
                                const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Replaces each hook the questions call by a lambda that records into the fixture's members.
// GoogleTest builds a new fixture for each test, so the counters and lists start empty. A test
// sets the answer and the rights it needs, calls the function, then compares the printed lines,
// the calls in their order and the log.
class QuestionsTest : public testing::Test {
  protected:
    QuestionsTest() {
        // The directory is made before the log is opened in it, so the test does not depend on
        // open() creating folders.
        fs::create_directories(dir_.path() / "Logs");
        EXPECT_TRUE(log.open(dir_.path() / "Logs" / "day_Tavrin.log"));
        // Every system call a test does not expect fails the test.
        hooks.realUserId = [] {
            // ADD_FAILURE() marks the test as failed but lets it run on, so a value must still be
            // returned. Both this 0 and the true below mean that the rights are there, so
            // rootCheck() then ends without a question.
            ADD_FAILURE() << "user ID asked";
            return 0;
        };
        hooks.isUserAnAdmin = [] {
            ADD_FAILURE() << "administrator test asked";
            return true;
        };
        // Failure is reported by the return value here, while relaunchAsAdmin reports it by
        // throwing; the tests cover both ways.
        hooks.relaunchWithSudo = [this](const std::vector<std::string>& argv) {
            calls.push_back("sudo");
            sudoArgv = argv;
            return sudoSucceeds;
        };
        hooks.admitRootToDisplay = [this] { calls.push_back("xhost"); };
        hooks.closeMainWindow = [this] { calls.push_back("close main window"); };
        hooks.relaunchAsAdmin = [this] {
            // The call is recorded before the throw, so a refused attempt still appears in the
            // list of calls.
            calls.push_back("runas");
            if (!adminSucceeds) {
                throw TavrinError("the user refused consent");
            }
        };
        hooks.endProcessNow = [this] { calls.push_back("end process"); };
        hooks.quit = [this] { calls.push_back("quit"); };
        // Stands in for the modal loop of the dialog: it shows the window, notes the question,
        // gives the answer and returns the result the dialog has set. The answer is sent directly
        // from here, so no timer is needed.
        hooks.exec = [this](QDialog& dialog) {
            ++questionsAsked;
            dialog.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            questionText = dialog.findChild<QLabel*>("question")->text().toStdString();
            if (answer.empty()) {
                dialog.close();
            } else if (answer.starts_with("key ")) {
                // A key pressed where the focus is: "key Escape", "key Enter", "key Tab Enter".
                for (const std::string key : {"Tab", "Enter", "Escape"}) {
                    // The keys are tried in the fixed order Tab, Enter, Escape, each at most once,
                    // whatever their order in the answer. "key Tab Enter" sends Tab, finds Enter
                    // and sends Return, then skips Escape.
                    if (answer.find(key) == std::string::npos) {
                        continue;
                    }
                    // The focus is looked up again for each key, so an Enter after a Tab goes to
                    // the button the Tab has moved to.
                    QTest::keyClick(QApplication::focusWidget(), key == "Tab"     ? Qt::Key_Tab
                                                                 : key == "Enter" ? Qt::Key_Return
                                                                                  : Qt::Key_Escape);
                }
            } else {
                // The answer doubles as the object name of the button, so "Yes" and "No" must stay
                // the names the dialog gives its buttons.
                auto* button = dialog.findChild<QPushButton*>(QString::fromStdString(answer));
                EXPECT_NE(button, nullptr) << answer;
                QTest::mouseClick(button, Qt::LeftButton);
            }
            // Each way of answering has to close the dialog by itself; only then is its result
            // final.
            EXPECT_FALSE(dialog.isVisible());
            return dialog.result();
        };
    }

    // Lines may still sit in the log's buffer, so they are flushed before the file is read.
    std::string logText() {
        log.flush();
        return readFile(log.path());
    }
    // Replaces the failing default for the user ID alone. The administrator test still fails the
    // test if it is asked.
    void runAsUser(int uid) {
        hooks.realUserId = [uid] { return uid; };
    }

    // Members are destroyed in reverse order, so the log goes before the directory that holds its
    // file. Keep this one declared first.
    TempDir dir_;
    RunLog log;
    test::RecordingOutput out;
    BuiltinImageSet images = builtinImagesFor(PlatformKind::Linux);
    QuestionHooks hooks;
    std::string answer;  // "Yes", "No", or empty: closed without an answer
    bool sudoSucceeds = false;
    bool adminSucceeds = true;
    int questionsAsked = 0;
    std::string questionText;
    std::vector<std::string> calls;
    std::vector<std::string> sudoArgv;
};

// User ID 0 is root. As the administrator hook keeps its failing default, the test also shows that
// Linux does not consult it.
TEST_F(QuestionsTest, RootOnLinuxPrintsTheRightsLineAndNothingElse) {
    runAsUser(0);
    rootCheck(out, log, PlatformKind::Linux, images, kArgv, hooks);
    EXPECT_EQ(out.lines, std::vector<std::string>{"Root Privilages Detected = True"});
    EXPECT_EQ(questionsAsked, 0);
    EXPECT_TRUE(calls.empty());
}

TEST_F(QuestionsTest, LinuxWithoutRootAnsweredNoPrintsTheBlockOnce) {
    runAsUser(1000);
    answer = "No";
    rootCheck(out, log, PlatformKind::Linux, images, kArgv, hooks);
    // The whole output is compared, so a block printed a second time would fail here.
    EXPECT_EQ(out.lines, joined({"Root Privilages Detected = False"}, kElevationBlock));
    EXPECT_EQ(questionsAsked, 1);
    EXPECT_EQ(questionText,
              "*Warning, Root Privilages Not Detected*\n"
              "Would you like Tavrin to attempt to elevate privilages?");
    EXPECT_TRUE(calls.empty());
    // The blank in front and the line end behind tie the search to a complete message at the end
    // of a log line, whatever precedes it.
    EXPECT_NE(logText().find(" Confirm Restart\n"), std::string::npos);
}

TEST_F(QuestionsTest, ElevationQuestionClosedWithoutAnAnswerPrintsNothingMore) {
    for (const PlatformKind kind : {PlatformKind::Linux, PlatformKind::Windows}) {
        // Both systems run in one fixture, so the output is cleared between them while
        // questionsAsked adds up to 2. Both rights hooks are set because Linux asks for the user
        // ID and Windows for the administrator test.
        out.lines.clear();
        runAsUser(1000);
        hooks.isUserAnAdmin = [] { return false; };
        answer.clear();
        rootCheck(out, log, kind, images, kArgv, hooks);
        EXPECT_EQ(out.lines, std::vector<std::string>{"Root Privilages Detected = False"});
    }
    EXPECT_EQ(questionsAsked, 2);
    EXPECT_TRUE(calls.empty());
}

TEST_F(QuestionsTest, LinuxYesAdmitsRootToTheDisplayThenRelaunchesUnderSudo) {
    runAsUser(1000);
    answer = "Yes";
    sudoSucceeds = true;  // the process would be gone; the hook returns for the test
    rootCheck(out, log, PlatformKind::Linux, images, kArgv, hooks);
    // The order matters: once sudo has replaced the process nothing more can run, so root must be
    // admitted to the display before that.
    EXPECT_EQ(calls, (std::vector<std::string>{"xhost", "sudo"}));
    EXPECT_EQ(sudoArgv, kArgv);
    EXPECT_EQ(out.lines, std::vector<std::string>{"Root Privilages Detected = False"});
    const std::string text = logText();
    EXPECT_LT(text.find(" Confirm Restart\n"), text.find(" Program Root Restart Confirmed\n"));
}

TEST_F(QuestionsTest, AFailedRelaunchUnderSudoPrintsTheBlockOnce) {
    runAsUser(1000);
    answer = "Yes";
    // With false the hook reports that the process is still the old one. The run then goes on
    // without the rights, and the block is printed as after a "No".
    sudoSucceeds = false;
    rootCheck(out, log, PlatformKind::Linux, images, kArgv, hooks);
    EXPECT_EQ(calls, (std::vector<std::string>{"xhost", "sudo"}));
    EXPECT_EQ(out.lines, joined({"Root Privilages Detected = False"}, kElevationBlock));
    EXPECT_NE(logText().find(" Error restarting as root\n"), std::string::npos);
}

TEST_F(QuestionsTest, WindowsAsksTheShellNotTheUserId) {
    // The user ID hook is left at its failing default, so asking for it on Windows would fail this
    // test.
    hooks.isUserAnAdmin = [] { return true; };
    rootCheck(out, log, PlatformKind::Windows, images, kArgv, hooks);
    EXPECT_EQ(out.lines, std::vector<std::string>{"Root Privilages Detected = True"});
    EXPECT_EQ(questionsAsked, 0);
}

TEST_F(QuestionsTest, WindowsWithoutAdministratorAnsweredNoPrintsTheBlockOnce) {
    hooks.isUserAnAdmin = [] { return false; };
    answer = "No";
    rootCheck(out, log, PlatformKind::Windows, images, kArgv, hooks);
    EXPECT_EQ(out.lines, joined({"Root Privilages Detected = False"}, kElevationBlock));
    EXPECT_EQ(questionsAsked, 1);
}

TEST_F(QuestionsTest, WindowsYesClosesTheMainWindowStartsTheElevatedCopyAndEnds) {
    hooks.isUserAnAdmin = [] { return false; };
    answer = "Yes";
    rootCheck(out, log, PlatformKind::Windows, images, kArgv, hooks);
    // The main window closes before the elevated copy starts, and the old process ends only after
    // the start has succeeded.
    EXPECT_EQ(calls, (std::vector<std::string>{"close main window", "runas", "end process"}));
    EXPECT_EQ(out.lines, std::vector<std::string>{"Root Privilages Detected = False"});
}

TEST_F(QuestionsTest, WindowsFailedElevationIsLoggedAndPrintsNothing) {
    hooks.isUserAnAdmin = [] { return false; };
    answer = "Yes";
    adminSucceeds = false;
    rootCheck(out, log, PlatformKind::Windows, images, kArgv, hooks);
    // "end process" is missing from the list: after a refused start the old process lives on,
    // though its main window was already told to close.
    EXPECT_EQ(calls, (std::vector<std::string>{"close main window", "runas"}));
    EXPECT_EQ(out.lines, std::vector<std::string>{"Root Privilages Detected = False"});
    const std::string text = logText();
    EXPECT_NE(text.find(" Error restarting as root\n"), std::string::npos);
    // The reason carried by the exception has to reach the log too, beside the general message.
    EXPECT_NE(text.find("the user refused consent"), std::string::npos);
}

TEST_F(QuestionsTest, MacWithoutRootPrintsItsBlockAndAsksNothing) {
    runAsUser(501);
    // The user ID decides here as on Linux, but exec must not run: the block is printed at once,
    // and neither a question nor a relaunch follows.
    rootCheck(out, log, PlatformKind::Mac, images, kArgv, hooks);
    EXPECT_EQ(out.lines, joined({"Root Privilages Detected = False"}, kMacBlock));
    EXPECT_EQ(questionsAsked, 0);
    EXPECT_TRUE(calls.empty());
}

TEST_F(QuestionsTest, QuestionFailingWhileRunningPrintsTheBlockOnce) {
    runAsUser(1000);
    // A plain std::runtime_error is thrown, not a TavrinError, so rootCheck() must not rely on its
    // own error type. A question that cannot be shown ends in the same output as a "No".
    hooks.exec = [](QDialog&) -> int { throw std::runtime_error("no display"); };
    rootCheck(out, log, PlatformKind::Linux, images, kArgv, hooks);
    EXPECT_EQ(out.lines, joined({"Root Privilages Detected = False"}, kElevationBlock));
}

TEST_F(QuestionsTest, ConfirmRestartAnswers) {
    answer = "No";
    // The result has three states: a value for an answer given, and nullopt for a window closed
    // without one. rootCheck() needs the difference, since it prints the block after "No" but not
    // after a close.
    EXPECT_EQ(confirmRestart(out, log, PlatformKind::Linux, images, kArgv, hooks),
              std::optional<bool>(false));
    answer.clear();
    EXPECT_EQ(confirmRestart(out, log, PlatformKind::Linux, images, kArgv, hooks), std::nullopt);
    // confirmRestart() prints nothing itself in either case.
    EXPECT_TRUE(out.lines.empty());
}

TEST_F(QuestionsTest, ExitQuestionYesLogsAndQuits) {
    answer = "Yes";
    confirmExit(out, log, PlatformKind::Linux, images, hooks);
    EXPECT_EQ(questionText, "Are you sure you want to exit?");
    EXPECT_EQ(calls, std::vector<std::string>{"quit"});
    EXPECT_NE(logText().find(" Program Close Confirmed\n"), std::string::npos);
    EXPECT_TRUE(out.lines.empty());
}

TEST_F(QuestionsTest, ExitQuestionNoOrClosedReturns) {
    // Unlike the elevation question, a closed window has the same effect here as "No": nothing is
    // called and the program goes on.
    for (const std::string given : {"No", ""}) {
        answer = given;
        confirmExit(out, log, PlatformKind::Linux, images, hooks);
    }
    EXPECT_EQ(questionsAsked, 2);
    EXPECT_TRUE(calls.empty());
    // Searched without the blank and the line end, so the message would be found in whatever form
    // it was logged.
    EXPECT_EQ(logText().find("Program Close Confirmed"), std::string::npos);
}

// The keyboard answers too: Enter gives the answer that has the focus (No at first; a Tab from
// No wraps to Yes), Escape answers No.
TEST_F(QuestionsTest, ExitQuestionTakesEnterAndEscape) {
    for (const char* given : {"key Enter", "key Escape"}) {
        answer = given;
        confirmExit(out, log, PlatformKind::Linux, images, hooks);
        EXPECT_TRUE(calls.empty()) << given;
    }
    // The list of calls was still empty after the two runs above, so the single "quit" below comes
    // from this one.
    answer = "key Tab Enter";
    confirmExit(out, log, PlatformKind::Linux, images, hooks);
    EXPECT_EQ(calls, std::vector<std::string>{"quit"});
}

TEST_F(QuestionsTest, QuestionWindowShapeAndCurrentTheme) {
    for (const char* theme : {"DarkBlack", "Dark Grey 11"}) {
        SCOPED_TRACE(theme);
        // The theme belongs to the process, not to the fixture: it stays set after this test, so a
        // test that depends on a theme has to set its own.
        setCurrentTheme(QString::fromUtf8(theme));
        // Replaces the fixture's exec, so answer, questionText and questionsAsked play no part
        // here. The checks run while the dialog is open.
        hooks.exec = [theme](QDialog& dialog) {
            dialog.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Quit"));
            EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
            EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
            EXPECT_TRUE(dialog.isModal());
            // Equal smallest and largest sizes are what keeps a Qt window from being resized.
            EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize()) << "not resizable";
            EXPECT_NEAR(dialog.windowOpacity(), 0.99, 0.005);
            EXPECT_FALSE(dialog.windowIcon().isNull());
            EXPECT_EQ(dialog.palette().color(QPalette::Window),
                      QColor(std::string(theme) == "DarkBlack" ? "#000000" : "#1c1e23"));
            auto* yes = dialog.findChild<QPushButton*>("Yes");
            auto* no = dialog.findChild<QPushButton*>("No");
            EXPECT_EQ(yes->text(), QStringLiteral("Yes"));
            EXPECT_EQ(no->text(), QStringLiteral("No"));
            EXPECT_LT(yes->x(), no->x());
            // Centred: as much room left of "Yes" as right of "No".
            EXPECT_NEAR(yes->geometry().left(), dialog.width() - no->geometry().right(), 3);
            // "No" ends the dialog without reaching the quit hook, so the loop can go on to the
            // next theme.
            QTest::mouseClick(no, Qt::LeftButton);
            return dialog.result();
        };
        confirmExit(out, log, PlatformKind::Linux, images, hooks);
    }
}

TEST(ThemeTest, NamesAreMatchedWithoutBlanksAndLetterCase) {
    // The five spellings differ in blanks, also at the ends, and in letter case, and each must
    // come out as the one name DarkGrey11.
    for (const char* name :
         {"Dark Grey 11", "Dark Grey 11 ", "DarkGrey11", "darkgrey11", " DARK GREY 11"}) {
        setCurrentTheme(QString::fromUtf8(name));
        EXPECT_EQ(currentTheme(), QStringLiteral("DarkGrey11")) << name;
    }
    // Switching to another theme shows that the name follows the last call and is not stuck at the
    // value from the loop.
    setCurrentTheme(QStringLiteral("Dark Black"));
    EXPECT_EQ(currentTheme(), QStringLiteral("DarkBlack"));
    const ThemeColours grey = themeColours(QStringLiteral("DarkGrey11"));
    EXPECT_EQ(grey.background, "#1c1e23");
    EXPECT_EQ(grey.text, "#cccdcf");
    EXPECT_EQ(grey.input, "#313641");
    EXPECT_EQ(grey.inputText, "#cccdcf");
    EXPECT_EQ(grey.scrollBar, "#313641");
    EXPECT_EQ(grey.button, "#313641");
    EXPECT_EQ(grey.buttonText, "#f5f5f6");
}

// A window without a title bar follows the pointer from any point of its surface.
TEST(FramelessWindowTest, IsDraggedByAnyPointOfItsSurface) {
    FramelessWindow window(QStringLiteral("drag"), {});
    window.resize(200, 100);
    window.move(100, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Read only once the window is exposed, because a window manager may have moved it from (100,
    // 100). The check compares the shift, not the absolute place.
    const QPoint start = window.pos();
    QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(50, 50));
    // The screen position is worked out before the window moves. From (50, 50) to (80, 70) the
    // pointer travels (30, 20), and the window has to follow by the same amount.
    QMouseEvent move(QEvent::MouseMove, QPointF(80, 70), window.mapToGlobal(QPointF(80, 70)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &move);
    QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(80, 70));
    EXPECT_EQ(window.pos() - start, QPoint(30, 20));
    window.close();
}

}  // namespace
}  // namespace tavrin::gui
