#include "gui/run_panel.h"

#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <cmath>

#include "engine/run/collection_run.h"
#include "gui/theme.h"

namespace tavrin::gui {

QString byteText(std::uint64_t bytes) {
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB", "PB"};
    if (bytes < 1024) {
        return QStringLiteral("%1 B").arg(bytes);
    }
    double value = double(bytes);
    int unit = 0;
    while (value >= 1024 && unit < 5) {
        value /= 1024;
        ++unit;
    }
    const int decimals = value < 10 ? 2 : value < 100 ? 1 : 0;
    return QStringLiteral("%1 %2").arg(value, 0, 'f', decimals).arg(QLatin1String(units[unit]));
}

QString clockText(double seconds) {
    const auto whole = static_cast<long long>(std::max(0.0, std::floor(seconds)));
    return QStringLiteral("%1:%2:%3")
        .arg(whole / 3600)
        .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

ProgressFigures ProgressFigures::read(const RunProgress& progress, double elapsedSeconds) {
    ProgressFigures f;
    f.counted = progress.counted.load();
    f.examinationsDone = progress.examinationsDone.load();
    f.examinationsTotal = progress.examinationsTotal.load();
    f.bytesTotal = progress.bytesTotal.load();
    // Bytes are counted as they are digested, which a file that grew may push past the total.
    f.bytesDone = std::min(progress.bytesDone.load(), f.bytesTotal);
    f.currentFile = QString::fromStdString(progress.currentFile());
    f.currentSize = progress.currentSize.load();
    f.currentBytes = progress.currentFileBytes();
    f.elapsedSeconds = elapsedSeconds;
    return f;
}

std::optional<double> ProgressFigures::secondsLeft() const {
    if (!counted || elapsedSeconds < 1) {
        return std::nullopt;
    }
    // By bytes where there are any, else by examinations.
    double done = 0;
    double total = 0;
    if (bytesTotal > 0) {
        done = double(bytesDone);
        total = double(bytesTotal);
    } else {
        done = double(examinationsDone);
        total = double(examinationsTotal);
    }
    if (done <= 0) {
        return std::nullopt;
    }
    return std::max(0.0, elapsedSeconds * (total - done) / done);
}

namespace {

constexpr int kBarSteps = 1000;

int barValue(double done, double total) {
    if (total <= 0) {
        return 0;
    }
    return static_cast<int>(std::clamp(done / total, 0.0, 1.0) * kBarSteps);
}

QProgressBar* makeBar(const QString& name) {
    auto* bar = new QProgressBar;
    bar->setObjectName(name);
    bar->setRange(0, kBarSteps);
    bar->setValue(0);
    bar->setTextVisible(true);
    bar->setFormat(QStringLiteral("%p%"));
    return bar;
}

}  // namespace

ProgressPanel::ProgressPanel(QWidget* parent)
    : QWidget(parent),
      total_(makeBar(QStringLiteral("runProgress"))),
      file_(makeBar(QStringLiteral("fileProgress"))),
      figures_(new QLabel),
      current_(new QLabel),
      stop_(new QPushButton(QStringLiteral("Stop"))) {
    setObjectName(QStringLiteral("ProgressPanel"));
    figures_->setObjectName(QStringLiteral("progressFigures"));
    current_->setObjectName(QStringLiteral("currentFile"));
    current_->setTextFormat(Qt::PlainText);
    stop_->setObjectName(QStringLiteral("Stop"));
    stop_->setToolTip(
        QStringLiteral("Ends the run after the file being collected; the report, "
                       "archive and package are closed as at a normal end."));
    stop_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    file_->setMaximumWidth(260);
    file_->setFixedHeight(14);
    figures_->setFont(shellFont(10));
    current_->setFont(shellFont(10));

    auto* grid = new QVBoxLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(3);
    auto* top = new QHBoxLayout;
    top->addWidget(total_, 1);
    top->addWidget(stop_);
    grid->addLayout(top);
    grid->addWidget(figures_);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(current_, 1);
    fileRow->addWidget(file_);
    grid->addLayout(fileRow);
    reset();
}

void ProgressPanel::reset() {
    total_->setValue(0);
    file_->setValue(0);
    figures_->setText(QStringLiteral("Counting the files of the source folder..."));
    current_->clear();
    stop_->setEnabled(true);
}

void ProgressPanel::showFigures(const ProgressFigures& f) {
    if (!f.counted) {
        figures_->setText(QStringLiteral("Counting the files of the source folder...   elapsed %1")
                              .arg(clockText(f.elapsedSeconds)));
        return;
    }
    // By bytes where there are any; a tree of empty files moves by examinations.
    total_->setValue(f.bytesTotal > 0
                         ? barValue(double(f.bytesDone), double(f.bytesTotal))
                         : barValue(double(f.examinationsDone), double(f.examinationsTotal)));
    const std::optional<double> left = f.secondsLeft();
    figures_->setText(
        QStringLiteral("%1 of %2   \u2022   %3 of %4 files   \u2022   elapsed %5   "
                       "\u2022   left %6")
            .arg(byteText(f.bytesDone), byteText(f.bytesTotal))
            .arg(f.examinationsDone)
            .arg(f.examinationsTotal)
            .arg(clockText(f.elapsedSeconds), left ? clockText(*left) : QStringLiteral("--:--")));
    const QString shown =
        current_->fontMetrics().elidedText(f.currentFile, Qt::ElideMiddle, current_->width());
    current_->setText(f.currentFile.isEmpty()
                          ? QString()
                          : QStringLiteral("%1  (%2 of %3)")
                                .arg(shown, byteText(f.currentBytes), byteText(f.currentSize)));
    current_->setToolTip(f.currentFile);
    file_->setValue(f.currentSize > 0 ? barValue(double(f.currentBytes), double(f.currentSize))
                                      : 0);
}

ResultSummary::ResultSummary(QWidget* parent)
    : QWidget(parent),
      headline_(new QLabel),
      figures_(new QLabel),
      files_(new QLabel),
      openFolder_(new QPushButton(QStringLiteral("Open Item Folder"))),
      failedFiles_(new QPushButton(QStringLiteral("Failed Files"))) {
    setObjectName(QStringLiteral("ResultSummary"));
    headline_->setObjectName(QStringLiteral("summaryHeadline"));
    headline_->setFont(shellFont(11));
    figures_->setObjectName(QStringLiteral("summaryFigures"));
    files_->setObjectName(QStringLiteral("summaryFiles"));
    files_->setTextFormat(Qt::PlainText);
    files_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    openFolder_->setObjectName(QStringLiteral("Open Item Folder"));
    openFolder_->setToolTip(QStringLiteral("Open the folder of this case and item"));
    failedFiles_->setObjectName(QStringLiteral("Failed Files"));
    failedFiles_->setToolTip(QStringLiteral("List the files that could not be read"));
    for (QPushButton* button : {openFolder_, failedFiles_}) {
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    connect(openFolder_, &QPushButton::clicked, this, &ResultSummary::openFolderPressed);
    connect(failedFiles_, &QPushButton::clicked, this, &ResultSummary::showFailedFiles);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(headline_);
    texts->addWidget(figures_);
    texts->addWidget(files_);
    row->addLayout(texts, 1);
    auto* buttons = new QVBoxLayout;
    buttons->setAlignment(Qt::AlignTop);
    buttons->addWidget(openFolder_);
    buttons->addWidget(failedFiles_);
    row->addLayout(buttons);
}

void ResultSummary::showResult(const RunResult& r) {
    result_ = r;
    headline_->setText(r.stopped ? QStringLiteral("Run stopped after %1").arg(clockText(r.seconds))
                                 : QStringLiteral("Run complete in %1").arg(clockText(r.seconds)));
    figures_->setText(QStringLiteral("%1 files counted   \u2022   %2 collected   \u2022   %3 "
                                     "skipped by the keyword filter   \u2022   %4 failed   \u2022  "
                                     " %5 read")
                          .arg(r.counted)
                          .arg(r.collected)
                          .arg(r.keywordSkipped)
                          .arg(r.failed)
                          .arg(byteText(r.bytes)));
    QStringList lines;
    for (const WrittenFile& file : r.written) {
        lines << QStringLiteral("%1: %2 (%3)")
                     .arg(file.label, file.path,
                          file.size ? byteText(*file.size) : QStringLiteral("not written"));
    }
    lines << r.notes;
    files_->setText(lines.join(QLatin1Char('\n')));
    failedFiles_->setEnabled(!r.failedFiles.isEmpty());
}

void ResultSummary::showFailedFiles() {
    auto* dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("FailedFilesList"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Files that could not be read"));
    auto* layout = new QVBoxLayout(dialog);
    auto* list = new QPlainTextEdit(result_.failedFiles.join(QLatin1Char('\n')));
    list->setObjectName(QStringLiteral("failedFilesText"));
    list->setReadOnly(true);
    layout->addWidget(list);
    dialog->resize(700, 300);
    dialog->show();
}

}  // namespace tavrin::gui
