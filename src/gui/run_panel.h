#pragma once
// What the main window shows of a run beside the console: while it lasts, a progress panel
// (bytes and files, elapsed time, time left, the current file and its own progress, and the
// stop control); when it has ended, a result summary (what was counted, collected, skipped and
// failed, how many bytes in how long, whether it was stopped, the files it wrote with their
// sizes, and a button that opens the item folder).
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <optional>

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

    static ProgressFigures read(const RunProgress& progress, double elapsedSeconds);
    // Seconds left at the rate so far, when it can be told.
    std::optional<double> secondsLeft() const;
};

class ProgressPanel : public QWidget {
    Q_OBJECT
  public:
    explicit ProgressPanel(QWidget* parent = nullptr);

    void showFigures(const ProgressFigures& figures);
    // Ready for a new run: bars at 0, the stop control enabled.
    void reset();

    QProgressBar* totalBar() const { return total_; }
    QProgressBar* fileBar() const { return file_; }
    QLabel* figuresText() const { return figures_; }
    QLabel* currentFileText() const { return current_; }
    QPushButton* stopButton() const { return stop_; }

  private:
    QProgressBar* total_;
    QProgressBar* file_;
    QLabel* figures_;
    QLabel* current_;
    QPushButton* stop_;
};

// One file the run wrote, and its size (a folder's size is the sum of its files).
struct WrittenFile {
    QString label;  // "Report", "Archive", "Package", "Package files"
    QString path;
    std::optional<std::uint64_t> size;  // none when it does not exist
};

// The figures of an ended run, taken from its counters and progress.
struct RunResult {
    bool stopped = false;
    std::int64_t counted = 0;
    std::int64_t collected = 0;
    std::int64_t keywordSkipped = 0;
    std::int64_t failed = 0;
    QStringList failedFiles;
    std::uint64_t bytes = 0;
    double seconds = 0;
    QString itemFolder;
    std::vector<WrittenFile> written;
    // Lines after the files: the seal's digests, the earlier report kept, an output or log
    // failure.
    QStringList notes;
};

class ResultSummary : public QWidget {
    Q_OBJECT
  public:
    explicit ResultSummary(QWidget* parent = nullptr);

    void showResult(const RunResult& result);
    const RunResult& result() const { return result_; }

    QLabel* headline() const { return headline_; }
    QLabel* figuresText() const { return figures_; }
    QLabel* filesText() const { return files_; }
    QPushButton* openFolderButton() const { return openFolder_; }
    QPushButton* failedFilesButton() const { return failedFiles_; }

  signals:
    void openFolderPressed();

  private:
    void showFailedFiles();

    RunResult result_;
    QLabel* headline_;
    QLabel* figures_;
    QLabel* files_;
    QPushButton* openFolder_;
    QPushButton* failedFiles_;
};

}  // namespace tavrin::gui
