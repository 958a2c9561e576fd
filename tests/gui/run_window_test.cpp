// The window around a run: progress that moves inside one large file, the stop control, the
// locked form, the result summary against the run's counters and real readers, the question
// before adding to a collected item, refused fields marked, the message when nothing can open
// a folder, and the form scrolling on a 1366x768 screen with the console keeping 8 lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <fstream>
#include <functional>

#include "engine/platform/file_access.h"
#include "gui/builtin_images.h"
#include "gui/console_capture.h"
#include "gui/console_output.h"
#include "gui/console_pane.h"
#include "gui/form_layout.h"
#include "gui/item_contents.h"
#include "gui/main_loop.h"
#include "gui/main_window.h"
#include "gui/run_panel.h"
#include "gui/verify_window.h"
#include "support/test_support.h"

namespace tavrin::gui {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// Upper limit for each wait on a run or a check, two minutes in milliseconds. The waits end as
// soon as their condition holds, so a high limit costs time only when something hangs.
constexpr int kRunTimeoutMs = 120000;

// A file of the given size whose content is not all zeros (so it takes its time to digest).
void writeLargeFile(const std::filesystem::path& path, std::uint64_t size) {
    // Writes the block as often as it fits and then a shorter rest, so the size is met to the
    // byte; 400 MiB comes to 400 whole blocks. A size of 0 leaves an empty file.
    std::ofstream out(path, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) {
        // As 131 and 251 share no factor, the bytes run through all values from 0 to 250 before
        // they repeat.
        block[i] = char(i * 131 % 251);
    }
    for (std::uint64_t left = size; left > 0;) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(left, block.size()));
        out.write(block.data(), std::streamsize(n));
        left -= n;
    }
}

// A real window, log and workspace in a temporary folder, with the services that would open a
// dialog or another program replaced by functions that record the call and give a prepared answer.
// A test sets the answers, calls makeLoop(), fills the form and presses buttons; the run itself is
// the real one.
class RunWindowTest : public ::testing::Test {
  protected:
    // The initialisers run in the order the members are declared, and each uses earlier ones:
    // settings needs the workspace's path, the window needs settings and images, and out needs the
    // window's status field. In the body, ensure() comes before the day's log is opened in the
    // workspace, and the console follows the capture before the capture starts.
    RunWindowTest()
        : workspace(Workspace::at(dir.path().string(), PlatformKind::Linux)),
          settings(std::filesystem::path(workspace.settings) / settingsFileName()),
          images(builtinImagesFor(PlatformKind::Linux)),
          window(PlatformKind::Linux, images, InitialFormValues::from(settings)),
          out(window.statusField()),
          capture(/*echoToOriginal=*/true) {
        workspace.ensure();
        openDaysLog(log, workspace);
        window.console()->follow(&capture);
        EXPECT_TRUE(capture.start());
        window.show();
    }
    // The capture is stopped before the console is drained, so nothing new comes in while the rest
    // is taken over. Both happen in the body because the members are still alive there.
    ~RunWindowTest() override {
        capture.stop();
        window.console()->drain();
    }

    // Builds the loop with the recording services and starts it. main() returns here, so the test
    // goes on and drives the loop itself. Anything the loop reads at its start, such as the saved
    // archive format, has to be in settings before this call.
    MainLoop& makeLoop() {
        ShellServices services;
        // Keeps the question's text. With exitOnQuestion set, it ends the program from inside the
        // question, as an answer of yes would; otherwise the program stays open.
        services.confirmClose = [this](const QString& question) {
            closeTexts.push_back(question);
            if (exitOnQuestion) {
                loop->endProgram(0);
            }
        };
        // Does nothing, so that endProgram() leaves the test process alive and the state after it
        // can be checked.
        services.exitProgram = [](int) {};
        // The count is what the tests wait on to know that a run has ended; messages keeps the
        // texts in the same order.
        services.completionMessage = [this](const QString& text) {
            ++completions;
            messages.push_back(text);
        };
        // Keeps the URL and opens nothing. Returning false plays a desktop on which no application
        // takes it.
        services.openUrl = [this](const QUrl& url) {
            opened.push_back(url);
            return openerWorks;
        };
        // Joined with "|" so that one comparison covers the subject, the path and the reason
        // together.
        services.openFailed = [this](const QString& what, const QString& path,
                                     const QString& reason) {
            failures.push_back(what + "|" + path + "|" + reason);
        };
        // Called during the press of Start, so repeatAnswer has to be set before the click. Each
        // question adds one text, and the size of questions tells how often the user was asked.
        services.repeatRun = [this](const RepeatRunQuestion& question) {
            questions.push_back(question.text);
            return repeatAnswer;
        };
        services.confirmStop = [this](const QString& question) {
            stopQuestions.push_back(question);
            return stopAnswer;
        };
        // The Archive Format dialog is counted, not shown; the silent read at start is real.
        services.archiveConfig = [this](bool silent) -> std::optional<QString> {
            // Takes the format from settings, which is why tests that write the archive entries do
            // so before makeLoop().
            if (silent) {
                return chooseArchiveFormat(settings, images, true, &window);
            }
            ++archiveDialogs;
            return QStringLiteral("TAR");
        };
        services.collectionConfig = [this] {
            ++collectionDialogs;
            return collectionAnswer;
        };
        // Records what the form would offer and hands back the target the test prepared in
        // verifyChoice.
        services.chooseVerifyTarget = [this](const VerifyTarget& suggested) {
            suggestedTarget = suggested;
            return verifyChoice;
        };
        services.verifyProgram = QStringLiteral(TAVRIN_CLI_PATH);
        // The new loop is built before the assignment destroys an old one. A test that wants a
        // second loop resets the first, so that two never share the window.
        loop = std::make_unique<MainLoop>(
            window,
            ShellContext{PlatformKind::Linux, workspace, settings, log, out, images,
                         QString::fromStdString((dir / "Help/Tavrin-Guide.pdf").string())},
            std::move(services));
        loop->main();
        return *loop;
    }

    // Sets the three fields each run needs. The keyword field and the switches keep what they had,
    // also from an earlier run in the same test.
    void fillForm(const QString& caseId, const QString& item, const std::filesystem::path& src) {
        window.field(FormField::CaseId)->setText(caseId);
        window.field(FormField::SourceId)->setText(item);
        window.field(FormField::TargetFolder)->setText(QString::fromStdString(src.string()));
    }

    // Presses Start and waits for one more completion message than before, so it can be called
    // several times in a test. A start that is refused or cancelled brings no message and would
    // wait out the whole limit; tests of those cases click the button themselves.
    void runToEnd() {
        const int before = completions;
        QTest::mouseClick(window.button(ShellEvent::Start), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(completions, before + 1, kRunTimeoutMs);
    }

    // The folder a run writes its outputs to: Extractions, then the case, then the item.
    std::filesystem::path item(const std::string& caseId, const std::string& itemId) {
        return std::filesystem::path(workspace.extractions) / caseId / itemId;
    }

    // The order of these members matters. They are built from top to bottom and destroyed from
    // bottom to top, so the loop goes before the window, log and settings it works with, and the
    // temporary folder goes last.
    TempDir dir;
    Workspace workspace;
    SettingsStore settings;
    BuiltinImageSet images;
    RunLog log;
    MainWindow window;
    ConsoleOutput out;
    ConsoleCapture capture;
    std::unique_ptr<MainLoop> loop;
    int completions = 0;
    bool openerWorks = true;
    // The default lets a second runToEnd() into the same item go ahead and append without further
    // setup.
    RepeatRunAnswer repeatAnswer = RepeatRunAnswer::AddToIt;
    bool exitOnQuestion = false;
    std::vector<QString> closeTexts;
    std::vector<QString> messages;
    std::vector<QUrl> opened;
    std::vector<QString> failures;
    std::vector<QString> questions;
    std::vector<QString> stopQuestions;
    // By default a question about stopping is answered with yes, so one press of Stop is enough
    // unless a test changes this.
    bool stopAnswer = true;
    int archiveDialogs = 0;
    // Empty until a test chooses a target; it has to be set before Verify Item is pressed.
    std::optional<VerifyTarget> verifyChoice;
    int collectionDialogs = 0;
    std::optional<JsonOptions> collectionAnswer;
    VerifyTarget suggestedTarget;
};

// Follows one run from the click to the summary. The large file makes it last long enough for the
// progress to be read several times inside a single file.
TEST_F(RunWindowTest, ProgressMovesInsideOneLargeFileAndTheFormIsLockedUntilTheEnd) {
    const std::filesystem::path source = dir / "evidence";
    std::filesystem::create_directories(source);
    writeFile(source / "a.txt", "alpha");
    constexpr std::uint64_t kLarge = 400ull << 20;
    writeLargeFile(source / "HUGE01.bin", kLarge);
    makeLoop();
    fillForm("CASE-P", "HD01", source);
    QTest::mouseClick(window.button(ShellEvent::Start), Qt::LeftButton);
    // The run is already active when the click returns, so the lock can be checked without
    // waiting.
    ASSERT_TRUE(loop->runActive());

    // Every element of the form is locked while the run lasts.
    EXPECT_TRUE(window.formLocked());
    for (QWidget* w : std::initializer_list<QWidget*>{
             window.field(FormField::CaseId), window.field(FormField::SourceId),
             window.field(FormField::TargetFolder), window.field(FormField::KeywordFile),
             window.browseButton(FormField::TargetFolder),
             window.browseButton(FormField::KeywordFile), window.checkBox(FormSwitch::Archive),
             window.checkBox(FormSwitch::Json), window.checkBox(FormSwitch::KeywordFiltering),
             window.button(ShellEvent::ArchiveFormat), window.button(ShellEvent::JsonSettings),
             window.button(ShellEvent::Start)}) {
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    }
    ProgressPanel* panel = window.progressPanel();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(window.button(ShellEvent::Stop)->isEnabled());

    // Readings inside the large file: the file's own bar and the total move between files.
    std::vector<int> fileValues;
    std::vector<int> totalValues;
    // The second half of the condition ends the wait at once if the run is over before the panel
    // has named the large file; the readings further down then fail instead of this wait running
    // to its limit.
    QTRY_VERIFY_WITH_TIMEOUT(
        panel->currentFileText()->toolTip().contains("HUGE01.bin") || !loop->runActive(),
        kRunTimeoutMs);
    while (loop->runActive()) {
        // Waiting also processes the window's events; without that, neither the panel would be
        // redrawn nor the end of the run be noticed.
        QTest::qWait(50);
        if (panel->currentFileText()->toolTip().contains("HUGE01.bin")) {
            fileValues.push_back(panel->fileBar()->value());
            totalValues.push_back(panel->totalBar()->value());
            // The status line and the bar show one reading.
            if (loop->runActive()) {
                // The bar counts in thousandths and the status line in whole percent, rounded
                // down: a bar at 437 reads as 43%.
                EXPECT_EQ(window.statusField()->text(), QStringLiteral("Collecting Files: HD01 %1%")
                                                            .arg(panel->totalBar()->value() / 10));
            }
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(completions, 1, kRunTimeoutMs);
    // unique() drops only neighbours that are equal, hence the sort. What is left is the number of
    // different positions seen, and two of them prove that the bar moved inside the file.
    std::sort(fileValues.begin(), fileValues.end());
    fileValues.erase(std::unique(fileValues.begin(), fileValues.end()), fileValues.end());
    EXPECT_GE(fileValues.size(), 2u) << "the large file's own bar moved while it was read";

    // The progress outlives the run, so its final figures can still be read here.
    const RunProgress* progress = loop->progress();
    ASSERT_NE(progress, nullptr);
    // The 5 bytes are "alpha" in a.txt. Done has to reach the total exactly, for bytes as for the
    // 2 files.
    EXPECT_EQ(progress->bytesTotal.load(), kLarge + 5);
    EXPECT_EQ(progress->bytesDone.load(), kLarge + 5);
    EXPECT_EQ(progress->examinationsTotal.load(), 2);
    EXPECT_EQ(progress->examinationsDone.load(), 2);

    // After the run: unlocked, the progress gone, the summary shown.
    EXPECT_FALSE(window.formLocked());
    EXPECT_TRUE(window.field(FormField::CaseId)->isEnabled());
    EXPECT_TRUE(window.button(ShellEvent::JsonSettings)->isEnabled());
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(window.resultSummary()->isVisible());
}

// Fixed figures with no run behind them. 1000 bytes in 10 seconds make 100 B/s, and the 3000 bytes
// still to come take 30 seconds at that rate. The time left follows the bytes: 3 of 10 files would
// give a different figure.
TEST_F(RunWindowTest, ProgressFiguresAndTimeLeft) {
    RunProgress progress;
    progress.examinationsTotal = 10;
    progress.bytesTotal = 4000;
    progress.counted = true;
    progress.examinationsDone = 3;
    progress.bytesDone = 1000;
    progress.bytesBeforeCurrent = 600;
    progress.currentSize = 1000;
    progress.setCurrentFile("/evidence/big.bin");
    const ProgressFigures f = ProgressFigures::read(progress, 10.0);
    // Bytes done less those done before the current file: 1000 - 600 = 400.
    EXPECT_EQ(f.currentBytes, 400u);
    ASSERT_TRUE(f.secondsLeft());
    EXPECT_DOUBLE_EQ(*f.secondsLeft(), 30.0);
    ProgressPanel panel;
    panel.resize(900, 80);
    panel.showFigures(f);
    // Both bars run to 1000. The total is 1000 of 4000 bytes, so 250; the file is 400 of 1000
    // bytes, so 400.
    EXPECT_EQ(panel.totalBar()->value(), 250);
    EXPECT_EQ(panel.fileBar()->value(), 400);
    EXPECT_TRUE(panel.figuresText()->text().contains("3 of 10 files"));
    EXPECT_TRUE(panel.figuresText()->text().contains("elapsed 0:00:10"));
    EXPECT_TRUE(panel.figuresText()->text().contains("left 0:00:30"));
    EXPECT_TRUE(panel.currentFileText()->text().contains("big.bin"));
    EXPECT_TRUE(panel.currentFileText()->text().endsWith("  (400 B of 1000 B)"));
    EXPECT_TRUE(panel.figuresText()->text().contains("100 B/s")) << "the rate so far";

    // Units step at 1024: 1023 is still in bytes, while 1536 is 1.5 times 1024. From KB upwards
    // two decimals are shown for values this small.
    const std::pair<std::uint64_t, const char*> sizes[] = {
        {0, "0 B"}, {1023, "1023 B"}, {1536, "1.50 KB"}, {5ull << 30, "5.00 GB"}};
    for (const auto& [bytes, text] : sizes) {
        EXPECT_EQ(byteText(bytes), QString(text)) << bytes;
    }
    // 3723 seconds are 1 hour, 2 minutes and 3 seconds. The fraction is cut off; rounding would
    // show 1:02:04.
    EXPECT_EQ(clockText(3723.9), QStringLiteral("1:02:03"));
}

// Forty files of 8 MiB leave plenty to collect when Stop comes after the first one. The run must
// end early with its report and archive in step with each other and with the counters.
TEST_F(RunWindowTest, StopEndsTheRunAfterTheCurrentFileAndTheSummarySaysStopped) {
    const std::filesystem::path source = dir / "evidence";
    std::filesystem::create_directories(source);
    for (int i = 0; i < 40; ++i) {
        writeLargeFile(source / ("f" + std::to_string(i) + ".bin"), 8ull << 20);
    }
    makeLoop();
    fillForm("CASE-S", "HD02", source);
    QTest::mouseClick(window.button(ShellEvent::Start), Qt::LeftButton);
    ASSERT_TRUE(loop->runActive());
    // At least one file has to be done before Stop, or the later checks for collected files would
    // have nothing to look at.
    QTRY_VERIFY_WITH_TIMEOUT(!loop->runActive() || loop->progress()->examinationsDone.load() >= 1,
                             kRunTimeoutMs);
    QTest::mouseClick(window.button(ShellEvent::Stop), Qt::LeftButton);
    // Once the stop is accepted, the button goes off at once, before the run has ended.
    EXPECT_FALSE(window.button(ShellEvent::Stop)->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(completions, 1, kRunTimeoutMs);
    const RunResult& result = window.resultSummary()->result();
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(window.resultSummary()->headline()->text(),
              QStringLiteral("Stopped by the examiner"));
    EXPECT_EQ(result.ending.kind, RunEndKind::stopped);
    // All files were counted before the stop, so the summary can set what was collected against
    // the full 40.
    EXPECT_EQ(result.counted, 40);
    EXPECT_GE(result.collected, 1);
    EXPECT_EQ(result.collected, loop->progress()->examinationsDone.load())
        << "a stopped run collects whole files only";
    // What was collected is whole: the archive reads back with one member per report row.
    const std::filesystem::path tar = item("CASE-S", "HD02") / "CASE-S_HD02.tar";
    // Python's own csv and tarfile read the outputs, so the check does not rest on the code that
    // wrote them. [1:] drops the report's header row, and the two counts come back as one line,
    // members first.
    QProcess python;
    python.start(
        "python3",
        {"-c",
         "import csv,sys,tarfile;"
         "rows=list(csv.reader(open(sys.argv[1])))[1:];"
         "print(len(tarfile.open(sys.argv[2]).getmembers()), len(rows))",
         QString::fromStdString((item("CASE-S", "HD02") / "CASE-S_HD02_Report.csv").string()),
         QString::fromStdString(tar.string())});
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QStringList counts = QString(python.readAllStandardOutput()).split(' ');
    // Both numbers are taken by index below, so anything but two of them ends the test.
    ASSERT_EQ(counts.size(), 2);
    EXPECT_EQ(counts[0].trimmed().toInt(), result.collected);
    EXPECT_EQ(counts[1].trimmed().toInt(), result.collected);
}

// The figures are compared twice: with the run's counters, to show that the summary passes them
// on, and with fixed numbers, to show that the counters are right.
TEST_F(RunWindowTest, SummaryFiguresComeFromTheRunAndItsFiles) {
    const std::filesystem::path source = dir / "evidence";
    std::filesystem::create_directories(source / "keep");
    std::filesystem::create_directories(source / "other");
    writeFile(source / "keep" / "a.jpg", "alpha");
    writeFile(source / "keep" / "b.txt", std::string(3000, 'b'));
    writeFile(source / "other" / "c.txt", "gamma");
    // The keyword occurs in the folder name keep, so a.jpg and b.txt pass the filter and
    // other/c.txt is skipped.
    writeFile(dir / "keys.txt", "keep");
    makeLoop();
    fillForm("CASE-R", "HD03", source);
    window.checkBox(FormSwitch::KeywordFiltering)->setChecked(true);
    window.field(FormField::KeywordFile)
        ->setText(QString::fromStdString((dir / "keys.txt").string()));
    runToEnd();

    const RunResult& result = window.resultSummary()->result();
    const RunCounters& counters = loop->counters();
    EXPECT_FALSE(result.stopped);
    EXPECT_EQ(result.counted, counters.count);
    EXPECT_EQ(result.counted, 3);
    EXPECT_EQ(result.collected, counters.filesRead);
    EXPECT_EQ(result.collected, 2);
    EXPECT_EQ(result.keywordSkipped, 1);
    EXPECT_EQ(result.failed, 0);
    // 5 bytes of "alpha" and 3000 of b.txt; the skipped c.txt adds nothing.
    EXPECT_EQ(result.bytes, 3005u);
    EXPECT_FALSE(window.resultSummary()->failedFilesButton()->isEnabled());
    const std::filesystem::path folder = item("CASE-R", "HD03");
    EXPECT_EQ(result.itemFolder.toStdString(), folder.string());
    // The entries are used by index next, the report first and the archive second.
    ASSERT_GE(result.written.size(), 2u);
    EXPECT_EQ(result.written[0].label, QStringLiteral("Report"));
    EXPECT_EQ(*result.written[0].size,
              std::filesystem::file_size(folder / "CASE-R_HD03_Report.csv"));
    EXPECT_EQ(result.written[1].label, QStringLiteral("Archive"));
    EXPECT_EQ(*result.written[1].size, std::filesystem::file_size(folder / "CASE-R_HD03.tar"));
    const QString figures = window.resultSummary()->summaryText()->toPlainText();
    EXPECT_TRUE(figures.contains("3 files counted"));
    EXPECT_TRUE(figures.contains("2 collected"));
    EXPECT_TRUE(figures.contains("1 skipped by the keyword filter"));
    EXPECT_TRUE(figures.contains("0 failed"));
    EXPECT_TRUE(figures.contains("CASE-R_HD03.tar"));
    // The digests of what the run sealed.
    EXPECT_TRUE(figures.contains("SHA-256 CASE-R_HD03_Report.csv"));
    // How it ended heads the summary and is the status line, in green.
    EXPECT_EQ(window.resultSummary()->headline()->text(), QStringLiteral("Completed"));
    EXPECT_EQ(window.statusField()->text(), QStringLiteral("Completed"));
    // The colour is asked from endingColour(), so a change to the palette needs no change here.
    EXPECT_TRUE(window.statusField()->styleSheet().contains(endingColour(RunEndKind::completed)));
    EXPECT_EQ(messages.back(), QStringLiteral("Completed"));
    // The ending is a label of its own, and the text box starts with the totals. The copied
    // summary, in contrast, puts the ending in front.
    EXPECT_TRUE(figures.startsWith("3 files counted")) << figures.toStdString();

    // The click ends in the recording openUrl service, so no file manager is started.
    QTest::mouseClick(window.resultSummary()->openFolderButton(), Qt::LeftButton);
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.back(), QUrl::fromLocalFile(QString::fromStdString(folder.string())));
}

// One of two files fails to read. The run has to finish with the other one and say in each place
// that it was not a full success.
TEST_F(RunWindowTest, FailedFilesAreListedFromTheSummary) {
    const std::filesystem::path source = dir / "evidence";
    std::filesystem::create_directories(source);
    writeFile(source / "locked.txt", "secret");
    writeFile(source / "open.txt", "plain");
    // The file cannot be read, as one whose sectors have gone bad.
    platform::FaultInjection::set([](platform::FaultInjection::Kind kind, const std::string& path) {
        // Only reads of this one path fail; its name and size can still be had, and open.txt is
        // untouched. Unlike a change of permissions, this also works when the tests run as root.
        return kind == platform::FaultInjection::Kind::Read && path.ends_with("locked.txt");
    });
    makeLoop();
    fillForm("CASE-F", "HD04", source);
    runToEnd();
    // The fault is set for the whole process, not for this fixture, so it is taken away again
    // before other tests read files.
    platform::FaultInjection::clear();
    const RunResult& result = window.resultSummary()->result();
    EXPECT_EQ(result.failed, 1);
    EXPECT_EQ(result.collected, 1);
    EXPECT_TRUE(window.resultSummary()->summaryText()->toPlainText().contains("1 failed"));
    // Not called a success: amber, in the status line, the message and the summary's head.
    EXPECT_EQ(window.resultSummary()->headline()->text(),
              QStringLiteral("Completed with 1 failed file"));
    EXPECT_EQ(window.statusField()->text(), QStringLiteral("Completed with 1 failed file"));
    EXPECT_EQ(messages.back(), QStringLiteral("Completed with 1 failed file"));
    EXPECT_TRUE(window.statusField()->styleSheet().contains(
        endingColour(RunEndKind::completedWithFailures)));
    ASSERT_TRUE(window.resultSummary()->failedFilesButton()->isEnabled());
    QTest::mouseClick(window.resultSummary()->failedFilesButton(), Qt::LeftButton);
    QPlainTextEdit* list = nullptr;
    // The list opens some time after the click, so it is looked up again and again until it is
    // found. The assignment inside the condition keeps the pointer for the checks that follow.
    QTRY_VERIFY((list = window.findChild<QPlainTextEdit*>("failedFilesText")) != nullptr);
    EXPECT_EQ(list->toPlainText().toStdString(),
              (source / "locked.txt").string() + " -- Read Failed: Input/output error");
    // The list has a Close button, and Escape closes it as well.
    QPointer<QWidget> dialog = list->window();
    ASSERT_NE(dialog->findChild<QPushButton*>("Close"), nullptr);
    dialog->activateWindow();
    QTest::keyClick(list, Qt::Key_Escape);
    QTRY_VERIFY(dialog.isNull() || !dialog->isVisible());
}

// Walks through the three answers on one item. Start is pressed once for each, which makes three
// questions in all, and only the last one starts a run.
TEST_F(RunWindowTest, ASecondRunIntoTheSameItemAsksFirstAndAddToItAppends) {
    const std::filesystem::path source = dir / "evidence";
    std::filesystem::create_directories(source);
    writeFile(source / "a.txt", "alpha");
    writeFile(source / "b.txt", "beta");
    makeLoop();
    fillForm("CASE-Q", "HD05", source);
    runToEnd();
    EXPECT_TRUE(questions.empty()) << "an empty item folder asks nothing";

    // Cancelled: no run, nothing appended.
    repeatAnswer = RepeatRunAnswer::Cancel;
    QTest::mouseClick(window.button(ShellEvent::Start), Qt::LeftButton);
    // The question was asked during the click itself, so there is nothing to wait for.
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_FALSE(loop->runActive());
    EXPECT_TRUE(questions[0].contains("CASE-Q_HD05_Report.csv with 2 rows"));
    EXPECT_TRUE(questions[0].contains("CASE-Q_HD05.tar with 2 members"));
    EXPECT_TRUE(questions[0].contains("The last run into it ended."));

    // "New Item #": the next free item number in the field, no run.
    repeatAnswer = RepeatRunAnswer::NewItem;
    QTest::mouseClick(window.button(ShellEvent::Start), Qt::LeftButton);
    EXPECT_FALSE(loop->runActive());
    EXPECT_EQ(window.field(FormField::SourceId)->text(), QStringLiteral("HD05-2"));
    // Back to the item that holds the first run; otherwise the next run would go into the empty
    // HD05-2 and ask nothing.
    window.field(FormField::SourceId)->setText("HD05");

    repeatAnswer = RepeatRunAnswer::AddToIt;
    runToEnd();
    ASSERT_EQ(questions.size(), 3u);
    const std::filesystem::path tar = item("CASE-Q", "HD05") / "CASE-Q_HD05.tar";
    QProcess python;
    python.start("python3",
                 {"-c", "import sys,tarfile;print(len(tarfile.open(sys.argv[1]).getmembers()))",
                  QString::fromStdString(tar.string())});
    ASSERT_TRUE(python.waitForFinished(30000));
    // Two members from the first run and the same two files again: appending keeps both sets.
    EXPECT_EQ(QString(python.readAllStandardOutput()).trimmed(), QStringLiteral("4"));
}

// Changes the MD5 of "alpha" in a report, as a hand that edited it after the run would.
void changeTheAlphaRow(const std::filesystem::path& reportFile) {
    std::string report = readFile(reportFile);
    const auto at = report.find("2C1743A391305FBF367DF8E4F069F9F9");
    ASSERT_NE(at, std::string::npos) << report;
    report[at] = '3';
    writeFile(reportFile, report);
}

// Presses Verify in the summary and waits for the check's result.
QString verifyFromTheWindow(MainWindow& window) {
    ResultSummary* summary = window.resultSummary();
    QTest::mouseClick(summary->verifyButton(), Qt::LeftButton);
    EXPECT_TRUE(summary->verifyBar()->isVisible()) << "the check shows it is under way";
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return summary->verifyButton()->isEnabled(); }, kRunTimeoutMs));
    EXPECT_FALSE(summary->verifyBar()->isVisible());
    return summary->verifyStatus()->text();
}

// One item keeps one archive: the first run makes it a ZIP, and a later choice of TAR must neither
// start a second archive nor break the check of the item.
TEST_F(RunWindowTest, AFormatChangeBeforeARepeatRunKeepsTheItemsFormatAndVerifyPasses) {
    const std::filesystem::path source = dir / "evidence";
    std::filesystem::create_directories(source);
    writeFile(source / "a.txt", "alpha");
    writeFile(source / "b.txt", "beta");
    // The first run writes ZIP (the silent read at start takes the saved format).
    settings.setEntry("-tarEnabled-", false);
    // The two entries are set as a pair, so that exactly one format is on.
    settings.setEntry("-zipEnabled-", true);
    makeLoop();
    fillForm("CASE-V", "HD06", source);
    EXPECT_EQ(window.archiveFormatShown(), QStringLiteral("(ZIP)"));
    runToEnd();
    EXPECT_EQ(verifyFromTheWindow(window),
              QStringLiteral("Verified: everything checked agrees with the report"));

    // TAR chosen before the repeat run: the question says the run keeps ZIP.
    settings.setEntry("-tarEnabled-", true);
    settings.setEntry("-zipEnabled-", false);
    // The format is read when a loop starts, so the new choice takes a new loop. The old one is
    // destroyed first, as makeLoop() would otherwise build the second beside it on the same
    // window.
    loop.reset();
    makeLoop();
    EXPECT_EQ(window.archiveFormatShown(), QStringLiteral("(TAR)"));
    // A third file, so the repeat run has something new. The archive held 2 members from the first
    // run, the count the question has to name.
    writeFile(source / "c.txt", "gamma");
    runToEnd();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].contains("\"Add to it as ZIP\" does this:"))
        << questions[0].toStdString();
    EXPECT_TRUE(questions[0].contains("appended to CASE-V_HD06.zip; its 2 earlier members stay"));
    const std::filesystem::path folder = item("CASE-V", "HD06");
    // Had the run followed the form, a TAR would now lie beside the ZIP.
    EXPECT_FALSE(std::filesystem::exists(folder / "CASE-V_HD06.tar"));
    EXPECT_EQ(verifyFromTheWindow(window),
              QStringLiteral("Verified: everything checked agrees with the report"));

    // A report changed after the run: Verify names the problem.
    changeTheAlphaRow(folder / "CASE-V_HD06_Report.csv");
    // The archive still holds the file with its true digest, so the changed report row no longer
    // agrees with it.
    const QString tampered = verifyFromTheWindow(window);
    EXPECT_TRUE(tampered.startsWith("Verify found")) << tampered.toStdString();
    EXPECT_TRUE(window.resultSummary()->summaryText()->toPlainText().contains("Verify found"));
}

// Covers the three ways the result leaves the window: the copied text, a selection made with the
// mouse, and the report handed to another program.
TEST_F(RunWindowTest, TheSummaryIsSelectableAndCopiesWithTheCaseFolderAndDigests) {
    const std::filesystem::path source = dir / "evidence";
    std::filesystem::create_directories(source);
    writeFile(source / "a.txt", "alpha");
    makeLoop();
    fillForm("CASE-C", "HD07", source);
    // The seal a run leaves beside its outputs, in sha256sum's form; where the run writes
    // none, one written by hand stands for it.
    const std::filesystem::path folder = item("CASE-C", "HD07");
    const std::filesystem::path sealFile = folder / "CASE-C_HD07_Seal.sha256";
    runToEnd();
    if (!std::filesystem::exists(sealFile)) {
        writeFile(sealFile, std::string(64, 'a') + "  CASE-C_HD07_Report.csv\n" +
                                std::string(64, 'b') + "  CASE-C_HD07.tar\n");
    }
    // The second run into the item is let through by the default answer. The seal is read only
    // after it, so the lines compared are those that belong to the summary on show.
    runToEnd();
    QStringList sealLines;
    for (const QString& line : QString::fromStdString(readFile(sealFile)).split('\n')) {
        // A line is 64 digits of digest, two separating characters and the name, so the name
        // starts at position 66. The empty piece behind the last line break is shorter than that
        // and falls out.
        if (line.size() > 66) {
            sealLines << "SHA-256 " + line.mid(66) + ": " + line.left(64);
        }
    }
    // At least the report and the archive are expected; with no lines the loop further down would
    // check nothing.
    ASSERT_GE(sealLines.size(), 2);
    ResultSummary* summary = window.resultSummary();
    // Emptied first, so that text left by something else cannot pass for the copy.
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(summary->copyButton(), Qt::LeftButton);
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_EQ(copied, summary->text());
    const QString absolute =
        QString::fromStdString(std::filesystem::absolute(folder).lexically_normal().string());
    // How it ended, then the totals, first.
    EXPECT_TRUE(copied.startsWith("Completed\n1 files counted, 1 collected"))
        << copied.toStdString();
    EXPECT_TRUE(copied.contains("Case folder: " + absolute)) << copied.toStdString();
    // Each output's digest once, by its SHA-256.
    for (const QString& line : sealLines) {
        // Exactly once: missing would leave an output without its digest, and twice would mean
        // that the digest is listed in two places.
        EXPECT_EQ(copied.count(line), 1) << line.toStdString() << "\n" << copied.toStdString();
    }
    EXPECT_FALSE(copied.contains("MD5")) << copied.toStdString();
    // A drag over the summary selects its text; the window stays where it is.
    const QPoint before = window.pos();
    // The text area's viewport, not the text area itself, receives the mouse in Qt's scrolling
    // widgets, so the presses are sent there.
    QWidget* text = summary->summaryText()->viewport();
    QTest::mousePress(text, Qt::LeftButton, {}, QPoint(4, 6));
    QTest::mouseMove(text, QPoint(200, 40));
    QTest::mouseRelease(text, Qt::LeftButton, {}, QPoint(200, 40));
    EXPECT_TRUE(summary->summaryText()->textCursor().hasSelection());
    EXPECT_EQ(window.pos(), before);

    // Open Report hands over a read-only copy in Temp, never the sealed report.
    QTest::mouseClick(summary->openReportButton(), Qt::LeftButton);
    ASSERT_FALSE(opened.empty());
    const std::filesystem::path copy = opened.back().toLocalFile().toStdString();
    // equivalent() compares the folders themselves, so a different spelling of the same path does
    // no harm.
    EXPECT_TRUE(std::filesystem::equivalent(copy.parent_path(), workspace.temp));
    EXPECT_TRUE(copy.filename().string().starts_with("CASE-C_HD07_Report_view_"));
    EXPECT_EQ(copy.extension(), ".csv");
    EXPECT_EQ(readFile(copy), readFile(folder / "CASE-C_HD07_Report.csv"));
    const auto perms = std::filesystem::status(copy).permissions();
    // The permission bit is looked at directly. Trying to write would prove nothing when the tests
    // run as root, whom the bit does not stop.
    EXPECT_EQ(perms & std::filesystem::perms::owner_write, std::filesystem::perms::none);
}

// The 600 MiB file is there to be caught half-read. One stop is then followed through each place
// that reports it, up to the question before the next run into the item.
TEST_F(RunWindowTest, AStoppedRunIsCalledStoppedInTheMessageSummaryLogAndNextQuestion) {
    const std::filesystem::path source = dir / "evidence";
    std::filesystem::create_directories(source);
    writeFile(source / "a.txt", "alpha");
    writeLargeFile(source / "HUGE02.bin", 600ull << 20);
    makeLoop();
    fillForm("CASE-T", "HD08", source);
    QTest::mouseClick(window.button(ShellEvent::Start), Qt::LeftButton);
    ASSERT_TRUE(loop->runActive());
    // Waits until the current file has some of its bytes read; only then is there something for
    // Stop to ask about.
    QTRY_VERIFY_WITH_TIMEOUT(!loop->runActive() || loop->progress()->currentFileBytes() > 0,
                             kRunTimeoutMs);
    // A file part-read: Stop asks first, and "keep running" keeps it running.
    stopAnswer = false;
    QTest::mouseClick(window.button(ShellEvent::Stop), Qt::LeftButton);
    const QString dropped = QString::fromStdString((source / "HUGE02.bin").string());
    // Guards the index below. That the question really came is demanded further down, once the run
    // has ended.
    if (!stopQuestions.empty()) {
        EXPECT_TRUE(stopQuestions[0].startsWith(dropped + " has been read to "))
            << stopQuestions[0].toStdString();
        EXPECT_TRUE(loop->runActive());
        // A declined stop leaves the button on, so it can be pressed again.
        EXPECT_TRUE(window.button(ShellEvent::Stop)->isEnabled());
    }
    stopAnswer = true;
    // Now the question is answered with yes, and the run ends without the large file.
    QTest::mouseClick(window.button(ShellEvent::Stop), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(completions, 1, kRunTimeoutMs);
    EXPECT_FALSE(stopQuestions.empty()) << "the first press came with the file part-read";
    ASSERT_EQ(messages.size(), 1u);
    // The ending stands alone on the first line, and the file that was left out follows below it.
    EXPECT_TRUE(messages[0].startsWith("Stopped by the examiner\n")) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(dropped)) << messages[0].toStdString();
    EXPECT_EQ(window.statusField()->text(), QStringLiteral("Stopped by the examiner"));
    EXPECT_EQ(window.resultSummary()->headline()->text(),
              QStringLiteral("Stopped by the examiner"));
    EXPECT_TRUE(window.resultSummary()->summaryText()->toPlainText().contains(
        dropped + " was left out unfinished"));
    // The log is read from disk, so what is still held in memory has to be written out first.
    log.flush();
    const std::string entries = readFile(log.path());
    EXPECT_NE(entries.find("Run stopped on request"), std::string::npos);
    EXPECT_NE(
        entries.find("Left out by the stop, unfinished when it came: " + dropped.toStdString()),
        std::string::npos);

    // With Cancel the press only asks, so the item stays as the stopped run left it.
    repeatAnswer = RepeatRunAnswer::Cancel;
    QTest::mouseClick(window.button(ShellEvent::Start), Qt::LeftButton);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].contains("The last run into it was stopped"))
        << questions[0].toStdString();
    EXPECT_TRUE(questions[0].contains(dropped + " was being collected and was left out"));
}

// Quit is posted twice: with no run, and in the middle of one. The first time the question is only
// recorded and the program stays open; the second time it is answered by ending the program.
TEST_F(RunWindowTest, ExitDuringARunSaysWhatStaysAndIsLoggedAsInterrupted) {
    const std::filesystem::path source = dir / "evidence";
    std::filesystem::create_directories(source);
    writeFile(source / "a.txt", "alpha");
    writeLargeFile(source / "HUGE03.bin", 600ull << 20);
    makeLoop();
    // With no run under way the question is the plain one.
    loop->post(ShellEvent::Quit);
    ASSERT_EQ(closeTexts.size(), 1u);
    EXPECT_EQ(closeTexts[0], QStringLiteral("Are you sure you want to exit?"));

    fillForm("CASE-X", "HD09", source);
    QTest::mouseClick(window.button(ShellEvent::Start), Qt::LeftButton);
    ASSERT_TRUE(loop->runActive());
    // From here on the question ends the program from inside its own callback, while the run is
    // still active.
    exitOnQuestion = true;
    loop->post(ShellEvent::Quit);
    ASSERT_EQ(closeTexts.size(), 2u);
    EXPECT_TRUE(closeTexts[1].startsWith("A collection is running into "));
    EXPECT_TRUE(closeTexts[1].contains("Exiting stops it where it is"));
    EXPECT_TRUE(closeTexts[1].endsWith("Are you sure you want to exit?"));
    // No waiting here: when post() returns, the run has already been brought to its end.
    EXPECT_FALSE(loop->runActive());
    log.flush();
    const std::string entries = readFile(log.path());
    EXPECT_NE(entries.find("Run interrupted: the program was closed during the run into"),
              std::string::npos);
    // Both entries are expected: the run logs that it was stopped, and the closing program logs
    // why.
    EXPECT_NE(entries.find("Run stopped on request"), std::string::npos);
    // A run cut off by the exit shows no completion message.
    EXPECT_EQ(completions, 0);
}

// What Return does depends on where the focus is: it moves on from a field in the middle, presses
// a focused button, and starts the run from the last field. The count of completions shows after
// each step whether something was started.
TEST_F(RunWindowTest, EnterStartsAndAFailedStartTakesTheLastSummaryAway) {
    const std::filesystem::path source = dir / "evidence";
    std::filesystem::create_directories(source);
    writeFile(source / "a.txt", "alpha");
    makeLoop();
    EXPECT_EQ(window.archiveFormatShown(), QStringLiteral("(TAR)"));
    fillForm("CASE-E", "HD10", source);
    // Return in a field that is not the form's last moves on and starts nothing.
    window.field(FormField::SourceId)->setFocus();
    QTest::keyClick(window.field(FormField::SourceId), Qt::Key_Return);
    EXPECT_FALSE(loop->runActive());
    EXPECT_EQ(completions, 0);
    // Return with Archive Format focused presses Archive Format, not Start.
    window.button(ShellEvent::ArchiveFormat)->setFocus();
    QTest::keyClick(window.button(ShellEvent::ArchiveFormat), Qt::Key_Return);
    EXPECT_EQ(archiveDialogs, 1);
    EXPECT_FALSE(loop->runActive());
    EXPECT_EQ(completions, 0);
    EXPECT_FALSE(std::filesystem::exists(item("CASE-E", "HD10")))
        << "reading the form makes no folder";
    // Return in the form's last field presses Start.
    window.field(FormField::KeywordFile)->setFocus();
    QTest::keyClick(window.field(FormField::KeywordFile), Qt::Key_Return);
    // The count is still 1 after the earlier key presses, so this is the first run that took
    // place.
    QTRY_COMPARE_WITH_TIMEOUT(completions, 1, kRunTimeoutMs);
    EXPECT_TRUE(window.resultSummary()->isVisible());
    // Two characters are below the minimum of 4, so the next start is refused at the Case field.
    window.field(FormField::CaseId)->setText("AB");
    window.button(ShellEvent::Start)->setFocus();
    // Key_Enter is the key on the number pad, Key_Return the main one; the steps above used the
    // latter.
    QTest::keyClick(window.button(ShellEvent::Start), Qt::Key_Enter);
    EXPECT_FALSE(loop->runActive());
    EXPECT_TRUE(window.fieldMarked(FormField::CaseId));
    // Left in place, the summary of the run before could be taken for the result of this start.
    EXPECT_FALSE(window.resultSummary()->isVisible());
}

// Python writes the archives, so the reader is measured against files its own project did not
// make. The same files are then cut short, to show that a torn archive is noticed and its whole
// members still counted.
TEST_F(RunWindowTest, ArchiveContentsAgreeWithPythonForTarZipAndTornFiles) {
    const std::filesystem::path zip = dir / "x.zip";
    const std::filesystem::path tar = dir / "x.tar";
    QProcess python;
    python.start(
        "python3",
        {"-c",
         "import sys,tarfile,zipfile,io\n"
         "with zipfile.ZipFile(sys.argv[1],'w') as z:\n"
         "  [z.writestr('m%d'%i, 'x'*i*100) for i in range(5)]\n"
         "with tarfile.open(sys.argv[2],'w',format=tarfile.PAX_FORMAT) as t:\n"
         "  for i in range(3):\n"
         "    d=b'y'*(i*700); inf=tarfile.TarInfo('\\u00e9t\\u00e9/%d'%i); inf.size=len(d)\n"
         "    t.addfile(inf, io.BytesIO(d))\n",
         QString::fromStdString(zip.string()), QString::fromStdString(tar.string())});
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();

    // The flag tells the reader which format to expect: true for ZIP, false for TAR.
    auto z = readArchiveContents(QString::fromStdString(zip.string()), true);
    ASSERT_TRUE(z);
    EXPECT_EQ(z->members, 5);
    EXPECT_TRUE(z->complete);
    auto t = readArchiveContents(QString::fromStdString(tar.string()), false);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->members, 3);
    EXPECT_TRUE(t->complete);

    // Cut inside the directory / inside the last member: torn, whole members still counted.
    std::filesystem::resize_file(zip, std::filesystem::file_size(zip) - 30);
    z = readArchiveContents(QString::fromStdString(zip.string()), true);
    EXPECT_FALSE(z->complete);
    EXPECT_EQ(z->members, 5);
    // Members of 0 and 700 bytes, each behind a pax header for its name: 3 and 5 blocks.
    std::filesystem::resize_file(tar, 512 * 9);
    t = readArchiveContents(QString::fromStdString(tar.string()), false);
    EXPECT_FALSE(t->complete);
    EXPECT_EQ(t->members, 2);

    // The first record has a line break inside its quotes and still counts as one row. The last
    // record has no line break behind it: it is counted, but the report is reported as incomplete.
    writeFile(dir / "r.csv", "h1,h2\n\"a\nb\",1\nc,2");
    const auto report = readReportContents(QString::fromStdString((dir / "r.csv").string()));
    EXPECT_EQ(report->rows, 2);
    EXPECT_FALSE(report->complete);
}

// Each row is wrong in one field only, so the mark has one place to go. The loop sets all the
// fields anew each time, which clears what the row before left behind.
TEST_F(RunWindowTest, RefusedFieldsAreMarkedUntilChanged) {
    writeFile(dir / "empty.txt", "");
    struct Case {
        const char* caseId;
        std::string source;
        bool keywords;
        std::string keywordFile;
        FormField marked;
        const char* message;
    };
    // The test's temporary folder, which exists and so passes as a source.
    const std::string good = dir.path().string();
    const Case cases[] = {
        {"AB", good, false, "", FormField::CaseId, "at least 4 characters"},
        {"CASE-M", (dir / "missing").string(), false, "", FormField::TargetFolder,
         "Please Enter Valid Source Folder"},
        {"CASE-M", good, true, (dir / "nokeys.txt").string(), FormField::KeywordFile,
         "Please select valid keyword file"},
    };
    makeLoop();
    for (const Case& c : cases) {
        window.field(FormField::CaseId)->setText(c.caseId);
        window.field(FormField::TargetFolder)->setText(QString::fromStdString(c.source));
        window.checkBox(FormSwitch::KeywordFiltering)->setChecked(c.keywords);
        window.field(FormField::KeywordFile)->setText(QString::fromStdString(c.keywordFile));
        // Taken before the press of Start, because the refusal puts its message into the tooltip.
        const QString ownTooltip = window.field(c.marked)->toolTip();
        QTest::mouseClick(window.button(ShellEvent::Start), Qt::LeftButton);
        EXPECT_FALSE(loop->runActive());
        QLineEdit* edit = window.field(c.marked);
        EXPECT_TRUE(window.fieldMarked(c.marked)) << c.message;
        EXPECT_TRUE(edit->toolTip().contains(c.message)) << edit->toolTip().toStdString();
        // The message shows under the field as well.
        EXPECT_TRUE(window.fieldMessage(c.marked)->isVisibleTo(&window));
        EXPECT_TRUE(window.fieldMessage(c.marked)->text().contains(c.message));
        EXPECT_FALSE(edit->styleSheet().isEmpty());
        // Any change to the field takes the mark away and gives back its own tooltip.
        QTest::keyClick(edit, Qt::Key_End);
        // The change alone takes the mark away; the value need not be valid. "AB" becomes "ABx",
        // still too short, and the mark goes all the same. The next press of Start is what checks
        // again.
        QTest::keyClicks(edit, "x");
        EXPECT_FALSE(window.fieldMarked(c.marked));
        EXPECT_EQ(edit->toolTip(), ownTooltip);
        EXPECT_FALSE(window.fieldMessage(c.marked)->isVisibleTo(&window));
        EXPECT_TRUE(edit->styleSheet().isEmpty());
        // A refused start makes no folder.
        EXPECT_FALSE(
            std::filesystem::exists(std::filesystem::path(workspace.extractions) / "CASE-M"))
            << c.message;
    }
}

// Three things are asked for while nothing can open them. Each has to end in a message that gives
// the user the path, and the log has to describe the failure without showing where the sources
// were built.
TEST_F(RunWindowTest, NothingToOpenTheLogsHelpOrGuideShowsThePathAndTheReason) {
    openerWorks = false;
    makeLoop();
    loop->post(ShellEvent::Logs);
    loop->post(ShellEvent::Help);
    loop->post(ShellEvent::UserManual);
    // One failure for each event, in the order they were posted; the checks below go by index.
    ASSERT_EQ(failures.size(), 3u);
    const QString logs =
        QString::fromStdString(std::filesystem::canonical(workspace.logs).string());
    EXPECT_EQ(failures[0], "the log folder|" + logs + "|No application could open the folder.");
    EXPECT_TRUE(failures[1].startsWith("the help page|" + QStringLiteral(TAVRIN_HELP_URL) +
                                       "|The web browser"));
    EXPECT_TRUE(failures[2].startsWith("the user manual|"));
    log.flush();
    const std::string entries = readFile(log.path());
    // The log names the folder's opener plainly and the source relative to the project.
    const auto linuxEntry = entries.find("Could not open Linux Log Path: ");
    ASSERT_NE(linuxEntry, std::string::npos);
    // Only the part about the log folder, up to where the help entry starts, because the help
    // entry may well speak of a web browser. If the help entry were not found, the length would be
    // huge and substr() would stop at the end of the text.
    const std::string afterLogs =
        entries.substr(linuxEntry, entries.find("Could not load help") - linuxEntry);
    EXPECT_EQ(afterLogs.find("web browser"), std::string::npos) << afterLogs;
    EXPECT_NE(afterLogs.find("no application could open the folder"), std::string::npos);
    // Source locations may appear in the log, but only from the project's root on, as in
    // src/gui/main_loop.cpp.
    EXPECT_EQ(entries.find(TAVRIN_SOURCE_DIR), std::string::npos) << entries;
    EXPECT_NE(entries.find("src/gui/main_loop.cpp"), std::string::npos);
}

// The visible controls of the window that do not lie whole inside its visible area: inside the
// window, and for the form's controls inside the part of the form that is shown.
QStringList controlsOutOfSight(MainWindow& window) {
    QApplication::processEvents();
    QStringList outside;
    // The part of the form on show, in the window's coordinates, so it can be compared with the
    // controls below.
    const QRect shownForm(window.formArea()->viewport()->mapTo(&window, QPoint(0, 0)),
                          window.formArea()->viewport()->size());
    for (QWidget* control : window.findChildren<QWidget*>()) {
        const bool isControl = qobject_cast<QAbstractButton*>(control) != nullptr ||
                               qobject_cast<QLineEdit*>(control) != nullptr ||
                               qobject_cast<QProgressBar*>(control) != nullptr ||
                               qobject_cast<QPlainTextEdit*>(control) != nullptr ||
                               control == window.statusField();
        // Labels and frames may be cut off; only what the user operates or reads from counts.
        // Controls that are hidden on purpose are passed over.
        if (!isControl || !control->isVisibleTo(&window)) {
            continue;
        }
        const QRect rect(control->mapTo(&window, QPoint(0, 0)), control->size());
        const bool inForm = window.formArea()->widget()->isAncestorOf(control);
        // A control of the form can lie inside the window and still be scrolled out of view, so it
        // has to pass both tests.
        if (!window.rect().contains(rect) || (inForm && !shownForm.contains(rect))) {
            outside << QStringLiteral("%1 at %2,%3 %4x%5")
                           .arg(control->objectName().isEmpty() ? control->metaObject()->className()
                                                                : control->objectName())
                           .arg(rect.x())
                           .arg(rect.y())
                           .arg(rect.width())
                           .arg(rect.height());
        }
    }
    return outside;
}

// A screen's room for the window: its size in logical pixels less a title bar; whether the form
// shows compact there, and the console's lines at least.
struct Screen {
    const char* name;
    QSize room;
    bool sideBySide;
    bool compact;
    int consoleLines;
};

// Goes through the same sizes twice, because the summary that a run adds takes room from the form
// and the console. At each size all controls must show, with nothing left to scroll.
TEST_F(RunWindowTest, EveryControlIsOnScreenWithoutScrollingOnFirstStartAndAfterARun) {
    const std::filesystem::path source = dir / "evidence";
    std::filesystem::create_directories(source);
    writeFile(source / "a.txt", "alpha");
    makeLoop();
    // Logical pixels: 1920x1080 at scale 1.5 is 1280x720, at scale 2 960x540; 1366x768 at
    // scale 1.5 is 911x512.
    const Screen screens[] = {{"1366x768", {1366, 768 - 30}, true, false, 8},
                              {"1920x1080", {1920, 1080 - 30}, true, false, 8},
                              {"1920x1080 at scale 1.5", {1280, 720 - 30}, true, false, 8},
                              {"1920x1080 at scale 2", {960, 540 - 30}, true, true, 4},
                              {"1366x768 at scale 1.5", {911, 512 - 30}, true, true, 4}};
    // For one size after another, resizes the window and measures it. controlsOutOfSight() comes
    // first, as it processes the resize; the figures read after it belong to the new size.
    const auto check = [&](const char* when) {
        for (const Screen& screen : screens) {
            window.resize(screen.room);
            // Compared as text with an empty string, so a failure prints which controls are cut
            // off and where.
            EXPECT_EQ(controlsOutOfSight(window).join("; ").toStdString(), "")
                << screen.name << ", " << when << " pair needs "
                << window.columnPair()->sideBySideWidth() << " has "
                << window.formArea()->viewport()->width() << " form hint "
                << window.formArea()->widget()->minimumSizeHint().height() << " window "
                << window.minimumSizeHint().height();
            // A scroll bar with a maximum of 0 has no way to go: the whole form fits its area.
            EXPECT_EQ(window.formArea()->verticalScrollBar()->maximum(), 0)
                << screen.name << ", " << when;
            EXPECT_EQ(window.formArea()->horizontalScrollBar()->maximum(), 0)
                << screen.name << ", " << when;
            EXPECT_EQ(window.columnPair()->sideBySide(), screen.sideBySide) << screen.name;
            // The window is no wider than the screen.
            EXPECT_EQ(window.width(), screen.room.width()) << screen.name << ", " << when;
            // The compact form gives up the logo and the banners, never a control.
            EXPECT_EQ(window.logo()->isVisibleTo(&window), !screen.compact) << screen.name;
            // Whole lines only, as the division drops the rest: 135 pixels at 16 a line are 8
            // lines.
            const int lines = window.console()->viewport()->height() /
                              window.console()->fontMetrics().lineSpacing();
            EXPECT_GE(lines, screen.consoleLines) << screen.name << ", " << when;
        }
    };
    check("first start");
    fillForm("CASE-L", "HD01", source);
    runToEnd();
    ASSERT_TRUE(window.resultSummary()->isVisible());
    check("after a run");

    // Extra height goes to the form first: at 1920x1080 the logo has its whole size.
    window.resize(1920, 1050);
    QApplication::processEvents();
    EXPECT_EQ(window.logo()->height(), window.logo()->sizeHint().height());
    // On a narrow screen (narrower than the summary's buttons let the window be) the columns
    // go one under the other; the buttons stay in sight and only the form scrolls, up and down.
    window.hideResultSummary();
    QApplication::processEvents();
    window.resize(640, 480 - 30);
    QApplication::processEvents();
    // At 640 pixels the two columns no longer fit side by side. One under the other they must
    // still fit the width, so the horizontal bar stays at 0.
    EXPECT_FALSE(window.columnPair()->sideBySide());
    EXPECT_EQ(window.formArea()->horizontalScrollBar()->maximum(), 0);
    for (const ShellEvent event : {ShellEvent::Start, ShellEvent::Stop, ShellEvent::Logs,
                                   ShellEvent::UserManual, ShellEvent::Quit}) {
        QPushButton* button = window.button(event);
        const QRect rect(button->mapTo(&window, QPoint(0, 0)), button->size());
        EXPECT_TRUE(window.rect().contains(rect)) << eventText(event).toStdString();
    }
}

// Starts this same test program again with a scale factor in its environment and takes its exit
// code as the result. gtest returns a code other than 0 when a test fails.
TEST_F(RunWindowTest, AtScaleOneAndAHalfTheFormFitsAsWell) {
    // The scale factor is read when the application starts: the layout test runs again in a
    // process of its own at 1.5.
    if (qEnvironmentVariableIsSet("TAVRIN_SCALED_RUN")) {
        GTEST_SKIP() << "already scaled";
    }
    QProcess scaled;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_SCALE_FACTOR", "1.5");
    // Marks the child process, so that this test skips itself there and does not start another
    // one.
    env.insert("TAVRIN_SCALED_RUN", "1");
    scaled.setProcessEnvironment(env);
    // The filter picks the layout test by the start of its name, so the two have to be renamed
    // together.
    scaled.start(QCoreApplication::applicationFilePath(),
                 {"--gtest_filter=RunWindowTest.EveryControlIsOnScreen*"});
    ASSERT_TRUE(scaled.waitForFinished(kRunTimeoutMs));
    EXPECT_EQ(scaled.exitCode(), 0) << scaled.readAllStandardOutput().toStdString();
}

// Thirty files of 400 KiB are nearly 12 MiB, about three times what the small filesystem holds.
// The run cannot finish its outputs, and no place that tells the result may call it completed.
TEST_F(RunWindowTest, AFullOutputDiskEndsFailedAndNeverCompleted) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a small filesystem needs root; the test runs as root in CI";
    }
    const std::filesystem::path source = dir / "evidence";
    std::filesystem::create_directories(source);
    std::string content(400 * 1024, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) {
        content[i] = char((i * 2654435761u) >> 13);  // hardly compressible
    }
    for (int i = 0; i < 30; ++i) {
        // A different first byte gives each file its own content, and with it its own digest.
        content[0] = char(i);
        writeFile(source / ("evidence" + std::to_string(i) + ".bin"), content);
    }
    // The Extractions folder on a 4 MB filesystem: the outputs fill it.
    const std::string extractions = workspace.extractions;
    // Mounted before the loop starts, so that everything the run writes to Extractions lands on
    // the small filesystem.
    ASSERT_EQ(
        test::runCommand({"mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", extractions}).status,
        0);
    // Unmounts when the test's body is left, also after a failed ASSERT. That is before the
    // fixture is destroyed, so the mount is released before the temporary folder is cleared away.
    struct Unmount {
        std::string at;
        ~Unmount() { test::runCommand({"umount", at}); }
    } unmount{extractions};
    makeLoop();
    fillForm("DISK-0001", "A", source);
    runToEnd();
    const RunResult& result = window.resultSummary()->result();
    EXPECT_EQ(result.ending.kind, RunEndKind::failed);
    // The status line, the last message and the summary's headline have to tell the same ending,
    // with the system's own reason in it.
    for (const QString& said : {window.statusField()->text(), messages.back(),
                                window.resultSummary()->headline()->text()}) {
        EXPECT_TRUE(said.startsWith("Failed: ")) << said.toStdString();
        EXPECT_TRUE(said.contains("No space left on device")) << said.toStdString();
        EXPECT_FALSE(said.contains("Completed")) << said.toStdString();
    }
    EXPECT_TRUE(window.statusField()->styleSheet().contains(endingColour(RunEndKind::failed)));
    EXPECT_FALSE(window.resultSummary()->text().contains("Completed"));
}

// A file manager may hand over a folder as a URL, as the text of a URL or as a bare path. Each
// form has to arrive in the field as the same local path, with no file: prefix and no line break
// at the end.
TEST_F(RunWindowTest, ADroppedFolderReplacesTheSourceFieldWithItsLocalPath) {
    const std::filesystem::path folder = dir / "dropped folder";
    std::filesystem::create_directories(folder);
    const QString local = QString::fromStdString(folder.string());
    makeLoop();
    QLineEdit* source = window.field(FormField::TargetFolder);
    struct Case {
        const char* name;
        std::function<void(QMimeData&)> fill;
    } cases[] = {
        {"URL", [&](QMimeData& data) { data.setUrls({QUrl::fromLocalFile(local)}); }},
        {"file URL as text",
         [&](QMimeData& data) { data.setText(QUrl::fromLocalFile(local).toString() + "\r\n"); }},
        {"path as text", [&](QMimeData& data) { data.setText(local); }},
    };
    for (const Case& c : cases) {
        source->setText("/earlier/text");
        // A line edit by itself inserts dropped text at a position in the text. With old text and
        // the cursor in the middle of it, such an insertion would show as a mixture of both.
        source->setCursorPosition(3);
        QMimeData data;
        c.fill(data);
        EXPECT_EQ(droppedPath(data), local) << c.name;
        const QPoint at = source->rect().center();
        // The events are made by hand and sent directly to the field, so no real drag is needed.
        // sendEvent() returns once the event has been handled, and data lives until both have
        // been.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(source, &enter);
        EXPECT_TRUE(enter.isAccepted()) << c.name;
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(source, &drop);
        EXPECT_EQ(source->text(), local) << c.name;
    }
    // A URL that is not a local file fills nothing.
    QMimeData remote;
    remote.setUrls({QUrl("https://example.org/x")});
    EXPECT_TRUE(droppedPath(remote).isEmpty());
}

// Two items of one case, the first with a changed report. Checking it while the form still names
// the second shows that the chosen target counts and not the form.
TEST_F(RunWindowTest, VerifyItemChecksAnEarlierItemAndListsEachProblem) {
    const std::filesystem::path source = dir / "evidence";
    std::filesystem::create_directories(source);
    writeFile(source / "a.txt", "alpha");
    writeFile(source / "b.txt", "beta");
    makeLoop();
    fillForm("CASE-W", "HD01", source);
    runToEnd();
    fillForm("CASE-W", "HD02", source);
    runToEnd();
    // The earlier item's report is changed after its run.
    const std::filesystem::path folder = item("CASE-W", "HD01");
    changeTheAlphaRow(folder / "CASE-W_HD01_Report.csv");

    // Case, item, work folder and source, in this order. The empty source leaves the files' origin
    // out of this check.
    verifyChoice = VerifyTarget{"CASE-W", "HD01", QString::fromStdString(dir.path().string()), {}};
    QTest::mouseClick(window.button(ShellEvent::VerifyItem), Qt::LeftButton);
    // The form's case, item and source are offered first.
    EXPECT_EQ(suggestedTarget.caseId, QStringLiteral("CASE-W"));
    EXPECT_EQ(suggestedTarget.itemId, QStringLiteral("HD02"));
    ASSERT_NE(loop->verifyPane(), nullptr);
    EXPECT_TRUE(loop->verifyPane()->isVisible());
    // Unlike a run, a check shows no completion message, so its end is taken from the loop's own
    // state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !loop->verifyRunning(); }, kRunTimeoutMs));
    QApplication::processEvents();
    const QString text = loop->verifyPane()->text();
    EXPECT_TRUE(loop->verifyPane()->verdict()->text().startsWith("Verify found"))
        << text.toStdString();
    EXPECT_TRUE(text.startsWith("Verify CASE-W HD01\nVerify found")) << text.toStdString();
    EXPECT_TRUE(text.contains("The record holds 2 files.")) << text.toStdString();
    // Each problem with its kind and the file it names.
    const QStringList lines = text.split('\n');
    // Problems are listed as lines that start with "- "; one of them has to name the changed
    // report.
    const auto problem = std::find_if(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith("- ") && line.contains("CASE-W_HD01_Report.csv");
    });
    EXPECT_NE(problem, lines.end()) << text.toStdString();
    // Copy puts the whole result on the clipboard.
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(loop->verifyPane()->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);

    // The later item, with its source read again, agrees.
    verifyChoice = VerifyTarget{"CASE-W", "HD02", QString::fromStdString(dir.path().string()),
                                QString::fromStdString(source.string())};
    // The same pane is used for the second check, so the texts read below must no longer be those
    // of the first.
    QTest::mouseClick(window.button(ShellEvent::VerifyItem), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !loop->verifyRunning(); }, kRunTimeoutMs));
    QApplication::processEvents();
    EXPECT_EQ(loop->verifyPane()->verdict()->text(),
              QStringLiteral("Verified: everything checked agrees with the report"))
        << loop->verifyPane()->text().toStdString();
    EXPECT_TRUE(loop->verifyPane()->text().contains(
        "source " + QString::fromStdString(source.string()) + ": 2 files read again"))
        << loop->verifyPane()->text().toStdString();
}

// Needs only the folder tree, with no loop and no run. The chooser reads cases and items from the
// folders and takes the names it is given as the first selection.
TEST(VerifyChooserTest, OffersWhatTavDataHoldsAndTheSourceOnlyWhenReachable) {
    TempDir dir;
    const std::filesystem::path extractions = dir / "TavData" / "Extractions";
    for (const char* folder : {"CASE-A/I1", "CASE-A/I2", "CASE-B/X"}) {
        std::filesystem::create_directories(extractions / folder);
    }
    const QString work = QString::fromStdString(dir.path().string());
    VerifyChooser chooser(work, "CASE-A", "I2", QString::fromStdString((dir / "gone").string()));
    chooser.show();
    // Three item folders, but only two cases: CASE-A has two of them.
    EXPECT_EQ(chooser.caseBox()->count(), 2);
    EXPECT_EQ(chooser.caseBox()->currentText(), QStringLiteral("CASE-A"));
    EXPECT_EQ(chooser.itemBox()->currentText(), QStringLiteral("I2"));
    EXPECT_EQ(chooser.sourceBox()->text(), QStringLiteral("also re-read the source"));
    EXPECT_FALSE(chooser.sourceBox()->isEnabled()) << "a source that cannot be reached";
    // Any folder that exists will do. The box has to come on as soon as the path is changed.
    chooser.sourceField()->setText(work);
    ASSERT_TRUE(chooser.sourceBox()->isEnabled());
    chooser.sourceBox()->setChecked(true);
    EXPECT_EQ(chooser.target().source, work);
    // A new case brings its own items; I2 belongs to CASE-A, so the selection moves to X.
    chooser.caseBox()->setCurrentText("CASE-B");
    EXPECT_EQ(chooser.itemBox()->currentText(), QStringLiteral("X"));
    // An item folder chosen by hand; a folder that is not one says so.
    QString picked = QString::fromStdString((extractions / "CASE-A" / "I1").string());
    // Holds picked by reference, so giving the variable another value changes what the next press
    // of the button returns.
    chooser.setFolderBrowser([&] { return picked; });
    QTest::mouseClick(chooser.findChild<QPushButton*>("verifyItemFolder"), Qt::LeftButton);
    EXPECT_EQ(chooser.target().caseId, QStringLiteral("CASE-A"));
    EXPECT_EQ(chooser.target().itemId, QStringLiteral("I1"));
    // The work folder is worked out from the item's, four levels up: past CASE-A, Extractions and
    // TavData. Comparing as QDir evens out differences in how the path is written.
    EXPECT_EQ(QDir(chooser.target().workDirectory), QDir(work));
    picked = work;
    QTest::mouseClick(chooser.findChild<QPushButton*>("verifyItemFolder"), Qt::LeftButton);
    EXPECT_TRUE(chooser.message()->text().contains("is not an item folder"));
    // A refused folder leaves the earlier choice as it was.
    EXPECT_EQ(chooser.target().itemId, QStringLiteral("I1"));
}

// The sentence depends on how much is known: what this session knows of the run, what the item's
// own record says, or neither. The steps build on one outcome, so each inherits what was set
// before it.
TEST(VerifyChooserTest, CompletenessInWords) {
    VerifyOutcome outcome;
    outcome.checked = true;
    outcome.rows = 1;
    outcome.runsSealed = 1;
    EXPECT_EQ(completenessText(outcome, KnownRun{3, true}),
              QStringLiteral("The record holds 1 of the 3 files the run found; the run was "
                             "stopped. Its run record seals 1 run."));
    outcome.rows = 2;
    // A value of -1 stands for an item with no run record, which the text must not pass over.
    outcome.runsSealed = -1;
    EXPECT_EQ(completenessText(outcome, std::nullopt),
              QStringLiteral("The record holds 2 files. It has no run record, so it cannot prove "
                             "that it is complete."));
    // The item's acquisition record says how its last run ended, from any session.
    outcome.lastEnding = QStringLiteral("Stopped by the examiner");
    outcome.lastFilesFound = 5;
    EXPECT_TRUE(completenessText(outcome, std::nullopt)
                    .startsWith("The record holds 2 of the 5 files the run found; the run was "
                                "stopped."));
    outcome.lastEnding = QStringLiteral("Completed");
    // The item's own record goes before what the session remembers: it says "Completed", so the
    // stopped run with 3 files passed in here is not mentioned.
    EXPECT_TRUE(
        completenessText(outcome, KnownRun{3, true}).startsWith("The record holds 2 files."));
    // With checked still false there is nothing to say, so the text is empty.
    EXPECT_TRUE(completenessText(VerifyOutcome{}, std::nullopt).isEmpty());
}

// The label beside the button has to follow the options in use, both those saved earlier and those
// just applied, so that nobody starts a run without seeing what is turned on.
TEST_F(RunWindowTest, TheWindowShowsWhatTheCollectionOptionsTurnOn) {
    settings.setEntry("-digest_sha256-", true);
    makeLoop();
    // The saved options, read silently at start.
    EXPECT_EQ(window.collectionOptionsShown(), QStringLiteral("(MD5, SHA-256)"));
    // Starts from the options in use, so the two digests stay on and only the additions differ.
    JsonOptions options = loop->jsonOptions();
    options.oneFilesystem = true;
    options.hashSets = {{"/sets/known.txt", "known"}};
    // Names a set by its name, the second part of the entry above, not by its path.
    options.leaveOutSets = {"known"};
    collectionAnswer = options;
    QTest::mouseClick(window.button(ShellEvent::CollectionOptions), Qt::LeftButton);
    EXPECT_EQ(collectionDialogs, 1);
    EXPECT_EQ(window.collectionOptionsShown(),
              QStringLiteral("(MD5, SHA-256; 1 hash set (1 left out); One Filesystem)"));
    EXPECT_TRUE(loop->jsonOptions().oneFilesystem);
    // Closed without Apply: nothing changes.
    collectionAnswer.reset();
    QTest::mouseClick(window.button(ShellEvent::CollectionOptions), Qt::LeftButton);
    EXPECT_EQ(collectionDialogs, 2);
    EXPECT_TRUE(loop->jsonOptions().oneFilesystem);
}

// Feeds the panel the longest texts it is likely to meet: six-digit file counts, terabytes and a
// path of over 200 characters. If one of them set the panel's minimum width, the window could not
// shrink to the screen.
TEST_F(RunWindowTest, TheProgressNeverWidensTheWindowBeyondALaptopScreen) {
    // 1366x768 at a scale factor of 1.5, in logical pixels.
    makeLoop();
    // Shows the progress as during a run, though no run is started.
    window.setFormLocked(true);
    // Shown first on a wide screen, then on the laptop's.
    window.resize(1900, 1000);
    QApplication::processEvents();
    RunProgress progress;
    progress.counted = true;
    progress.examinationsTotal = 123456;
    progress.examinationsDone = 65432;
    progress.bytesTotal = 3ull << 40;
    progress.bytesDone = 1ull << 40;
    progress.currentSize = 3ull << 30;
    progress.setCurrentFile("/media/evidence/" + std::string(200, 'x') + "/HUGE01.bin");
    ProgressFigures figures = ProgressFigures::read(progress, 4000);
    // Overrides the rate worked out from the figures, about 262 MB/s, with a fixed one. From 100
    // upwards the decimals are dropped, so 123.4 reads as 123 MB/s.
    figures.bytesPerSecond = 123.4 * (1 << 20);
    window.progressPanel()->showFigures(figures);
    QApplication::processEvents();
    window.resize(910, 492);
    QApplication::processEvents();
    // Shown once more at the narrow size, because the text is fitted to the room there is.
    window.progressPanel()->showFigures(figures);
    QApplication::processEvents();
    EXPECT_LE(window.minimumSizeHint().width(), 910);
    // Qt does not make a window smaller than its layout's minimum, so a panel that is too wide
    // would show here as a width above 910.
    EXPECT_EQ(window.width(), 910);
    EXPECT_TRUE(window.progressPanel()->figuresText()->text().contains("123 MB/s"));
    window.setFormLocked(false);
}

}  // namespace
}  // namespace tavrin::gui
