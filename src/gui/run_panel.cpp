#include "gui/run_panel.h"

#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QRegularExpression>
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
    if (bytesTotal > 0 && bytesPerSecond && *bytesPerSecond > 0) {
        return double(bytesTotal - std::min(bytesDone, bytesTotal)) / *bytesPerSecond;
    }
    // By bytes where there are any, else by examinations, at the rate so far.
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

void TransferRate::add(double seconds, std::uint64_t bytes) {
    samples_.emplace_back(seconds, bytes);
    while (samples_.size() > 2 && samples_.front().first < seconds - window_) {
        samples_.pop_front();
    }
}

std::optional<double> TransferRate::bytesPerSecond() const {
    if (samples_.size() < 2) {
        return std::nullopt;
    }
    const auto& [t0, b0] = samples_.front();
    const auto& [t1, b1] = samples_.back();
    if (t1 - t0 < 1 || b1 < b0) {
        return std::nullopt;
    }
    return double(b1 - b0) / (t1 - t0);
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

// The summary's text asks for a few lines and takes what the console beside it leaves.
class SummaryText : public QPlainTextEdit {
  public:
    QSize sizeHint() const override {
        return {QPlainTextEdit::sizeHint().width(), fontMetrics().lineSpacing() * 5 + 12};
    }
};

}  // namespace

int ProgressFigures::permille() const {
    if (!counted) {
        return 0;
    }
    return bytesTotal > 0 ? barValue(double(bytesDone), double(bytesTotal))
                          : barValue(double(examinationsDone), double(examinationsTotal));
}

QString ProgressFigures::statusText(const QString& itemId) const {
    if (!counted) {
        return QStringLiteral("Searching target folder for files...");
    }
    return QStringLiteral("Collecting Files: %1 %2%").arg(itemId).arg(permille() / 10);
}

ProgressPanel::ProgressPanel(QWidget* parent)
    : QWidget(parent),
      total_(makeBar(QStringLiteral("runProgress"))),
      file_(makeBar(QStringLiteral("fileProgress"))),
      figures_(new QLabel),
      current_(new QLabel) {
    setObjectName(QStringLiteral("ProgressPanel"));
    figures_->setObjectName(QStringLiteral("progressFigures"));
    current_->setObjectName(QStringLiteral("currentFile"));
    current_->setTextFormat(Qt::PlainText);
    file_->setMaximumWidth(260);
    file_->setFixedHeight(14);
    figures_->setFont(shellFont(10));
    current_->setFont(shellFont(10));

    auto* grid = new QVBoxLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(3);
    grid->addWidget(total_);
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
}

void ProgressPanel::showFigures(const ProgressFigures& f) {
    if (!f.counted) {
        figures_->setText(QStringLiteral("Counting the files of the source folder...   elapsed %1")
                              .arg(clockText(f.elapsedSeconds)));
        return;
    }
    total_->setValue(f.permille());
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
      text_(new SummaryText),
      verifyBar_(new QProgressBar),
      verifyStatus_(new QLabel),
      copy_(new QPushButton(QStringLiteral("Copy"))),
      openReport_(new QPushButton(QStringLiteral("Open Report"))),
      verify_(new QPushButton(QStringLiteral("Verify"))),
      openFolder_(new QPushButton(QStringLiteral("Open Item Folder"))),
      failedFiles_(new QPushButton(QStringLiteral("Failed Files"))),
      record_(new RecordActions(this)) {
    setObjectName(QStringLiteral("ResultSummary"));
    headline_->setObjectName(QStringLiteral("summaryHeadline"));
    headline_->setFont(shellFont(11));
    headline_->setWordWrap(true);
    headline_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The summary is text to select and copy; a drag over it selects, it never moves the window.
    text_->setObjectName(QStringLiteral("summaryText"));
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setFont(shellFont(10));
    const int line = QFontMetrics(text_->font()).lineSpacing();
    text_->setMinimumHeight(line * 3 + 12);
    verifyBar_->setObjectName(QStringLiteral("verifyProgress"));
    verifyBar_->setRange(0, 0);  // busy: the check tells no share while it reads
    verifyBar_->setMaximumHeight(14);
    verifyBar_->setTextVisible(false);
    verifyBar_->hide();
    verifyStatus_->setObjectName(QStringLiteral("verifyStatus"));
    verifyStatus_->setWordWrap(true);
    verifyStatus_->hide();
    const std::pair<QPushButton*, const char*> buttons[] = {
        {copy_, "Copy the whole summary to the clipboard"},
        {openReport_, "Open the run's report with the system's application for CSV files"},
        {verify_,
         "Check the item's report, archive and package against each other with "
         "tavrin-cli verify"},
        {openFolder_, "Open the folder of this case and item"},
        {failedFiles_, "List the files that could not be read"}};
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    for (const auto& [button, tip] : buttons) {
        button->setObjectName(button->text());
        button->setToolTip(QString::fromUtf8(tip));
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        row->addWidget(button);
    }
    record_->addTo(row);
    row->addStretch();
    connect(copy_, &QPushButton::clicked, this, &ResultSummary::copyText);
    connect(openReport_, &QPushButton::clicked, this, &ResultSummary::openReportPressed);
    connect(verify_, &QPushButton::clicked, this, &ResultSummary::verifyPressed);
    connect(openFolder_, &QPushButton::clicked, this, &ResultSummary::openFolderPressed);
    connect(failedFiles_, &QPushButton::clicked, this, &ResultSummary::showFailedFiles);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addWidget(headline_);
    column->addWidget(text_, 1);
    column->addWidget(verifyBar_);
    column->addWidget(verifyStatus_);
    column->addLayout(row);
}

QStringList ResultSummary::lines() const {
    const RunResult& r = result_;
    QStringList lines = r.summaryLines;
    lines << QStringLiteral(
                 "%1 files counted, %2 collected, %3 skipped by the keyword filter, "
                 "%4 failed, %5 read")
                 .arg(r.counted)
                 .arg(r.collected)
                 .arg(r.keywordSkipped)
                 .arg(r.failed)
                 .arg(byteText(r.bytes));
    if (!r.readThroughVolume.isEmpty()) {
        lines << QStringLiteral(
                     "%1 files in use by another program were read through the volume (the "
                     "bytes on disk when read):")
                     .arg(r.readThroughVolumeCount);
        for (const QString& file : r.readThroughVolume) {
            lines << QStringLiteral("    %1").arg(file);
        }
    }
    lines << QStringLiteral("Case folder: %1").arg(r.itemFolder);
    for (const WrittenFile& file : r.written) {
        lines << QStringLiteral("%1: %2 (%3)")
                     .arg(file.label, file.path,
                          file.size ? byteText(*file.size) : QStringLiteral("not written"));
    }
    for (const OutputDigest& digest : r.digests) {
        lines << QStringLiteral("SHA-256 %1: %2").arg(digest.name, digest.sha256);
        if (!digest.md5.isEmpty()) {
            lines << QStringLiteral("MD5 %1: %2").arg(digest.name, digest.md5);
        }
    }
    lines << r.notes;
    return lines + verifyLines_;
}

QString ResultSummary::text() const {
    return headline_->text() + QLatin1Char('\n') + lines().join(QLatin1Char('\n'));
}

void ResultSummary::copyText() {
    QGuiApplication::clipboard()->setText(text());
}

void ResultSummary::showResult(const RunResult& r) {
    result_ = r;
    verifyLines_.clear();
    verifyBar_->hide();
    verifyStatus_->hide();
    verify_->setEnabled(true);
    if (r.stopped) {
        headline_->setText(
            r.droppedFile.isEmpty()
                ? QStringLiteral("Run stopped after %1 (interrupted): %2 of %3 files collected")
                      .arg(clockText(r.seconds))
                      .arg(r.collected)
                      .arg(r.counted)
                : QStringLiteral("Run stopped after %1 (interrupted): %2 of %3 files collected; "
                                 "%4 was left out unfinished")
                      .arg(clockText(r.seconds))
                      .arg(r.collected)
                      .arg(r.counted)
                      .arg(r.droppedFile));
    } else {
        headline_->setText(QStringLiteral("Run complete in %1").arg(clockText(r.seconds)));
    }
    text_->setPlainText(lines().join(QLatin1Char('\n')));
    openReport_->setEnabled(!r.report.isEmpty() && QFileInfo(r.report).isFile());
    record_->showRecord(r.record);
    failedFiles_->setEnabled(!r.failedFiles.isEmpty());
}

void ResultSummary::showVerifyRunning(double seconds) {
    verify_->setEnabled(false);
    verifyBar_->show();
    verifyStatus_->setStyleSheet(QString());
    verifyStatus_->setText(QStringLiteral("Verifying %1 %2 with tavrin-cli verify...  %3")
                               .arg(result_.caseId, result_.itemId, clockText(seconds)));
    verifyStatus_->show();
}

void ResultSummary::showVerifyResult(bool passed, const QStringList& lines) {
    verify_->setEnabled(true);
    verifyBar_->hide();
    verifyLines_ = lines;
    verifyStatus_->setText(lines.isEmpty() ? QString() : lines.front());
    verifyStatus_->setStyleSheet(passed ? QStringLiteral("QLabel { color: #60D060; }")
                                        : QStringLiteral("QLabel { color: #FF6060; }"));
    verifyStatus_->show();
    text_->setPlainText(this->lines().join(QLatin1Char('\n')));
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
