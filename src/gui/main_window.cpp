#include "gui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "engine/settings/workspace.h"
#include "gui/console_pane.h"
#include "gui/form_elements.h"
#include "gui/form_layout.h"
#include "gui/frameless_window.h"
#include "gui/run_panel.h"
#include "gui/theme.h"

namespace tavrin::gui {

namespace {

const QString kItemTooltip =
    QStringLiteral("Enter unique identifier for the collection target,\nsuch as evidence number");
const QString kSourceTooltip = QStringLiteral(
    "Select folder/directory containing files for collection.\n"
    "Recursively Searches folder and subfolders to collect.");
const QString kKeywordTooltip =
    QStringLiteral("Enable Filtered Collection of data based on keyword file.");
// The console's least size beside the full form, and beside the compact one on a small screen
// (where the run's summary and its buttons share the width with it).
constexpr QSize kConsoleChars{40, 8};
constexpr QSize kCompactConsoleChars{30, 4};

}  // namespace

InitialFormValues InitialFormValues::from(const SettingsStore& settings) {
    const auto text = [&](std::string_view key) {
        const SettingsValue value = settings.getEntry(key, "");
        return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
    };
    const auto flag = [&](std::string_view key, bool fallback) {
        return settingsTruth(settings.getEntry(key, fallback));
    };
    InitialFormValues values;
    values.caseId = text("-caseID-");
    values.keywordFileInput = text("-keywordFileInput-");
    values.archiveEnabled = flag("-archiveEnabled-", true);
    values.jsonEnabled = flag("-jsonEnabled-", false);
    values.keywordFilteringEnabled = flag("-keywordFilteringEnabled-", false);
    values.record = RecordFieldValues::from(settings);
    return values;
}

MainWindow::MainWindow(PlatformKind kind, const BuiltinImageSet& images,
                       const InitialFormValues& initial, QWidget* parent)
    : QWidget(parent), kind_(kind), images_(images) {
    installShellStyle();
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Kelmorra | Tavrin"));
    if (const QIcon icon = iconFromBase64(images.icon); !icon.isNull()) {
        setWindowIcon(icon);
    }
    setWindowOpacity(0.99);
    setFont(shellFont(kDefaultPointSize));
    setStyleSheet(darkBlackStyleSheet());
    browser_ = [this](BrowseKind browse) {
        // The chooser opens where the field points, else where the last one was left.
        if (browse == BrowseKind::Folder) {
            return QFileDialog::getExistingDirectory(this, QString(),
                                                     browseStartFolder(targetFolder_->text()));
        }
        const QString filter =
            kind_ == PlatformKind::Mac ? QString() : QStringLiteral("Text Files (*.txt)");
        return QFileDialog::getOpenFileName(this, QString(),
                                            browseStartFolder(keywordFile_->text()), filter);
    };
    build(initial);
    routeMenusOfChildren();
    setConsoleMinimum(kConsoleChars);
    measureFullForm();
    // Sized to the layout, even where that is taller than the usual first size of a window.
    QSize size = sizeHint();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        size = size.boundedTo(screen->availableSize());
    }
    resize(size);
    move(-5, 0);
    // The keyboard starts where the examiner starts: in Case #.
    caseId_->setFocus();
}

QPushButton* MainWindow::makeButton(ShellEvent event, const QString& tooltip) {
    auto* button = new QPushButton(eventText(event));
    button->setObjectName(eventText(event));
    button->setToolTip(tooltip);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setFocusPolicy(Qt::TabFocus);
    connect(button, &QPushButton::clicked, this, [this, event] { emit eventRaised(event); });
    buttons_[event] = button;
    return button;
}

QWidget* MainWindow::withBrowseButton(QLineEdit* field, BrowseKind browse, QPushButton*& held,
                                      const QString& tooltip) {
    auto* pair = new QWidget;
    auto* row = new QHBoxLayout(pair);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(field);
    auto* button = new QPushButton(QStringLiteral("Browse"));
    button->setObjectName(field->objectName() + QStringLiteral("Browse"));
    button->setToolTip(tooltip);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(button, &QPushButton::clicked, this,
            [this, field, browse] { browseInto(field, browse); });
    row->addWidget(button);
    row->addStretch();
    held = button;
    return pair;
}

void MainWindow::browseInto(QLineEdit* field, BrowseKind browse) {
    const QString chosen = browser_ ? browser_(browse) : QString();
    if (!chosen.isEmpty()) {
        rememberBrowsed(chosen);
        field->setText(chosen);
    }
}

QWidget* MainWindow::buildCaseSetupColumn(const InitialFormValues& initial) {
    auto* owner = new QWidget;
    // The 250 pixels of space on the column's left are the column pair's leading space: kept
    // while the screen has room for them, given up before the columns go one under the other.
    auto* column = bareColumn(owner);
    // Each label sits close above its field; the pairs are a little further apart.
    column->setSpacing(4);

    auto* banner = new QHBoxLayout;
    banner->addStretch(1);
    banner->addWidget(makeImage(images_.caseSetupBanner));
    banner->addStretch(2);
    column->addWidget(decoration(holding(banner)));

    caseId_ = makeField(QStringLiteral("caseID"), initial.caseId);
    addLabelled(
        column,
        makeLabel(QStringLiteral("Case #"), QStringLiteral("Enter case #/Unique Identifier")),
        caseId_);
    column->addWidget(marks_.makeMessage(FormField::CaseId));
    sourceId_ = makeField(QStringLiteral("sourceID"), QString(), kItemTooltip);
    addLabelled(column, makeLabel(QStringLiteral("Item #"), kItemTooltip), sourceId_);
    column->addWidget(marks_.makeMessage(FormField::SourceId));
    recordFields_.addTextFields(column, initial.record);
    targetFolder_ = makeField(QStringLiteral("targetFolder"), QString());
    addLabelled(
        column, makeLabel(QStringLiteral("Source Folder/Directory"), kSourceTooltip),
        withBrowseButton(targetFolder_, BrowseKind::Folder, targetFolderBrowse_, kSourceTooltip));
    for (QLineEdit* field :
         {caseId_, sourceId_, recordFields_.examiner(), recordFields_.notes(), targetFolder_}) {
        density_.narrowWhenCompact(field);
    }
    column->addWidget(marks_.makeMessage(FormField::TargetFolder));
    // They hold the column open to 80 characters; their height is the first the form gives
    // up, before the logo's (the collection-mode column beside is the taller one anyway).
    for (int i = 0; i < 5; ++i) {
        column->addWidget(decoration(makeEmptyText(font(), 80, false)));
    }
    return owner;
}

QWidget* MainWindow::buildCollectionModeColumn(const InitialFormValues& initial) {
    auto* owner = new QWidget;
    auto* column = bareColumn(owner);
    column->addWidget(decoration(holding(centred(makeImage(images_.processingModeBanner)))));

    // The title beside the boxes and the buttons, or above them in the compact form.
    auto* types = new QBoxLayout(QBoxLayout::LeftToRight);
    density_.stackWhenCompact(types);
    auto* title = new QLabel(QStringLiteral("Select Collection Types"));
    title->setFont(shellFont(kLabelPointSize));
    title->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    types->addWidget(title, 0, Qt::AlignTop);
    types->addStretch();
    auto* choices = new QHBoxLayout;
    auto* boxes = new QVBoxLayout;
    boxes->setContentsMargins(0, 0, 0, 0);
    boxes->setAlignment(Qt::AlignTop);
    archiveEnabled_ = makeCheckBox(QStringLiteral("archiveEnabled"),
                                   QStringLiteral("Add Files to Archive"), initial.archiveEnabled,
                                   28, QStringLiteral("Add Sifted Files to TAR or ZIP Archive"));
    boxes->addWidget(archiveEnabled_);
    jsonEnabled_ = makeCheckBox(
        QStringLiteral("jsonEnabled"), QStringLiteral("Create VICS JSON Package"),
        initial.jsonEnabled, 26,
        QStringLiteral(
            "Build a VICS compliant JSON package containing Images, Videos, and Documents."));
    boxes->addWidget(jsonEnabled_);
    recordFields_.addBoxes(boxes, initial.record);
    choices->addLayout(boxes);
    auto* options = new QVBoxLayout;
    options->setAlignment(Qt::AlignTop);
    auto* format = new QHBoxLayout;
    format->setSpacing(6);
    format->addWidget(makeButton(ShellEvent::ArchiveFormat));
    archiveFormatShown_ = new QLabel;
    archiveFormatShown_->setObjectName(QStringLiteral("archiveFormatShown"));
    archiveFormatShown_->setFont(shellFont(kLabelPointSize));
    archiveFormatShown_->setToolTip(
        QStringLiteral("The format the next run writes its archive in"));
    format->addWidget(archiveFormatShown_);
    options->addLayout(format);
    // The package's classes and the options of every collection share a row, with what the
    // options turn on beside them (cut to its start when long; the whole in its tooltip).
    auto* settingsRow = new QHBoxLayout;
    settingsRow->setSpacing(6);
    settingsRow->addWidget(makeButton(
        ShellEvent::JsonSettings, QStringLiteral("The classes of file the VICS package holds")));
    settingsRow->addWidget(makeButton(
        ShellEvent::CollectionOptions,
        QStringLiteral("Digests beyond MD5, hash sets, one filesystem and physical location: "
                       "what every collection records")));
    collectionOptionsShown_ = new QLabel;
    collectionOptionsShown_->setObjectName(QStringLiteral("collectionOptionsShown"));
    collectionOptionsShown_->setFont(shellFont(kDefaultPointSize));
    collectionOptionsShown_->setMaximumWidth(charWidth(collectionOptionsShown_->font()) * 18);
    settingsRow->addWidget(collectionOptionsShown_);
    options->addLayout(settingsRow);
    choices->addLayout(options);
    types->addLayout(choices);
    types->addStretch();
    column->addLayout(types);

    column->addWidget(decoration(makeEmptyText(font(), 80)));
    column->addWidget(decoration(holding(centred(makeImage(images_.keywordSettingsBanner)))));
    keywordFilteringEnabled_ = makeCheckBox(QStringLiteral("keywordFilteringEnabled"),
                                            QStringLiteral("Enable Keyword Filtering (Optional)"),
                                            initial.keywordFilteringEnabled, 0, kKeywordTooltip);
    column->addWidget(keywordFilteringEnabled_);
    keywordFile_ =
        makeField(QStringLiteral("keywordFileInput"), initial.keywordFileInput, kKeywordTooltip);
    density_.narrowWhenCompact(keywordFile_);
    column->addWidget(withBrowseButton(keywordFile_, BrowseKind::TextFile, keywordFileBrowse_));
    column->addWidget(marks_.makeMessage(FormField::KeywordFile));
    return owner;
}

void MainWindow::build(const InitialFormValues& initial) {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(10, 5, 10, 5);
    root->setSpacing(6);

    // The form, from the logo to the columns, scrolls only on a screen too small even for its
    // compact form; the buttons below it never scroll away. The logo gives its height first.
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("form"));
    auto* formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(6);
    logo_ = new ScaledImage(pixmapFrom(images_.logo), 0.0);
    logo_->setObjectName(QStringLiteral("logo"));
    formLayout->addWidget(decoration(logo_), 1);
    columns_ =
        new ColumnPair(buildCaseSetupColumn(initial), buildCollectionModeColumn(initial), 250);
    formLayout->addWidget(columns_);
    formLayout->addWidget(decoration(makeEmptyText(font())));

    formArea_ = new FormArea;
    formArea_->setObjectName(QStringLiteral("formArea"));
    formArea_->setFrameShape(QFrame::NoFrame);
    // The area only scrolls the form; the form's own controls take the focus, never the area
    // (it would be a stop that shows nothing).
    formArea_->setFocusPolicy(Qt::NoFocus);
    formArea_->setWidgetResizable(true);
    formArea_->setWidget(form);
    // The form takes the window's height up to its full size before the console grows.
    formArea_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    formArea_->viewport()->installEventFilter(this);
    form->installEventFilter(this);
    root->addWidget(formArea_);

    // The program's version ends the button row; an empty text as wide on its other end keeps
    // the buttons in the middle.
    auto* version = new QLabel(QString::fromUtf8(kProgramVersion.data(), kProgramVersion.size()));
    version->setObjectName(QStringLiteral("version"));
    version->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(makeEmptyText(font(), 0, false));
    buttons->itemAt(0)->widget()->setMinimumWidth(version->sizeHint().width());
    buttons->addStretch();
    buttons->addWidget(makeButton(ShellEvent::Start,
                                  QStringLiteral("Initiate Configured Tavrining and Collection.")));
    QPushButton* stop = makeButton(
        ShellEvent::Stop, QStringLiteral("Ends the run after the file being collected; the "
                                         "report, archive and package are closed as at a normal "
                                         "end, and the run is recorded as stopped."));
    stop->setEnabled(false);
    buttons->addWidget(stop);
    buttons->addWidget(makeButton(
        ShellEvent::VerifyItem,
        QStringLiteral("Check any item TavData holds against its report, and its source if it "
                       "can be reached")));
    buttons->addWidget(makeButton(ShellEvent::Logs, QStringLiteral("Open Tavrin Log Folder")));
    buttons->addWidget(
        makeButton(ShellEvent::UserManual, QStringLiteral("Open Tavrin User Manual")));
    buttons->addWidget(makeButton(ShellEvent::Quit));
    buttons->addStretch();
    buttons->addWidget(version);
    root->addLayout(buttons);

    status_ = new StatusField;
    status_->setObjectName(QStringLiteral("-STATUS-"));
    status_->setFont(shellFont(kLabelPointSize));
    status_->setAlignment(Qt::AlignCenter);
    status_->setMinimumWidth(charWidth(status_->font()) * 30);
    status_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    root->addLayout(centred(status_));

    // Beside the console: the run's progress while it lasts, its summary once it has ended.
    auto* lower = new QHBoxLayout;
    lower->setSpacing(8);
    runSide_ = new QWidget;
    runSide_->setObjectName(QStringLiteral("runSide"));
    auto* runSide = new QVBoxLayout(runSide_);
    runSide->setContentsMargins(0, 0, 0, 0);
    progress_ = new ProgressPanel;
    progress_->hide();
    runSide->addWidget(progress_, 0, Qt::AlignTop);
    summary_ = new ResultSummary;
    summary_->hide();
    connect(summary_, &ResultSummary::openFolderPressed, this,
            [this] { emit eventRaised(ShellEvent::OpenItemFolder); });
    buttons_[ShellEvent::OpenItemFolder] = summary_->openFolderButton();
    connect(summary_, &ResultSummary::openReportPressed, this,
            [this] { emit eventRaised(ShellEvent::OpenReport); });
    buttons_[ShellEvent::OpenReport] = summary_->openReportButton();
    connect(summary_, &ResultSummary::verifyPressed, this,
            [this] { emit eventRaised(ShellEvent::Verify); });
    buttons_[ShellEvent::Verify] = summary_->verifyButton();
    runSide->addWidget(summary_);
    runSide_->hide();
    lower->addWidget(runSide_, 2);

    console_ = new ConsolePane;
    console_->setObjectName(QStringLiteral("-OUTPUT-"));
    const QFontMetrics metrics(console_->font());
    console_->setPreferredSize(QSize(metrics.horizontalAdvance(QLatin1Char('0')) * 170 + 20,
                                     metrics.lineSpacing() * 8 + 12));
    console_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    console_->setTabChangesFocus(true);
    lower->addWidget(console_, 3);
    // The console takes the height the form does not need.
    root->addLayout(lower, 1);
}

QWidget* MainWindow::decoration(QWidget* widget) {
    density_.hideWhenCompact(widget);
    return widget;
}

void MainWindow::setConsoleMinimum(QSize chars) {
    // The console keeps its characters and lines of its own font (known once it sits in the
    // window), with room for its horizontal scroll bar, however small the screen.
    const QFontMetrics metrics(console_->font());
    console_->setMinimumSize(metrics.horizontalAdvance(QLatin1Char('0')) * chars.width(),
                             metrics.lineSpacing() * chars.height() + 2 * console_->frameWidth() +
                                 console_->horizontalScrollBar()->sizeHint().height() + 8);
}

void MainWindow::measureFullForm() {
    const QMargins margins = layout()->contentsMargins();
    const int rest = minimumSizeHint().height() - formArea_->minimumSizeHint().height() +
                     formArea_->widget()->minimumSizeHint().height() -
                     columns_->minimumSizeHint().height();
    fullNeeds_.sideBySideWidth = columns_->sideBySideWidth();
    fullNeeds_.sideBySideHeight = rest + columns_->heightFor(true);
    fullNeeds_.stackedHeight = rest + columns_->heightFor(false);
    fullNeeds_.formMargins = margins.left() + margins.right();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    const bool compact = !fullNeeds_.fitIn(event->size());
    if (compact != density_.compact()) {
        // The window's layout was set for the old density before this event reached the
        // window: the form is arranged again and the window laid out anew, now.
        density_.setCompact(compact);
        setConsoleMinimum(compact ? kCompactConsoleChars : kConsoleChars);
        // Layouts keep the size hints of what they hold until told, and a widget's change
        // reaches the layouts above it only through posted events: every widget and layout
        // of the form gives up its kept hints now.
        QWidget* form = formArea_->widget();
        for (QWidget* widget : form->findChildren<QWidget*>()) {
            widget->updateGeometry();
        }
        for (QLayout* inner : form->findChildren<QLayout*>()) {
            inner->invalidate();
        }
        columns_->arrangeFor(event->size().width() - fullNeeds_.formMargins);
        form->layout()->activate();
        formArea_->updateGeometry();
        layout()->activate();
    }
    QWidget::resizeEvent(event);
}

void MainWindow::setFormLocked(bool locked) {
    locked_ = locked;
    const std::initializer_list<QWidget*> form{caseId_,
                                               sourceId_,
                                               targetFolder_,
                                               keywordFile_,
                                               targetFolderBrowse_,
                                               keywordFileBrowse_,
                                               archiveEnabled_,
                                               jsonEnabled_,
                                               keywordFilteringEnabled_,
                                               buttons_.at(ShellEvent::ArchiveFormat),
                                               buttons_.at(ShellEvent::JsonSettings),
                                               buttons_.at(ShellEvent::CollectionOptions),
                                               buttons_.at(ShellEvent::Start)};
    for (QWidget* widget : form) {
        widget->setEnabled(!locked);
    }
    for (QWidget* widget : recordFields_.widgets()) {
        widget->setEnabled(!locked);
    }
    buttons_.at(ShellEvent::Stop)->setEnabled(locked);
    if (locked) {
        summary_->hide();
        progress_->reset();
        progress_->show();
        runSide_->show();
        growToContent();
    } else {
        progress_->hide();
        runSide_->setVisible(!summary_->isHidden());
    }
}

void MainWindow::showResultSummary() {
    summary_->show();
    runSide_->show();
    growToContent();
}

void MainWindow::growToContent() {
    // The panel under the form takes room from the console first; the window grows in height
    // to give it back where the screen allows. Its width stays as it was laid out: the panel
    // wraps within it rather than widening the window under the examiner's hands.
    layout()->activate();
    int want = std::max(sizeHint().height(), height());
    if (const QScreen* shown = screen()) {
        const int room = shown->availableSize().height() - (frameGeometry().height() - height());
        want = std::min(want, std::max(room, height()));
    }
    if (want != height()) {
        resize(width(), want);
    }
}

void MainWindow::markField(FormField which, const QString& message) {
    if (QLineEdit* edit = field(which)) {
        marks_.mark(which, edit, message);
    }
}

bool MainWindow::fieldMarked(FormField which) const {
    return marks_.marked(which);
}

QLabel* MainWindow::fieldMessage(FormField which) const {
    return marks_.message(which);
}

void MainWindow::clearFieldMarks() {
    while (!marks_.empty()) {
        const FormField which = marks_.first();
        marks_.unmark(which, field(which));
    }
}

void MainWindow::setArchiveFormatShown(const QString& format) {
    archiveFormatShown_->setText(format.isEmpty() ? QStringLiteral("(no format)")
                                                  : QStringLiteral("(%1)").arg(format));
}

QString MainWindow::archiveFormatShown() const {
    return archiveFormatShown_->text();
}

void MainWindow::setCollectionOptionsShown(const QString& text) {
    collectionOptions_ = QStringLiteral("(%1)").arg(text);
    collectionOptionsShown_->setText(collectionOptionsShown_->fontMetrics().elidedText(
        collectionOptions_, Qt::ElideRight, collectionOptionsShown_->maximumWidth()));
    collectionOptionsShown_->setToolTip(
        QStringLiteral("What the next run records: %1").arg(collectionOptions_));
}

QString MainWindow::collectionOptionsShown() const {
    return collectionOptions_;
}

void MainWindow::hideResultSummary() {
    summary_->hide();
    runSide_->setVisible(!progress_->isHidden());
}

RunRequest MainWindow::values() const {
    RunRequest form;
    form.caseId = caseId_->text().toStdString();
    form.sourceId = sourceId_->text().toStdString();
    form.targetFolder = targetFolder_->text().toStdString();
    form.keywordFileInput = keywordFile_->text().toStdString();
    form.archiveEnabled = archiveEnabled_->isChecked();
    form.jsonEnabled = jsonEnabled_->isChecked();
    form.keywordFilteringEnabled = keywordFilteringEnabled_->isChecked();
    recordFields_.fill(form);
    return form;
}

void MainWindow::setStatus(const QString& text, const QString& colour) {
    status_->setText(text);
    status_->setStyleSheet(colour.isEmpty() ? QString()
                                            : QStringLiteral("QLabel { color: %1; }").arg(colour));
}

void MainWindow::setStartEnabled(bool enabled) {
    buttons_.at(ShellEvent::Start)->setEnabled(enabled);
}

QPushButton* MainWindow::button(ShellEvent event) const {
    const auto found = buttons_.find(event);
    return found == buttons_.end() ? nullptr : found->second;
}

QPushButton* MainWindow::browseButton(FormField which) const {
    switch (which) {
        case FormField::TargetFolder:
            return targetFolderBrowse_;
        case FormField::KeywordFile:
            return keywordFileBrowse_;
        case FormField::CaseId:
        case FormField::SourceId:
            break;
    }
    return nullptr;
}

QLineEdit* MainWindow::field(FormField which) const {
    switch (which) {
        case FormField::CaseId:
            return caseId_;
        case FormField::SourceId:
            return sourceId_;
        case FormField::TargetFolder:
            return targetFolder_;
        case FormField::KeywordFile:
            return keywordFile_;
    }
    return nullptr;
}

QCheckBox* MainWindow::checkBox(FormSwitch which) const {
    switch (which) {
        case FormSwitch::Archive:
            return archiveEnabled_;
        case FormSwitch::Json:
            return jsonEnabled_;
        case FormSwitch::KeywordFiltering:
            return keywordFilteringEnabled_;
    }
    return nullptr;
}

void MainWindow::bringToFront() {
    show();
    fitFrameToScreen();
    if (isWindows(kind_)) {
        // Topmost for a moment, so the window rises above the others without staying there.
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
        show();
        setWindowFlag(Qt::WindowStaysOnTopHint, false);
        show();
    } else {
        raise();
    }
    activateWindow();
}

void MainWindow::fitFrameToScreen() {
    // The window's own size was bounded by the screen before it had a frame; with its title bar
    // and border it must still end above the bottom of the screen's free area.
    const QScreen* shown = screen();
    if (shown == nullptr) {
        return;
    }
    const QSize frame = frameGeometry().size() - size();
    const QSize room = shown->availableGeometry().size() - frame;
    if (width() > room.width() || height() > room.height()) {
        resize(size().boundedTo(room));
    }
}

void MainWindow::closeForGood() {
    closing_ = true;
    close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (closing_) {
        event->accept();
        emit windowClosed();
        return;
    }
    // The close button only reports the attempt; the event loop asks whether to exit.
    event->ignore();
    emit eventRaised(ShellEvent::CloseAttempt);
}

void MainWindow::showMenu(const QPoint& globalPos) {
    if (const std::optional<ShellEvent> chosen = chooseFromMenu(globalPos)) {
        emit eventRaised(*chosen);
    }
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
    showMenu(event->globalPos());
    event->accept();
}

void MainWindow::routeMenusOfChildren() {
    // Input fields, the console pane and scroll bars have menus of their own; the window's menu
    // replaces them everywhere.
    for (QWidget* child : findChildren<QWidget*>()) {
        child->installEventFilter(this);
    }
}

QString droppedPath(const QMimeData& data) {
    if (data.hasUrls()) {
        for (const QUrl& url : data.urls()) {
            if (url.isLocalFile()) {
                return QDir::cleanPath(url.toLocalFile());
            }
        }
        return {};
    }
    const QStringList lines =
        data.text().split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
    if (lines.isEmpty()) {
        return {};
    }
    const QString first = lines.front().trimmed();
    if (first.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) {
        const QUrl url(first);
        return url.isLocalFile() ? QDir::cleanPath(url.toLocalFile()) : QString();
    }
    return first;
}

bool MainWindow::takeDrop(QLineEdit* target, QEvent* event) {
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (target->isEnabled() && !droppedPath(*drag->mimeData()).isEmpty()) {
                drag->acceptProposedAction();
            } else {
                drag->ignore();
            }
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            // The dropped path replaces what the field held; it is never inserted into it.
            if (const QString path = droppedPath(*drop->mimeData());
                target->isEnabled() && !path.isEmpty()) {
                target->setText(QDir::toNativeSeparators(path));
                target->setFocus();
                drop->acceptProposedAction();
            }
            return true;
        }
        default:
            return false;
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == targetFolder_ || watched == keywordFile_) &&
        takeDrop(static_cast<QLineEdit*>(watched), event)) {
        return true;
    }
    if (watched == formArea_->widget() && event->type() == QEvent::LayoutRequest) {
        // The form's size hint changed (its density or its columns' arrangement): the window's
        // layout asks the form area for it again.
        formArea_->updateGeometry();
    }
    if (watched == formArea_->viewport() && event->type() == QEvent::Resize) {
        // The columns go side by side or one under the other for the width the form has.
        columns_->arrangeFor(static_cast<QResizeEvent*>(event)->size().width());
    }
    if (event->type() == QEvent::ContextMenu) {
        showMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // Enter presses the button that has the focus; from the form's last field it presses
    // Start; from any other field it moves on to the next, and starts nothing.
    QWidget* focused = focusWidget();
    if (auto* pressed = qobject_cast<QPushButton*>(focused)) {
        if (pressed->isEnabled()) {
            pressed->click();
        }
        return;
    }
    QPushButton* start = buttons_.at(ShellEvent::Start);
    if (focused == keywordFile_) {
        if (start->isEnabled() && start->isVisible()) {
            start->click();
        }
        return;
    }
    if (qobject_cast<QLineEdit*>(focused) != nullptr) {
        focusNextChild();
    }
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    // Presses that reach the window come from its background, labels and images: the
    // input elements keep theirs. Such a press starts moving the window.
    if (event->button() == Qt::LeftButton) {
        drag_.start(*this, *event);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    if (drag_.follow(*this, *event)) {
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
    drag_.stop();
    QWidget::mouseReleaseEvent(event);
}

}  // namespace tavrin::gui
