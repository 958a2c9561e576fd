/*
 * Lets the user choose an item to verify and shows how the check went. VerifyChooser fills its
 * boxes from the folders below TavData/Extractions, or works back from an item folder picked by
 * hand, and hands the choice over as a VerifyTarget. VerifyResultPane takes that target while the
 * check runs and the outcome at its end; showRunning stores the title that showResult prints
 * first, so it has to be called before it. Neither class starts a check itself.
 */
#include "gui/verify_window.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QShortcut>
#include <QVBoxLayout>

#include "gui/form_elements.h"
#include "gui/run_panel.h"

namespace tavrin::gui {

QStringList foldersIn(const QString& folder) {
    // QDir reads an empty path as the current directory, so without this test its folders would be
    // offered as cases or items.
    if (folder.isEmpty()) {
        return {};
    }
    // Links and hidden folders are left out. Names sort as text, so "EV-10" comes before "EV-9".
    return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
}

// Climbs from the item folder one level at a time and checks the two fixed names on the way.
// "/w/TavData/Extractions/C1/I1" gives case C1, item I1 and work folder "/w". The path is made
// absolute and cleaned first, because a trailing slash or a ".." would otherwise give the wrong
// last name. The source stays empty.
std::optional<VerifyTarget> targetOfItemFolder(const QString& itemFolder) {
    const QDir item(QDir::cleanPath(QFileInfo(itemFolder).absoluteFilePath()));
    QDir up = item;
    if (!up.cdUp()) {
        return std::nullopt;
    }
    const QString caseId = up.dirName();
    QDir extractions = up;
    if (!extractions.cdUp() || extractions.dirName() != QStringLiteral("Extractions")) {
        return std::nullopt;
    }
    QDir data = extractions;
    if (!data.cdUp() || data.dirName() != QStringLiteral("TavData")) {
        return std::nullopt;
    }
    QDir work = data;
    if (!work.cdUp()) {
        return std::nullopt;
    }
    return VerifyTarget{caseId, item.dirName(), work.absolutePath(), {}};
}

QString completenessText(const VerifyOutcome& outcome, const std::optional<KnownRun>& run) {
    if (!outcome.checked) {
        return {};
    }
    const auto files = [](std::int64_t n) {
        return n == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(n);
    };
    std::optional<KnownRun> last = run;
    // The acquisition record outweighs what the window remembers, but only when it gives both an
    // ending and a count; with one of them missing, `run` is used, which may itself be empty.
    if (!outcome.lastEnding.isEmpty() && outcome.lastFilesFound >= 0) {
        last = KnownRun{outcome.lastFilesFound,
                        outcome.lastEnding.startsWith(QStringLiteral("Stopped"))};
    }
    QString text;
    if (last && last->stopped) {
        text = QStringLiteral(
                   "The record holds %1 of the %2 files the run found; the run was "
                   "stopped.")
                   .arg(outcome.rows)
                   .arg(last->counted);
    } else {
        // Also reached when nothing is known of the last run, so the sentence gives the row count
        // alone and claims nothing about files found.
        text = QStringLiteral("The record holds %1.").arg(files(outcome.rows));
    }
    // Only a negative count means that there is no run record; a record with 0 runs takes the
    // other branch and reads "seals 0 runs".
    if (outcome.runsSealed < 0) {
        text += QStringLiteral(" It has no run record, so it cannot prove that it is complete.");
    } else {
        text += QStringLiteral(" Its run record seals %1 run%2.")
                    .arg(outcome.runsSealed)
                    .arg(outcome.runsSealed == 1 ? "" : "s");
    }
    return text;
}

VerifyChooser::VerifyChooser(const QString& workDirectory, const QString& caseId,
                             const QString& itemId, const QString& source, QWidget* parent)
    : QDialog(parent),
      workDirectory_(workDirectory),
      extractions_(QDir(workDirectory).filePath(QStringLiteral("TavData/Extractions"))),
      case_(new QComboBox),
      item_(new QComboBox),
      reread_(new QCheckBox(QStringLiteral("also re-read the source"))),
      source_(new QLineEdit(source)),
      verify_(new QPushButton(QStringLiteral("Verify"))),
      message_(new QLabel) {
    setObjectName(QStringLiteral("VerifyChooser"));
    setWindowTitle(QStringLiteral("Verify an item"));
    case_->setObjectName(QStringLiteral("verifyCase"));
    item_->setObjectName(QStringLiteral("verifyItem"));
    reread_->setObjectName(QStringLiteral("verifySourceReread"));
    reread_->setToolTip(
        QStringLiteral("Read the source folder again and list files changed, missing and new "
                       "since the report"));
    source_->setObjectName(QStringLiteral("verifySource"));
    message_->setObjectName(QStringLiteral("verifyChooserMessage"));
    message_->setWordWrap(true);
    case_->addItems(foldersIn(extractions_));
    // A case that is not in the list leaves the first entry selected. The case is settled before
    // fillItems() because the items are read from its folder, and the item can be looked up only
    // after that.
    if (const int at = case_->findText(caseId); at >= 0) {
        case_->setCurrentIndex(at);
    }
    fillItems();
    if (const int at = item_->findText(itemId); at >= 0) {
        item_->setCurrentIndex(at);
    }
    auto* itemFolder = new QPushButton(QStringLiteral("Item Folder..."));
    itemFolder->setObjectName(QStringLiteral("verifyItemFolder"));
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter would press this
    // one when it has the focus; switching that off here and on Cancel keeps Enter for Verify.
    itemFolder->setAutoDefault(false);
    itemFolder->setToolTip(QStringLiteral("Choose the item folder itself"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setAutoDefault(false);
    verify_->setDefault(true);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Case #"), case_);
    auto* itemRow = new QHBoxLayout;
    itemRow->addWidget(item_, 1);
    itemRow->addWidget(itemFolder);
    form->addRow(QStringLiteral("Item #"), itemRow);
    form->addRow(reread_);
    form->addRow(QStringLiteral("Source"), source_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(verify_);
    buttons->addWidget(cancel);
    // The widgets were made without a parent. Nesting their layouts in the one set on the dialog
    // makes them its children, so they are deleted with it.
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(message_);
    column->addLayout(buttons);

    // Held as a function so that setFolderBrowser can put another one in its place. It returns an
    // empty string when the dialog is cancelled, which takeItemFolder treats as no choice.
    browser_ = [this] {
        const QString chosen = QFileDialog::getExistingDirectory(
            this, QStringLiteral("Item folder"),
            QFileInfo::exists(extractions_) ? extractions_ : browseStartFolder());
        rememberBrowsed(chosen);
        return chosen;
    };
    connect(case_, &QComboBox::currentTextChanged, this, [this] { fillItems(); });
    connect(itemFolder, &QPushButton::clicked, this, &VerifyChooser::takeItemFolder);
    connect(source_, &QLineEdit::textChanged, this, &VerifyChooser::sourceChanged);
    connect(verify_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The source text was set before its signal was connected, so the state of the check box has
    // to be worked out once by hand.
    sourceChanged();
}

// Rebuilds the item list for the current case and, with it, all that depends on the list. It runs
// at construction, on each change of case and after an item folder was taken.
void VerifyChooser::fillItems() {
    item_->clear();
    if (!case_->currentText().isEmpty()) {
        item_->addItems(foldersIn(QDir(extractions_).filePath(case_->currentText())));
    }
    // Verify can be pressed only while the box holds an item, so a case without item folders
    // cannot be accepted.
    verify_->setEnabled(item_->count() > 0);
    message_->setText(case_->count() == 0
                          ? QStringLiteral("TavData holds no case yet: choose an item folder.")
                          : QString());
}

void VerifyChooser::takeItemFolder() {
    const QString chosen = browser_ ? browser_() : QString();
    if (chosen.isEmpty()) {
        return;
    }
    const std::optional<VerifyTarget> target = targetOfItemFolder(chosen);
    // A folder in the wrong place only changes the message; the case, item and work folder chosen
    // before stay as they were.
    if (!target) {
        message_->setText(QStringLiteral("%1 is not an item folder: choose a folder "
                                         "TavData/Extractions/<case>/<item>.")
                              .arg(QDir::toNativeSeparators(chosen)));
        return;
    }
    workDirectory_ = target->workDirectory;
    extractions_ = QDir(workDirectory_).filePath(QStringLiteral("TavData/Extractions"));
    // Clearing and refilling the box changes its current text, and each change would run
    // fillItems() for a case that is not the one wanted. With the signals blocked the items are
    // read once, after the right case is set, and only then can the item be selected.
    case_->blockSignals(true);
    case_->clear();
    case_->addItems(foldersIn(extractions_));
    case_->setCurrentIndex(case_->findText(target->caseId));
    case_->blockSignals(false);
    fillItems();
    item_->setCurrentIndex(item_->findText(target->itemId));
    message_->clear();
}

void VerifyChooser::sourceChanged() {
    // The source can be read again only when it can be reached.
    const bool reachable =
        !source_->text().trimmed().isEmpty() && QFileInfo(source_->text().trimmed()).isDir();
    reread_->setEnabled(reachable);
    if (!reachable) {
        // The tick is removed as well as the box disabled, since target() looks only at the tick.
        // It does not come back by itself when the path becomes reachable again.
        reread_->setChecked(false);
    }
    reread_->setToolTip(reachable ? QStringLiteral("Read %1 again and list files changed, "
                                                   "missing and new since the report")
                                        .arg(source_->text().trimmed())
                                  : QStringLiteral("The source folder cannot be reached"));
}

// An empty source tells the check not to read the source again, so the field's text is passed on
// only with the box ticked.
VerifyTarget VerifyChooser::target() const {
    return {case_->currentText(), item_->currentText(), workDirectory_,
            reread_->isChecked() ? source_->text().trimmed() : QString()};
}

VerifyResultPane::VerifyResultPane(QWidget* parent)
    : QDialog(parent),
      verdict_(new QLabel),
      text_(new QPlainTextEdit),
      copy_(new QPushButton(QStringLiteral("Copy"))) {
    setObjectName(QStringLiteral("VerifyResult"));
    setWindowTitle(QStringLiteral("Verify"));
    verdict_->setObjectName(QStringLiteral("verifyVerdict"));
    verdict_->setWordWrap(true);
    verdict_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text_->setObjectName(QStringLiteral("verifyLines"));
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    copy_->setObjectName(QStringLiteral("Copy"));
    copy_->setAutoDefault(false);
    auto* close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("Close"));
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(copy_);
    row->addWidget(close);
    auto* column = new QVBoxLayout(this);
    column->addWidget(verdict_);
    column->addWidget(text_, 1);
    column->addLayout(row);
    // The copy takes the pane's whole text, with title and verdict, whatever part of it is
    // selected.
    connect(copy_, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(text()); });
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    resize(760, 380);
}

void VerifyResultPane::showRunning(const VerifyTarget& target, double seconds) {
    title_ = QStringLiteral("Verify %1 %2").arg(target.caseId, target.itemId);
    setWindowTitle(title_);
    // Removes the colour and bold type that an earlier result may have left on the label, so that
    // a running check does not look like a verdict.
    verdict_->setStyleSheet(QString());
    verdict_->setText(QStringLiteral("Verifying %1 %2%3...  %4")
                          .arg(target.caseId, target.itemId,
                               target.source.isEmpty()
                                   ? QString()
                                   : QStringLiteral(" and reading %1 again").arg(target.source),
                               clockText(seconds)));
}

// The first outcome line is the verdict and is shown in the label. The text below repeats it after
// the title, followed by the completeness sentence, if there is one, and the remaining lines. A
// check that could not be made gets the same colour as one that found problems, because `passed`
// is false for both.
void VerifyResultPane::showResult(const VerifyOutcome& outcome, const QString& completeness) {
    const QString verdict = outcome.lines.isEmpty() ? QString() : outcome.lines.front();
    verdict_->setText(verdict);
    verdict_->setStyleSheet(
        QStringLiteral("QLabel { color: %1; font-weight: bold; }")
            .arg(endingColour(outcome.passed ? RunEndKind::completed : RunEndKind::failed)));
    QStringList lines{title_, verdict};
    if (!completeness.isEmpty()) {
        lines << completeness;
    }
    lines << outcome.lines.mid(1);
    text_->setPlainText(lines.join(QLatin1Char('\n')));
}

}  // namespace tavrin::gui
