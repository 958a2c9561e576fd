#pragma once
// What the main window shows of a run beside the console: while it lasts, a progress panel
// (bytes and files, elapsed time, time left, the current file and its own progress, and the
// stop control); when it has ended, a result summary (what was counted, collected, skipped and
// failed, how many bytes in how long, whether it was stopped, the files it wrote with their
// sizes, and a button that opens the item folder).
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "engine/run/progress_figures.h"
#include "gui/record_actions.h"
#include "gui/run_result.h"

namespace tavrin::gui {

// The engine's texts of sizes, times and rates, as the window shows them.
QString byteText(std::uint64_t bytes);
QString clockText(double seconds);
QString rateText(double bytesPerSecond);

// The figures of a progress reading and the recent rate are the engine's, which the command
// line's status line shows too.
using tavrin::ProgressFigures;
using tavrin::TransferRate;

// The status line for these figures: "Searching target folder for files..." while the source is
// counted, then "Collecting Files: <item> <percent>%" (the bar's figure).
QString statusText(const ProgressFigures& figures, const QString& itemId);

class ProgressPanel : public QWidget {
    Q_OBJECT
  public:
    explicit ProgressPanel(QWidget* parent = nullptr);

    void showFigures(const ProgressFigures& figures);
    // Ready for a new run: bars at 0.
    void reset();

    QProgressBar* totalBar() const { return total_; }
    QProgressBar* fileBar() const { return file_; }
    QLabel* figuresText() const { return figures_; }
    QLabel* currentFileText() const { return current_; }

  private:
    QProgressBar* total_;
    QProgressBar* file_;
    QLabel* figures_;
    QLabel* current_;
};

// The colour that fits how a run ended: green for completed, amber for completed with failures
// or stopped, red for failed.
QString endingColour(RunEndKind kind);

// A window that lists lines to read and copy, with a Close button; Escape closes it too.
QDialog* showListDialog(QWidget* owner, const QString& name, const QString& title,
                        const QStringList& lines);

class ResultSummary : public QWidget {
    Q_OBJECT
  public:
    explicit ResultSummary(QWidget* parent = nullptr);

    void showResult(const RunResult& result);
    const RunResult& result() const { return result_; }
    // The whole summary as text, as Copy puts it on the clipboard.
    QString text() const;

    // The check of the item by the command-line tool: under way (with the time it has taken),
    // and its result lines, which stay below the summary.
    void showVerifyRunning(double seconds);
    void showVerifyResult(bool passed, const QStringList& lines);

    QLabel* headline() const { return headline_; }
    QPlainTextEdit* summaryText() const { return text_; }
    QProgressBar* verifyBar() const { return verifyBar_; }
    QLabel* verifyStatus() const { return verifyStatus_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* openReportButton() const { return openReport_; }
    QPushButton* verifyButton() const { return verify_; }
    QPushButton* openFolderButton() const { return openFolder_; }
    QPushButton* failedFilesButton() const { return failedFiles_; }
    QPushButton* listsButton() const { return lists_; }
    RecordActions* recordActions() const { return record_; }

  signals:
    void openFolderPressed();
    void openReportPressed();
    void verifyPressed();

  private:
    void showFailedFiles();
    void showLists();
    void copyText();
    QString totalsLine() const;
    QStringList lines() const;

    RunResult result_;
    QStringList verifyLines_;
    QLabel* headline_;
    QPlainTextEdit* text_;
    QProgressBar* verifyBar_;
    QLabel* verifyStatus_;
    QPushButton* copy_;
    QPushButton* openReport_;
    QPushButton* verify_;
    QPushButton* openFolder_;
    QPushButton* failedFiles_;
    QPushButton* lists_;
    RecordActions* record_;
};

}  // namespace tavrin::gui
