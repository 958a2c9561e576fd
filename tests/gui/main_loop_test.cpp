// The event loop on the real window: Start over a fixture folder, the settings each press of
// Start writes, the end of a run, the close question, the dialogs' results, the clipboard
// chords, and the console pane showing what the run and child processes print.
#include "gui/main_loop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <nlohmann/json.hpp>
#include <thread>

#include "engine/platform/file_access.h"
#include "gui/builtin_images.h"
#include "gui/console_capture.h"
#include "gui/console_output.h"
#include "gui/console_pane.h"
#include "gui/main_window.h"
#include "support/test_support.h"

namespace tavrin::gui {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// An upper limit for one whole run, in milliseconds. The waits end as soon as their condition
// holds, so a generous value costs time only when a test fails.
constexpr int kRunTimeoutMs = 60000;

// Runs the real window and loop against a workspace in a temporary folder. Questions, opened
// addresses and program exits are recorded in members instead of reaching the user, and console
// output travels through the real capture into the real pane.
class MainLoopTest : public ::testing::Test {
  protected:
    // The initialisers depend on one another: the settings path needs the workspace, the window
    // needs the images and settings, and the output needs the window's status field. Members are
    // initialised in the order of their declarations, not in the order written here.
    MainLoopTest()
        : workspace(Workspace::at(dir.path().string(), PlatformKind::Linux)),
          settings(std::filesystem::path(workspace.settings) / settingsFileName()),
          images(builtinImagesFor(PlatformKind::Linux)),
          window(PlatformKind::Linux, images, InitialFormValues::from(settings)),
          out(window.statusField()),
          capture(/*echoToOriginal=*/true) {
        // The steps build on each other: the folders have to exist before the day's log is opened
        // in them, and the pane is attached before the capture starts, so that it is there for the
        // first captured line.
        workspace.ensure();
        openDaysLog(log, workspace);
        window.console()->follow(&capture);
        EXPECT_TRUE(capture.start());
        window.show();
        // The Start test later expects DarkGrey11, so the fixture begins with a different theme to
        // make that change visible.
        setCurrentTheme("DarkBlack");
    }
    // Stops the capture first and then drains what is left into the pane, while the window and the
    // capture both still exist.
    ~MainLoopTest() override {
        capture.stop();
        window.console()->drain();
    }

    // A loop whose questions and messages answer by themselves.
    MainLoop& makeLoop(ShellServices services = {}) {
        // Fills in only the hooks a test left empty, so a test can replace one service and keep
        // the recording versions of the others.
        if (!services.confirmClose) {
            // Counts the question and returns without ending anything, which amounts to the user
            // answering No.
            services.confirmClose = [this](const QString& question) {
                ++closeQuestions;
                closeTexts.push_back(question);
            };
        }
        if (!services.exitProgram) {
            services.exitProgram = [this](int status) { exits.push_back(status); };
        }
        if (!services.openUrl) {
            services.openUrl = [this](const QUrl& url) {
                opened.push_back(url);
                return true;
            };
        }
        if (!services.openFailed) {
            services.openFailed = [this](const QString& what, const QString& path,
                                         const QString& reason) {
                openFailures.push_back({what, path, reason});
            };
        }
        if (!services.repeatRun) {
            services.repeatRun = [this](const RepeatRunQuestion& question) {
                addQuestions.push_back(question.text);
                return RepeatRunAnswer::AddToIt;
            };
        }
        // The loop is given the fixture's window, workspace, settings and log, so it must not
        // outlive them. The manual's path points to a file the fixture never creates, which the
        // missing manual test relies on.
        loop = std::make_unique<MainLoop>(
            window,
            ShellContext{PlatformKind::Linux, workspace, settings, log, out, images,
                         QString::fromStdString((dir / "Help/Tavrin-Guide.pdf").string())},
            std::move(services));
        return *loop;
    }

    // Printed text reaches the pane through the capture, so it is drained before reading. Even
    // then a line may still be on its way, which is why most checks on the pane retry through
    // QTRY_VERIFY.
    QString pane() {
        window.console()->drain();
        return window.console()->toPlainText();
    }
    bool paneHas(const QString& text) { return pane().contains(text); }

    // Empty text becomes an empty object, since the parser throws on it. Plain nlohmann::json
    // sorts its keys, so tests using this can check which keys are stored, but not their order in
    // the file.
    nlohmann::json settingsFile() {
        const std::string text = readFile(settings.path());
        return text.empty() ? nlohmann::json::object() : nlohmann::json::parse(text);
    }

    // The folder to collect from goes into the field called TargetFolder; the tests pass their
    // source folder as the third argument.
    void fillForm(const QString& caseId, const QString& item, const QString& source) {
        window.field(FormField::CaseId)->setText(caseId);
        window.field(FormField::SourceId)->setText(item);
        window.field(FormField::TargetFolder)->setText(source);
    }

    // The declaration order is part of the setup. Later members are built from earlier ones, and
    // destruction runs backwards, so the loop goes before the capture, output, window and settings
    // it works with.
    TempDir dir;
    Workspace workspace;
    SettingsStore settings;
    BuiltinImageSet images;
    RunLog log;
    MainWindow window;
    ConsoleOutput out;
    ConsoleCapture capture;
    std::unique_ptr<MainLoop> loop;
    int closeQuestions = 0;
    std::vector<QString> closeTexts;
    std::vector<int> exits;
    std::vector<QUrl> opened;
    struct OpenFailure {
        QString what;
        QString path;
        QString reason;
    };
    std::vector<OpenFailure> openFailures;
    std::vector<QString> addQuestions;
};

TEST_F(MainLoopTest, SilentReadsAtStartApplySavedOptionsAndPrintTheExtractionsFolder) {
    MainLoop& l = makeLoop();
    l.main();
    EXPECT_EQ(l.containerFormat(), QStringLiteral("TAR"));
    EXPECT_EQ(l.jsonOptions().classNames, (std::vector<std::string>{"Image", "Video"}));
    EXPECT_EQ(l.jsonOptions().acceptedExtensions.size(), 85u);
    EXPECT_FALSE(l.jsonOptions().physicalLocation);
    // Waits with a retry, because the text passes through the capture before it shows. The folder
    // line has to be followed by a rule of exactly 47 equals signs.
    QTRY_VERIFY(paneHas("\nExtractions will be saved to: " +
                        QString::fromStdString(workspace.extractions) + "\n" + QString(47, '=')));
    const nlohmann::json stored = settingsFile();
    EXPECT_EQ(stored["-tarEnabled-"], true);
    EXPECT_EQ(stored["-zipEnabled-"], false);
    EXPECT_EQ(stored["-mimetypes-"], nlohmann::json::array({"Image", "Video"}));
}

TEST_F(MainLoopTest, StartRunsTheCollectionAndTheEndEventBringsStartBack) {
    const std::filesystem::path source = dir / "evidence";
    std::filesystem::create_directories(source / "sub");
    writeFile(source / "a.txt", "alpha");
    writeFile(source / "sub" / "b.jpg", "beta");
    writeFile(source / "sub" / "c.bin", std::string(100000, 'c'));
    ShellServices services;
    QString paneAtCompletion;
    QString statusAtCompletion;
    bool startEnabledAtCompletion = false;
    int completions = 0;
    int waits = 0;
    // The real completion message, dismissed by pressing its OK button.
    QTimer dismiss;
    // The timer fires inside whatever event loop is running, including the one that serves the
    // message box, so it can press OK while the test itself waits for the run to end.
    dismiss.setInterval(20);
    QObject::connect(&dismiss, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->objectName() == "CompletionMessage" && top->isVisible()) {
                // The summary is printed before the message shows; give the pane the moment
                // it takes to read it from the pipe, then dismiss the message.
                if (!pane().contains("Total Runtime= ") && ++waits < 250) {
                    return;
                }
                ++completions;
                // The three states are copied before OK is pressed. This proves that Start is
                // enabled again and the status set while the message is still showing, not just
                // after it is dismissed.
                paneAtCompletion = pane();
                statusAtCompletion = window.statusField()->text();
                startEnabledAtCompletion = window.button(ShellEvent::Start)->isEnabled();
                QTest::mouseClick(top->findChild<QPushButton*>("OK"), Qt::LeftButton);
            }
        }
    });
    dismiss.start();
    MainLoop& l = makeLoop(services);
    l.main();
    fillForm("CASE-1", "ITEM-1", QString::fromStdString(source.string()));

    QTest::mouseClick(window.button(ShellEvent::Start), Qt::LeftButton);
    // The test hasn't gone back to the event loop since the click, so the end of the run can't
    // have been handled yet, however fast the worker is.
    EXPECT_FALSE(window.button(ShellEvent::Start)->isEnabled())
        << "Start is disabled during the run";
    EXPECT_TRUE(l.runActive());
    QTRY_COMPARE_WITH_TIMEOUT(completions, 1, kRunTimeoutMs);
    EXPECT_FALSE(l.runActive());

    EXPECT_TRUE(startEnabledAtCompletion);
    EXPECT_EQ(statusAtCompletion, QStringLiteral("Completed"));
    // The extractions path already ends in a separator, so the case is appended directly.
    const QString item = QString::fromStdString(workspace.extractions) + "CASE-1/ITEM-1";
    EXPECT_TRUE(paneAtCompletion.contains("CaseID Set to: CASE-1"));
    // The three files are a.txt, sub/b.jpg and sub/c.bin, so the count also shows that subfolders
    // are walked.
    EXPECT_TRUE(paneAtCompletion.contains("Completed\nTotal Files Successfully Read:\t3\n"));
    EXPECT_TRUE(paneAtCompletion.contains("Total Runtime= "));
    const std::string report = readFile((item + "/CASE-1_ITEM-1_Report.csv").toStdString());
    EXPECT_NE(report.find("a.txt"), std::string::npos);
    EXPECT_NE(report.find("c.bin"), std::string::npos);
    EXPECT_EQ(currentTheme(), QStringLiteral("DarkGrey11"));

    const nlohmann::json stored = settingsFile();
    EXPECT_EQ(stored["-caseID-"], "CASE-1");
    // The stored output path is the item's folder, not the extractions folder or the case folder
    // above it.
    EXPECT_EQ(stored["-outputPath-"], item.toStdString());
    EXPECT_EQ(stored["-archiveEnabled-"], true);
}

// Examiner and notes below Item #, the DFXML and bodyfile boxes: the run's record names them,
// the settings keep the examiner and the boxes but never the notes, and the summary opens the
// record.
TEST_F(MainLoopTest, TheExaminerAndTheFormsReachTheRecordAndTheExaminerIsKept) {
    const std::filesystem::path source = dir / "evidence";
    std::filesystem::create_directories(source);
    writeFile(source / "a.txt", "alpha");
    int completions = 0;
    ShellServices services;
    // Replaces the message box with a counter, so no window has to be dismissed and the count
    // tells when the run has ended.
    services.completionMessage = [&](const QString&) { ++completions; };
    makeLoop(services);
    fillForm("CASE-7", "ITEM", QString::fromStdString(source.string()));
    const RecordFields& fields = window.recordFields();
    fields.examiner()->setText(QStringLiteral("Ann <Examiner>"));
    fields.notes()->setText(QStringLiteral("Seized & bagged"));
    fields.dfxml()->setChecked(true);
    fields.bodyfile()->setChecked(true);
    QTest::mouseClick(window.button(ShellEvent::Start), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(completions, 1, kRunTimeoutMs);
    const std::string item = workspace.extractions + "CASE-7/ITEM/";
    const std::string record = readFile(item + "CASE-7_ITEM_Acquisition.html");
    // The record is HTML, so the angle brackets and the ampersand have to arrive escaped. The
    // settings file below keeps the same name as typed, which means the escaping belongs to
    // writing the record and not to reading the form.
    EXPECT_NE(record.find("<td>Ann &lt;Examiner&gt;</td>"), std::string::npos);
    EXPECT_NE(record.find("<td>Seized &amp; bagged</td>"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(item + "CASE-7_ITEM.dfxml"));
    EXPECT_TRUE(std::filesystem::exists(item + "CASE-7_ITEM_body.txt"));
    const nlohmann::json stored = settingsFile();
    EXPECT_EQ(stored["-examiner-"], "Ann <Examiner>");
    EXPECT_EQ(stored["-dfxmlEnabled-"], true);
    EXPECT_FALSE(stored.contains("-notes-"));
    QTRY_VERIFY(window.findChild<QPushButton*>(QStringLiteral("Open Record"))->isEnabled());
    // A control character in the notes refuses the start, naming the field.
    fields.notes()->setText(QStringLiteral("tab\there"));
    QTest::mouseClick(window.button(ShellEvent::Start), Qt::LeftButton);
    QTRY_VERIFY(paneHas("The Notes field holds a control character"));
}

TEST_F(MainLoopTest, ARunThatFailsUnexpectedlyStillEndsAndStartComesBack) {
    const std::filesystem::path source = dir / "evidence";
    std::filesystem::create_directories(source);
    writeFile(source / "a.txt", "alpha");
    // Listing the source folder throws, as an unforeseen failure deep in the walk would.
    platform::FaultInjection::set([](platform::FaultInjection::Kind kind, const std::string&) {
        if (kind == platform::FaultInjection::Kind::List) {
            throw std::runtime_error("the disk went away");
        }
        return false;
    });
    int completions = 0;
    ShellServices services;
    services.completionMessage = [&](const QString&) { ++completions; };
    MainLoop& l = makeLoop(services);
    fillForm("CASE-5", "ITEM", QString::fromStdString(source.string()));
    QTest::mouseClick(window.button(ShellEvent::Start), Qt::LeftButton);
    // The completion hook is called for a failed run as well, so waiting for it works here too.
    QTRY_COMPARE_WITH_TIMEOUT(completions, 1, kRunTimeoutMs);
    // Cleared after the run has ended and before anything else: left in place, the fault would
    // break the folder listings of the tests that follow.
    platform::FaultInjection::clear();
    EXPECT_FALSE(l.runActive());
    EXPECT_TRUE(window.button(ShellEvent::Start)->isEnabled());
    // Never called completed: the status line says it failed, and why.
    EXPECT_TRUE(window.statusField()->text().startsWith("Failed: "))
        << window.statusField()->text().toStdString();
    EXPECT_TRUE(window.statusField()->text().contains("the disk went away"));
    QTRY_VERIFY(paneHas("the disk went away"));
    QTRY_VERIFY(paneHas("Failed: an unexpected failure stopped the run"));
    log.flush();
    EXPECT_NE(readFile(log.path()).find("the disk went away"), std::string::npos);
}

// A case name of three characters is one short of the minimum of four. The switches are stored
// before the name is checked, so a refused start still saves them, but it saves no case name.
TEST_F(MainLoopTest, ThreeCharacterCaseWritesTheFourSwitchKeysOnly) {
    makeLoop();
    fillForm("ABC", "ITEM", QString::fromStdString(dir.path().string()));
    window.checkBox(FormSwitch::Json)->setChecked(true);
    window.field(FormField::KeywordFile)->setText("/cases/keys.txt");
    QTest::mouseClick(window.button(ShellEvent::Start), Qt::LeftButton);

    const nlohmann::json stored = settingsFile();
    std::vector<std::string> keys;
    for (const auto& [key, value] : stored.items()) {
        keys.push_back(key);
    }
    // The list is in sorted order because of how settingsFile() parses, with the capital S ahead
    // of the lower-case letters. It is the four switch keys plus the version; -caseID- and
    // -outputPath- must be absent.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"-SCRIPT_VERSION-", "-archiveEnabled-", "-jsonEnabled-",
                                        "-keywordFileInput-", "-keywordFilteringEnabled-"}));
    EXPECT_EQ(stored["-jsonEnabled-"], true);
    EXPECT_EQ(stored["-keywordFileInput-"], "/cases/keys.txt");
    EXPECT_TRUE(window.button(ShellEvent::Start)->isEnabled());
    EXPECT_FALSE(loop->runActive());
    QTRY_VERIFY(paneHas("Please enter valid Case Name containing at least 4 characters!"));
}

// Goes one step further than the short case name: the name is valid and gets stored, then the
// source folder check stops the start before the output path is written.
TEST_F(MainLoopTest, MissingSourceFolderWritesCaseButNotOutputPath) {
    makeLoop();
    fillForm("CASE-2", "ITEM", QString::fromStdString((dir / "no-such-folder").string()));
    QTest::mouseClick(window.button(ShellEvent::Start), Qt::LeftButton);
    const nlohmann::json stored = settingsFile();
    EXPECT_EQ(stored["-caseID-"], "CASE-2");
    EXPECT_FALSE(stored.contains("-outputPath-"));
    EXPECT_FALSE(loop->runActive());
    // A refused start makes no case or item folder.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(workspace.extractions) / "CASE-2"));
    QTRY_VERIFY(paneHas("Please Enter Valid Source Folder Containing Forensic Images"));
}

TEST_F(MainLoopTest, CloseAttemptAnsweredNoKeepsTheWindowAndReadsTheForm) {
    makeLoop();
    fillForm("CASE-3", "ITEM", "");
    // close() returns false when the window refuses the close event, which is what happens as long
    // as nobody confirms the question.
    EXPECT_FALSE(window.close());
    EXPECT_EQ(closeQuestions, 1);
    EXPECT_TRUE(exits.empty());
    EXPECT_TRUE(window.isVisible());
    QTRY_VERIFY(paneHas("CaseID Set to: CASE-3"));
    // Reading the form makes no folder: folders are made when a run starts.
    EXPECT_FALSE(std::filesystem::exists(workspace.extractions + "CASE-3"));
    // The Quit button leads to the same question as the window's close button, so the count goes
    // to two, but the two ways leave different entries in the log.
    QTest::mouseClick(window.button(ShellEvent::Quit), Qt::LeftButton);
    EXPECT_EQ(closeQuestions, 2);
    log.flush();
    const std::string entries = readFile(log.path());
    EXPECT_NE(entries.find("Quit Event Received (Window Closed)"), std::string::npos);
    EXPECT_NE(entries.find("Quit Event Received(Quit Button)"), std::string::npos);
}

TEST_F(MainLoopTest, WindowClosedEndsTheProgramWithoutReadingTheForm) {
    makeLoop();
    fillForm("CASE-4", "ITEM", "");
    window.closeForGood();
    // One exit with status 0 and no more. This way of closing goes directly to the end of the
    // program.
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_FALSE(std::filesystem::exists(workspace.extractions + "CASE-4"));
}

TEST_F(MainLoopTest, ArchiveFormatReopensUntilAFormatIsApplied) {
    std::vector<std::optional<QString>> answers{std::nullopt, std::nullopt, QString("ZIP")};
    int opened = 0;
    ShellServices services;
    services.archiveConfig = [&](bool silent) -> std::optional<QString> {
        if (silent) {
            return QString("TAR");
        }
        // at() throws if the dialog is opened a fourth time, so a loop that went on after a valid
        // format would fail here instead of reading past the list.
        return answers.at(std::size_t(opened++));
    };
    MainLoop& l = makeLoop(services);
    QTest::mouseClick(window.button(ShellEvent::ArchiveFormat), Qt::LeftButton);
    EXPECT_EQ(opened, 3);
    EXPECT_EQ(l.containerFormat(), QStringLiteral("ZIP"));
    const QString error = "Error: You must Apply a valid container format\n";
    // One error line for each of the two closings without a format, then the format applied. The
    // text is matched as one block, so nothing else may be printed in between.
    QTRY_VERIFY(paneHas("Archive Settings\n" + error + error + "ZIP\n"));
}

TEST_F(MainLoopTest, JsonSettingsAppliedOrClosed) {
    std::optional<JsonOptions> answer = JsonOptions{{".pdf"}, {"PDF"}, true, false, {}, {}, {}};
    ShellServices services;
    // Captures the answer by reference, so resetting it later in the test makes the next opening
    // behave like a dialog closed without Apply.
    services.jsonConfig = [&](bool) { return answer; };
    MainLoop& l = makeLoop(services);
    QTest::mouseClick(window.button(ShellEvent::JsonSettings), Qt::LeftButton);
    EXPECT_EQ(l.jsonOptions().classNames, std::vector<std::string>{"PDF"});
    QTRY_VERIFY(
        paneHas("JSON Settings\nJSON Collection Types Set to: ['PDF']\n"
                "JSON Collection Extensions Set to: ['.pdf']\n"));
    answer.reset();
    QTest::mouseClick(window.button(ShellEvent::JsonSettings), Qt::LeftButton);
    // The third value of the answer above set the physical location to true. Finding it still true
    // shows that closing the dialog keeps the options applied before.
    EXPECT_TRUE(l.jsonOptions().physicalLocation);
    // Waits for the second heading first. Once it has arrived, the count below can show that no
    // second \"Set to\" line came before it.
    QTRY_VERIFY(pane().count("JSON Settings\n") == 2);
    EXPECT_EQ(pane().count("JSON Collection Types Set to"), 1);
}

TEST_F(MainLoopTest, CopyAndPasteChordsGoToTheFocusedField) {
    makeLoop();
    EXPECT_EQ(keyChordFor(PlatformKind::Mac, ShellEvent::Cut)->modifier, QStringLiteral("Command"));
    EXPECT_EQ(keyChordFor(PlatformKind::Windows, ShellEvent::Cut)->modifier,
              QStringLiteral("Ctrl"));
    EXPECT_EQ(keyChordFor(PlatformKind::Linux, ShellEvent::Paste)->letter, QLatin1Char('v'));
    EXPECT_FALSE(keyChordFor(PlatformKind::Linux, ShellEvent::Help));

    window.activateWindow();
    // Keyboard focus exists only in an active window, and the copy and paste events go to the
    // focused field, so the test can't go on without it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QLineEdit* caseField = window.field(FormField::CaseId);
    caseField->setText("CASE-55");
    caseField->setFocus();
    caseField->selectAll();
    // Emptied first, so that the text found afterwards can only have come from the Copy event.
    QApplication::clipboard()->clear();
    loop->post(ShellEvent::Copy);
    QTRY_COMPARE(QApplication::clipboard()->text(), QStringLiteral("CASE-55"));

    QLineEdit* itemField = window.field(FormField::SourceId);
    itemField->setFocus();
    // Uses the clipboard text left by the Copy above; the two halves can't be swapped.
    loop->post(ShellEvent::Paste);
    QTRY_COMPARE(itemField->text(), QStringLiteral("CASE-55"));
}

TEST_F(MainLoopTest, HelpAndLogsOpenTheirAddresses) {
    makeLoop();
    window.field(FormField::CaseId)->setText("CASE-9");
    loop->post(ShellEvent::Help);
    loop->post(ShellEvent::Logs);
    // Checked without waiting, so post() has to have handled both events by the time it returns.
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].toString(), QStringLiteral(TAVRIN_HELP_URL));
    EXPECT_TRUE(opened[0].toString().startsWith("https://"));
    EXPECT_TRUE(opened[0].toString().endsWith("/tool-support"));
    // The expected path is the resolved one, with symbolic links followed. canonical() throws if
    // the folder doesn't exist, which the fixture's ensure() prevents.
    EXPECT_EQ(opened[1], QUrl::fromLocalFile(QString::fromStdString(
                             std::filesystem::canonical(workspace.logs).string())));
    // Help and Logs each read the form on the way, so the case line is printed twice.
    QTRY_VERIFY(pane().count("CaseID Set to: CASE-9") == 2);
}

TEST_F(MainLoopTest, MissingUserManualIsLoggedAndNamedInAMessage) {
    makeLoop();
    loop->post(ShellEvent::UserManual);
    // A missing manual is noticed before anything is opened. The failure then has to show up in
    // three places: the log, the message with path and reason, and the pane.
    EXPECT_TRUE(opened.empty());
    log.flush();
    EXPECT_NE(readFile(log.path()).find("Could not load user manual"), std::string::npos);
    ASSERT_EQ(openFailures.size(), 1u);
    EXPECT_EQ(openFailures[0].path,
              QString::fromStdString((dir / "Help/Tavrin-Guide.pdf").string()));
    EXPECT_TRUE(openFailures[0].reason.contains("does not exist"));
    QTRY_VERIFY(paneHas(QString::fromStdString((dir / "Help/Tavrin-Guide.pdf").string())));
}

TEST_F(MainLoopTest, LinesPrintedByAChildProcessAppearInThePane) {
    makeLoop();
    QProcess child;
    // Forwarded channels let the child write straight to this process's own output descriptors,
    // bypassing C++ streams and Qt. The text can reach the pane only if the capture works at the
    // level of those descriptors.
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start("sh", {"-c", "echo from the child; echo to standard error >&2"});
    ASSERT_TRUE(child.waitForFinished(10000));
    std::fprintf(stderr, "from this process's standard error\n");
    // Both lines are matched as one block, so standard output and standard error have to arrive in
    // the order they were written.
    QTRY_VERIFY(paneHas("from the child\nto standard error\n"));
    QTRY_VERIFY(paneHas("from this process's standard error\n"));
}

TEST_F(MainLoopTest, WorkerLinesArriveInTheOrderWritten) {
    makeLoop();
    constexpr int kLines = 3000;
    std::thread worker([this] {
        for (int i = 0; i < kLines; ++i) {
            out.print("worker line " + std::to_string(i));
        }
    });
    for (int i = 0; i < 200; ++i) {
        out.print("gui line " + std::to_string(i));
        // Lets the window handle events while the worker is still printing, so that the pane takes
        // in lines from both threads during the burst and not just at the end.
        QApplication::processEvents();
    }
    worker.join();
    QTRY_VERIFY(paneHas(QString("worker line %1\n").arg(kLines - 1)));
    const QString text = pane();
    qsizetype at = 0;
    for (int i = 0; i < kLines; ++i) {
        const qsizetype next = text.indexOf(QString("worker line %1\n").arg(i), at);
        ASSERT_GE(next, at) << "line " << i;
        at = next;
    }
    // The pane has to stay scrolled to its end after thousands of lines, so that the newest output
    // is in view.
    EXPECT_EQ(window.console()->verticalScrollBar()->value(),
              window.console()->verticalScrollBar()->maximum());
}

}  // namespace
}  // namespace tavrin::gui
