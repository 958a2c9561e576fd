#include "gui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleOption>
#include <QToolTip>
#include <QVBoxLayout>

#include "engine/settings/workspace.h"
#include "gui/console_pane.h"

namespace tavrin::gui {

namespace {

const QString kFontFamily = QStringLiteral("Helvetica");
constexpr int kDefaultPointSize = 10;
constexpr int kLabelPointSize = 11;
constexpr int kFieldChars = 45;

const QString kItemTooltip =
    QStringLiteral("Enter unique identifier for the collection target,\nsuch as evidence number");
const QString kSourceTooltip = QStringLiteral(
    "Select folder/directory containing files for collection.\n"
    "Recursively Searches folder and subfolders to collect.");
const QString kKeywordTooltip =
    QStringLiteral("Enable Filtered Collection of data based on keyword file.");

QFont shellFont(int pointSize) {
    QFont font(kFontFamily, pointSize);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QPixmap pixmapFrom(std::string_view base64) {
    QPixmap pixmap;
    pixmap.loadFromData(
        QByteArray::fromBase64(QByteArray(base64.data(), qsizetype(base64.size()))));
    return pixmap;
}

// Tooltips wake after 400 ms; the rest is the platform's own style.
class ShellStyle : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_ToolTip_WakeUpDelay) {
            return 400;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    // On the main window's black the check boxes show as white boxes with a black tick.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element != PE_IndicatorCheckBox || widget == nullptr ||
            widget->window()->objectName() != QStringLiteral("MainWindow")) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        painter->setPen(QPen(QColor(0x70, 0x70, 0x70), 1));
        painter->setBrush(QColor(0xFF, 0xFF, 0xFF));
        painter->drawRect(box);
        if (option->state & State_On) {
            painter->setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            const qreal w = box.width();
            const qreal h = box.height();
            const QPointF tick[] = {box.topLeft() + QPointF(w * 0.22, h * 0.52),
                                    box.topLeft() + QPointF(w * 0.42, h * 0.74),
                                    box.topLeft() + QPointF(w * 0.78, h * 0.28)};
            painter->drawPolyline(tick, 3);
        }
        painter->restore();
    }
};

QHBoxLayout* centred(QWidget* widget) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(widget);
    row->addStretch();
    return row;
}

QVBoxLayout* bareColumn(QWidget* owner) {
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setAlignment(Qt::AlignTop);
    return column;
}

}  // namespace

QString darkBlackStyleSheet() {
    return QStringLiteral(
        "QWidget { background-color: #000000; color: #FFFFFF; }"
        "QLabel, QCheckBox { background-color: #000000; color: #FFFFFF; }"
        "QLineEdit, QPlainTextEdit { background-color: #4D4D4D; color: #FFFFFF;"
        " border: 1px solid #4D4D4D; selection-background-color: #FFFFFF;"
        " selection-color: #000000; }"
        "QPushButton { color: #000000; background-color: #FFFFFF; border: 1px solid #FFFFFF;"
        " padding: 2px 6px; }"
        "QPushButton:disabled { color: #707070; }"
        "QPushButton:pressed { background-color: #C8C8C8; }"
        "QScrollBar { background-color: #707070; }"
        "QScrollBar::handle { background-color: #A0A0A0; }"
        "QToolTip { background-color: #ffffe0; color: #000000; border: 1px solid #000000; }");
}

void installShellStyle() {
    if (dynamic_cast<ShellStyle*>(QApplication::style()) == nullptr) {
        QApplication::setStyle(new ShellStyle(QStringLiteral("Fusion")));
    }
    QPalette tips = QToolTip::palette();
    tips.setColor(QPalette::ToolTipBase, QColor(0xff, 0xff, 0xe0));
    tips.setColor(QPalette::ToolTipText, Qt::black);
    QToolTip::setPalette(tips);
}

InitialFormValues InitialFormValues::from(const SettingsStore& settings) {
    const auto text = [&](std::string_view key) {
        const SettingsValue value = settings.getEntry(key, "");
        return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
    };
    const auto flag = [&](std::string_view key, bool fallback) {
        return settingsTruth(settings.getEntry(key, fallback));
    };
    InitialFormValues values;
    values.caseID = text("-caseID-");
    values.keywordFileInput = text("-keywordFileInput-");
    values.archiveEnabled = flag("-archiveEnabled-", true);
    values.jsonEnabled = flag("-jsonEnabled-", false);
    values.keywordFilteringEnabled = flag("-keywordFilteringEnabled-", false);
    return values;
}

MainWindow::MainWindow(PlatformKind kind, const BuiltinImageSet& images,
                       const InitialFormValues& initial, QWidget* parent)
    : QWidget(parent), kind_(kind), images_(images) {
    installShellStyle();
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Kelmorra | Tavrin"));
    const QPixmap icon = pixmapFrom(images.icon_path);
    if (!icon.isNull()) {
        setWindowIcon(QIcon(icon));
    }
    setWindowOpacity(0.99);
    setFont(shellFont(kDefaultPointSize));
    setStyleSheet(darkBlackStyleSheet());
    browser_ = [this](BrowseKind browse) {
        if (browse == BrowseKind::Folder) {
            return QFileDialog::getExistingDirectory(this, QString(), QString());
        }
        const QString filter =
            kind_ == PlatformKind::Mac ? QString() : QStringLiteral("Text Files (*.txt)");
        return QFileDialog::getOpenFileName(this, QString(), QString(), filter);
    };
    build(initial);
    routeMenusOfChildren();
    // Sized to the layout, even where that is taller than the usual first size of a window.
    QSize size = sizeHint();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        size = size.boundedTo(screen->availableSize());
    }
    resize(size);
    move(-5, 0);
}

int MainWindow::charWidth(const QFont& font) const {
    return QFontMetrics(font).horizontalAdvance(QLatin1Char('0'));
}

QPushButton* MainWindow::makeButton(const QString& text, const QString& tooltip) {
    auto* button = new QPushButton(text);
    button->setObjectName(text);
    button->setToolTip(tooltip);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setFocusPolicy(Qt::TabFocus);
    connect(button, &QPushButton::clicked, this, [this, text] { emit eventRaised(text); });
    return button;
}

QLineEdit* MainWindow::makeField(const QString& key, const QString& text, const QString& tooltip) {
    auto* field = new QLineEdit(text);
    field->setObjectName(key);
    field->setToolTip(tooltip);
    field->setFixedWidth(charWidth(field->font()) * kFieldChars + 8);
    return field;
}

QCheckBox* MainWindow::makeCheckBox(const QString& key, const QString& text, bool checked,
                                    int widthChars, const QString& tooltip) {
    auto* box = new QCheckBox(text);
    box->setObjectName(key);
    box->setFont(shellFont(kLabelPointSize));
    box->setChecked(checked);
    box->setToolTip(tooltip);
    if (widthChars > 0) {
        box->setMinimumWidth(charWidth(box->font()) * widthChars);
    }
    return box;
}

QLabel* MainWindow::makeImage(std::string_view base64) {
    auto* image = new QLabel;
    image->setPixmap(pixmapFrom(base64));
    image->setAlignment(Qt::AlignCenter);
    return image;
}

QLabel* MainWindow::makeEmptyText(int widthChars) {
    auto* text = new QLabel;
    if (widthChars > 0) {
        text->setFixedWidth(charWidth(text->font()) * widthChars);
    }
    return text;
}

QWidget* MainWindow::withBrowseButton(QLineEdit* field, BrowseKind browse, const QString& tooltip) {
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
    return pair;
}

void MainWindow::browseInto(QLineEdit* field, BrowseKind browse) {
    const QString chosen = browser_ ? browser_(browse) : QString();
    if (!chosen.isEmpty()) {
        field->setText(chosen);
    }
}

QWidget* MainWindow::buildCaseSetupColumn(const InitialFormValues& initial) {
    auto* owner = new QWidget;
    auto* column = bareColumn(owner);
    // The column stands 250 pixels off the left.
    column->setContentsMargins(250, 0, 0, 0);

    auto* banner = new QHBoxLayout;
    banner->addStretch(1);
    banner->addWidget(makeImage(images_.casesetup_path));
    banner->addStretch(2);
    column->addLayout(banner);

    const auto label = [&](const QString& text, const QString& tooltip) {
        auto* l = new QLabel(text);
        l->setFont(shellFont(kLabelPointSize));
        l->setToolTip(tooltip);
        return l;
    };
    column->addWidget(
        label(QStringLiteral("Case #"), QStringLiteral("Enter case #/Unique Identifier")));
    column->addWidget(makeField(QStringLiteral("caseID"), initial.caseID));
    column->addWidget(label(QStringLiteral("Item #"), kItemTooltip));
    column->addWidget(makeField(QStringLiteral("sourceID"), QString(), kItemTooltip));
    column->addWidget(label(QStringLiteral("Source Folder/Directory"), kSourceTooltip));
    column->addWidget(withBrowseButton(makeField(QStringLiteral("targetFolder"), QString()),
                                       BrowseKind::Folder, kSourceTooltip));
    for (int i = 0; i < 5; ++i) {
        column->addWidget(makeEmptyText(80));
    }
    return owner;
}

QWidget* MainWindow::buildCollectionModeColumn(const InitialFormValues& initial) {
    auto* owner = new QWidget;
    auto* column = bareColumn(owner);
    column->addLayout(centred(makeImage(images_.processing_mode_path)));

    auto* types = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Select Collection Types"));
    title->setFont(shellFont(kLabelPointSize));
    title->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    types->addWidget(title, 0, Qt::AlignTop);
    types->addStretch();
    auto* boxes = new QVBoxLayout;
    boxes->setContentsMargins(0, 0, 0, 0);
    boxes->setAlignment(Qt::AlignTop);
    boxes->addWidget(makeCheckBox(QStringLiteral("archiveEnabled"),
                                  QStringLiteral("Add Files to Archive"), initial.archiveEnabled,
                                  28, QStringLiteral("Add Sifted Files to TAR or ZIP Archive")));
    boxes->addWidget(makeCheckBox(
        QStringLiteral("jsonEnabled"), QStringLiteral("Create VICS JSON Package"),
        initial.jsonEnabled, 26,
        QStringLiteral(
            "Build a VICS compliant JSON package containing Images, Videos, and Documents.")));
    types->addLayout(boxes);
    auto* options = new QVBoxLayout;
    options->setAlignment(Qt::AlignTop);
    options->addWidget(makeButton(QStringLiteral("Archive Format")));
    options->addWidget(makeButton(QStringLiteral("JSON Settings")));
    types->addLayout(options);
    types->addStretch();
    column->addLayout(types);

    column->addWidget(makeEmptyText(80));
    column->addLayout(centred(makeImage(images_.keywordsettings_logo)));
    column->addWidget(makeCheckBox(QStringLiteral("keywordFilteringEnabled"),
                                   QStringLiteral("Enable Keyword Filtering (Optional)"),
                                   initial.keywordFilteringEnabled, 0, kKeywordTooltip));
    column->addWidget(withBrowseButton(
        makeField(QStringLiteral("keywordFileInput"), initial.keywordFileInput, kKeywordTooltip),
        BrowseKind::TextFile));
    return owner;
}

void MainWindow::build(const InitialFormValues& initial) {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(10, 5, 10, 5);
    root->setSpacing(6);

    root->addLayout(centred(makeImage(images_.logo_path)));

    auto* columns = new QHBoxLayout;
    columns->addStretch();
    columns->addWidget(buildCaseSetupColumn(initial), 0, Qt::AlignTop);
    columns->addWidget(buildCollectionModeColumn(initial), 0, Qt::AlignTop);
    columns->addStretch();
    root->addLayout(columns);

    root->addWidget(makeEmptyText());

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(makeButton(QStringLiteral("Start"),
                                  QStringLiteral("Initiate Configured Tavrining and Collection.")));
    buttons->addWidget(
        makeButton(QStringLiteral("Logs"), QStringLiteral("Open Tavrin Log Folder")));
    buttons->addWidget(
        makeButton(QStringLiteral("User Manual"), QStringLiteral("Open Tavrin User Manual")));
    buttons->addWidget(makeButton(QStringLiteral("Quit")));
    buttons->addStretch();
    root->addLayout(buttons);

    status_ = new QLabel;
    status_->setObjectName(QStringLiteral("-STATUS-"));
    status_->setFont(shellFont(kLabelPointSize));
    status_->setAlignment(Qt::AlignCenter);
    status_->setFixedWidth(charWidth(status_->font()) * 120);
    root->addLayout(centred(status_));

    console_ = new ConsolePane;
    console_->setObjectName(QStringLiteral("-OUTPUT-"));
    const QFontMetrics metrics(console_->font());
    console_->setMinimumSize(metrics.horizontalAdvance(QLatin1Char('0')) * 40,
                             metrics.lineSpacing() * 3);
    console_->setPreferredSize(QSize(metrics.horizontalAdvance(QLatin1Char('0')) * 170 + 20,
                                     metrics.lineSpacing() * 10 + 12));
    console_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The pane takes the window's extra height; the form keeps its size.
    root->addWidget(console_, 1);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 10, 10);
    bottom->addStretch();
    bottom->addWidget(makeEmptyText());
    auto* version = new QLabel(QString::fromUtf8(SCRIPT_VERSION.data(), SCRIPT_VERSION.size()));
    version->setAlignment(Qt::AlignRight);
    bottom->addWidget(version);
    root->addLayout(bottom);
}

FormValues MainWindow::values() const {
    FormValues form;
    form.caseID = field(QStringLiteral("caseID"))->text().toStdString();
    form.sourceID = field(QStringLiteral("sourceID"))->text().toStdString();
    form.targetFolder = field(QStringLiteral("targetFolder"))->text().toStdString();
    form.keywordFileInput = field(QStringLiteral("keywordFileInput"))->text().toStdString();
    form.archiveEnabled = checkBox(QStringLiteral("archiveEnabled"))->isChecked();
    form.jsonEnabled = checkBox(QStringLiteral("jsonEnabled"))->isChecked();
    form.keywordFilteringEnabled = checkBox(QStringLiteral("keywordFilteringEnabled"))->isChecked();
    return form;
}

void MainWindow::setStatus(const QString& text) {
    status_->setText(text);
}

void MainWindow::setStartEnabled(bool enabled) {
    button(QStringLiteral("Start"))->setEnabled(enabled);
}

QPushButton* MainWindow::button(const QString& text) const {
    return findChild<QPushButton*>(text);
}

QLineEdit* MainWindow::field(const QString& key) const {
    return findChild<QLineEdit*>(key);
}

QCheckBox* MainWindow::checkBox(const QString& key) const {
    return findChild<QCheckBox*>(key);
}

QStringList MainWindow::menuEntries() {
    return {QStringLiteral("Cut"), QStringLiteral("Copy"), QStringLiteral("Paste"),
            QStringLiteral("Help"), QStringLiteral("Quit")};
}

void MainWindow::bringToFront() {
    show();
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
    emit eventRaised(kCloseAttemptEvent);
}

void MainWindow::showMenu(const QPoint& globalPos) {
    // A menu without parent keeps the system's menu colours.
    QMenu menu;
    for (const QString& entry : menuEntries()) {
        menu.addAction(entry);
    }
    if (QAction* chosen = menu.exec(globalPos)) {
        emit eventRaised(chosen->text());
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

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ContextMenu) {
        showMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    // Presses that reach the window come from its background, labels and images: the
    // input elements keep theirs. Such a press starts moving the window.
    if (event->button() == Qt::LeftButton) {
        dragging_ = true;
        dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - dragOffset_);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
    dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

}  // namespace tavrin::gui
