#include "gui/run_panel.h"

#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QShortcut>
#include <QVBoxLayout>
#include <cmath>

#include "engine/run/collection_run.h"
#include "gui/theme.h"

namespace tavrin::gui {

QString byteText(std::uint64_t bytes) {
    return QString::fromStdString(tavrin::byteText(bytes));
}

QString clockText(double seconds) {
    return QString::fromStdString(tavrin::clockText(seconds));
}

QString rateText(double bytesPerSecond) {
    return QString::fromStdString(tavrin::rateText(bytesPerSecond));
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

QString statusText(const ProgressFigures& figures, const QString& itemId) {
    if (!figures.counted) {
        return QStringLiteral("Searching target folder for files...");
    }
    return QStringLiteral("Collecting Files: %1 %2%").arg(itemId).arg(figures.permille() / 10);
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
    // Neither line ever widens the window: the figures wrap, the file's path is cut to the
    // width there is.
    figures_->setWordWrap(true);
    current_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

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
    figures_->setText(QString::fromStdString(f.figuresText()));
    if (!f.counted) {
        return;
    }
    total_->setValue(f.permille());
    const QString file = QString::fromStdString(f.currentFile);
    // The file's own progress always shows; its path gives way in its middle.
    const QString progress =
        QStringLiteral("  (%1 of %2)").arg(byteText(f.currentBytes), byteText(f.currentSize));
    const QFontMetrics metrics = current_->fontMetrics();
    const QString shown =
        metrics.elidedText(file, Qt::ElideMiddle,
                           std::max(0, current_->width() - metrics.horizontalAdvance(progress)));
    current_->setText(file.isEmpty() ? QString() : shown + progress);
    current_->setToolTip(file);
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
      lists_(new QPushButton(QStringLiteral("Lists"))),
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
    verifyBar_->setFixedSize(80, 14);
    verifyBar_->setTextVisible(false);
    // The check's bar and verdict stand in the headline's row, their room kept while they are
    // hidden, so nothing moves when a check starts or ends.
    QSizePolicy barPolicy = verifyBar_->sizePolicy();
    barPolicy.setRetainSizeWhenHidden(true);
    verifyBar_->setSizePolicy(barPolicy);
    verifyBar_->hide();
    verifyStatus_->setObjectName(QStringLiteral("verifyStatus"));
    verifyStatus_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    verifyStatus_->hide();
    const std::pair<QPushButton*, const char*> buttons[] = {
        {copy_, "Copy the whole summary to the clipboard"},
        {openReport_, "Open the run's report with the system's application for CSV files"},
        {verify_,
         "Check the item's report, archive and package against each other with "
         "tavrin-cli verify"},
        {openFolder_, "Open the folder of this case and item"},
        {failedFiles_, "List the files that could not be read"},
        {lists_, "Every list of the run: what was not read or collected, and why"}};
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
    connect(lists_, &QPushButton::clicked, this, &ResultSummary::showLists);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(0, 0, 0, 0);
    head->addWidget(headline_, 1);
    head->addWidget(verifyStatus_);
    head->addWidget(verifyBar_, 0, Qt::AlignVCenter);
    column->addLayout(head);
    column->addWidget(text_, 1);
    column->addLayout(row);
}

QString endingColour(RunEndKind kind) {
    switch (kind) {
        case RunEndKind::completed:
            return QStringLiteral("#60D060");
        case RunEndKind::completedWithFailures:
        case RunEndKind::stopped:
            return QStringLiteral("#E0B040");
        case RunEndKind::failed:
            break;
    }
    return QStringLiteral("#FF6060");
}

namespace {

// A list of the summary in its lines: its title and count, then its entries when they are few;
// a long list is one line, its entries one press of Lists away.
constexpr int kEntriesShownInline = 3;

void addListLines(QStringList& lines, const ResultList& list) {
    if (list.entries.size() > kEntriesShownInline) {
        lines << QStringLiteral("%1: %2 (see Lists)").arg(list.title).arg(list.count);
        return;
    }
    lines << QStringLiteral("%1: %2").arg(list.title).arg(list.count);
    for (const QString& entry : list.entries) {
        lines << QStringLiteral("    %1").arg(entry);
    }
}

}  // namespace

QString ResultSummary::totalsLine() const {
    const RunResult& r = result_;
    QString line = QStringLiteral(
                       "%1 files counted, %2 collected, %3 skipped by the keyword filter, "
                       "%4 failed, %5 read in %6")
                       .arg(r.counted)
                       .arg(r.collected)
                       .arg(r.keywordSkipped)
                       .arg(r.failed)
                       .arg(byteText(r.bytes), clockText(r.seconds));
    if (r.seconds >= 1) {
        line += QStringLiteral(" (%1)").arg(rateText(double(r.bytes) / r.seconds));
    }
    return line;
}

QStringList ResultSummary::lines() const {
    const RunResult& r = result_;
    // How it ended and the totals first, then the lists, then what it wrote.
    QStringList lines{totalsLine()};
    if (r.stopped) {
        lines << (r.droppedFile.isEmpty()
                      ? QStringLiteral("Stopped after %1 of %2 files.")
                            .arg(r.collected)
                            .arg(r.counted)
                      : QStringLiteral("Stopped after %1 of %2 files; %3 was left out unfinished.")
                            .arg(r.collected)
                            .arg(r.counted)
                            .arg(r.droppedFile));
    }
    for (const ResultList& list : r.lists) {
        addListLines(lines, list);
    }
    lines << QStringLiteral("Case folder: %1").arg(r.itemFolder);
    for (const WrittenFile& file : r.written) {
        lines << QStringLiteral("%1: %2 (%3)")
                     .arg(file.label, file.path,
                          file.size ? byteText(*file.size) : QStringLiteral("not written"));
    }
    // Each sealed output once, by its SHA-256.
    for (const OutputDigest& digest : r.digests) {
        lines << QStringLiteral("SHA-256 %1: %2").arg(digest.name, digest.sha256);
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
    headline_->setText(QString::fromStdString(r.ending.text));
    headline_->setStyleSheet(QStringLiteral("QLabel { color: %1; font-weight: bold; }")
                                 .arg(endingColour(r.ending.kind)));
    text_->setPlainText(lines().join(QLatin1Char('\n')));
    openReport_->setEnabled(!r.report.isEmpty() && QFileInfo(r.report).isFile());
    record_->showRecord(r.record);
    failedFiles_->setEnabled(!r.failedFiles.isEmpty());
    lists_->setEnabled(!r.lists.empty());
}

void ResultSummary::showVerifyRunning(double seconds) {
    verify_->setEnabled(false);
    verifyBar_->show();
    verifyStatus_->setStyleSheet(QString());
    verifyStatus_->setText(QStringLiteral("Verifying...  %1").arg(clockText(seconds)));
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
    showListDialog(window(), QStringLiteral("FailedFilesList"),
                   QStringLiteral("Files that could not be read"), result_.failedFiles);
}

void ResultSummary::showLists() {
    QStringList lines;
    for (const ResultList& list : result_.lists) {
        lines << QStringLiteral("%1: %2").arg(list.title).arg(list.count);
        for (const QString& entry : list.entries) {
            lines << QStringLiteral("    %1").arg(entry);
        }
    }
    showListDialog(window(), QStringLiteral("ResultLists"), QStringLiteral("Lists of the run"),
                   lines);
}

QDialog* showListDialog(QWidget* owner, const QString& name, const QString& title,
                        const QStringList& lines) {
    auto* dialog = new QDialog(owner);
    dialog->setObjectName(name);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    auto* layout = new QVBoxLayout(dialog);
    auto* list = new QPlainTextEdit(lines.join(QLatin1Char('\n')));
    list->setObjectName(name == QStringLiteral("FailedFilesList")
                            ? QStringLiteral("failedFilesText")
                            : name + QStringLiteral("Text"));
    list->setReadOnly(true);
    list->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(list);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("Close"));
    close->setDefault(true);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::close);
    row->addWidget(close);
    layout->addLayout(row);
    // Escape closes it wherever the focus is inside it.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), dialog);
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, dialog, &QDialog::close);
    dialog->resize(700, 300);
    dialog->show();
    close->setFocus();
    return dialog;
}

}  // namespace tavrin::gui
