#pragma once
// What the main window shows of a run beside the console: while it lasts, a progress panel
// (bytes and files, elapsed time, time left, the current file and its own progress, and the
// stop control); when it has ended, a result summary (what was counted, collected, skipped and
// failed, how many bytes in how long, whether it was stopped, the files it wrote with their
// sizes, and a button that opens the item folder).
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

#include "gui/record_actions.h"
#include "gui/run_result.h"

namespace tavrin {
struct RunProgress;
}

namespace tavrin::gui {

// "0 B", "512 B", "1.5 KB", "2.25 MB", "3.80 GB": powers of 1024, three significant digits.
QString byteText(std::uint64_t bytes);
// "0:00:07", "1:02:03": whole seconds as H:MM:SS.
QString clockText(double seconds);

// The figures of one progress reading.
struct ProgressFigures {
    bool counted = false;
    std::int64_t examinationsDone = 0;
    std::int64_t examinationsTotal = 0;
    std::uint64_t bytesDone = 0;
    std::uint64_t bytesTotal = 0;
    QString currentFile;
    std::uint64_t currentBytes = 0;
    std::uint64_t currentSize = 0;
    double elapsedSeconds = 0;

    // Bytes per second over the recent readings, when known.
    std::optional<double> bytesPerSecond;

    static ProgressFigures read(const RunProgress& progress, double elapsedSeconds);
    // Seconds left at the recent rate (the rate so far until there is one), when it can be told.
    std::optional<double> secondsLeft() const;
    // How far the run is, in thousandths: by bytes where there are any, else by examinations.
    // The bar and the status line both show this one figure.
    int permille() const;
    // The status line for these figures: "Searching target folder for files..." while the
    // source is counted, then "Collecting Files: <item> <percent>%".
    QString statusText(const QString& itemId) const;
};

// The rate of bytes over the last readings of a run: a window of recent seconds, so a run that
// slows down (a cold disk after a cached one, a large file after small ones) is told its time
// left by how fast it goes now.
class TransferRate {
  public:
    explicit TransferRate(double windowSeconds = 20) : window_(windowSeconds) {}
    void reset() { samples_.clear(); }
    void add(double seconds, std::uint64_t bytes);
    std::optional<double> bytesPerSecond() const;

  private:
    double window_;
    std::deque<std::pair<double, std::uint64_t>> samples_;
};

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
    RecordActions* recordActions() const { return record_; }

  signals:
    void openFolderPressed();
    void openReportPressed();
    void verifyPressed();

  private:
    void showFailedFiles();
    void copyText();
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
    RecordActions* record_;
};

}  // namespace tavrin::gui
