/*
 * Builds the form's widgets and layouts and picks the folder where a chooser opens. Widths are
 * counted in characters and turned into pixels through charWidth, so they follow the font. Most
 * makers return objects without a parent, which the caller has to place in a layout or under a
 * widget. The one shared state is the last browsed folder, which rememberBrowsed writes and
 * browseStartFolder reads, and which lasts as long as the program runs.
 */
#include "gui/form_elements.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>

#include "gui/form_layout.h"
#include "gui/theme.h"

namespace tavrin::gui {

int charWidth(const QFont& font) {
    return QFontMetrics(font).horizontalAdvance(QLatin1Char('0'));
}

QPixmap pixmapFrom(std::string_view base64) {
    QPixmap pixmap;
    pixmap.loadFromData(
        QByteArray::fromBase64(QByteArray(base64.data(), qsizetype(base64.size()))));
    return pixmap;
}

QHBoxLayout* centred(QWidget* widget) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(widget);
    row->addStretch();
    return row;
}

// setLayout makes the holder the owner of the layout and the parent of its widgets, so the layout
// must not already belong to another widget.
QWidget* holding(QLayout* layout) {
    auto* holder = new QWidget;
    layout->setContentsMargins(0, 0, 0, 0);
    holder->setLayout(layout);
    return holder;
}

QVBoxLayout* bareColumn(QWidget* owner) {
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setAlignment(Qt::AlignTop);
    return column;
}

QLineEdit* makeField(const QString& key, const QString& text, const QString& tooltip) {
    auto* field = new QLineEdit(text);
    field->setObjectName(key);
    field->setToolTip(tooltip);
    setFieldWidth(field, kFieldChars);
    return field;
}

void setFieldWidth(QLineEdit* field, int chars) {
    // With a "0" 8 pixels wide, 45 characters give 45 * 8 + 8 = 368 pixels. The width is fixed, so
    // a later font change needs another call.
    field->setFixedWidth(charWidth(field->font()) * chars + 8);
}

QCheckBox* makeCheckBox(const QString& key, const QString& text, bool checked, int widthChars,
                        const QString& tooltip) {
    auto* box = new QCheckBox(text);
    box->setObjectName(key);
    box->setFont(shellFont(kLabelPointSize));
    box->setChecked(checked);
    box->setToolTip(tooltip);
    // Zero or less leaves the box at its natural width.
    if (widthChars > 0) {
        box->setMinimumWidth(charWidth(box->font()) * widthChars);
    }
    return box;
}

QLabel* makeImage(std::string_view base64) {
    auto* image = new QLabel;
    image->setPixmap(pixmapFrom(base64));
    image->setAlignment(Qt::AlignCenter);
    return image;
}

QLabel* makeLabel(const QString& text, const QString& tooltip) {
    auto* label = new QLabel(text);
    label->setFont(shellFont(kLabelPointSize));
    label->setToolTip(tooltip);
    return label;
}

void addLabelled(QBoxLayout* column, QLabel* label, QWidget* field) {
    auto* pair = new QVBoxLayout;
    pair->setSpacing(2);
    pair->addWidget(label);
    pair->addWidget(field);
    column->addLayout(pair);
}

QLabel* makeEmptyText(const QFont& font, int widthChars, bool lineHigh) {
    return new EmptyText(charWidth(font) * widthChars, lineHigh);
}

namespace {

QString& lastBrowsedFolder() {
    static QString folder;
    return folder;
}

}  // namespace

QString browseStartFolder(const QString& fieldText) {
    const QFileInfo held(fieldText.trimmed());
    if (!fieldText.trimmed().isEmpty() && held.exists()) {
        // An existing "/data/list.txt" opens the chooser at "/data", an existing folder at itself.
        return held.isDir() ? held.absoluteFilePath() : held.absolutePath();
    }
    // The remembered folder may have been removed since it was noted, so it is checked again.
    if (!lastBrowsedFolder().isEmpty() && QFileInfo(lastBrowsedFolder()).isDir()) {
        return lastBrowsedFolder();
    }
    return QDir::homePath();
}

void rememberBrowsed(const QString& chosen) {
    const QFileInfo info(chosen);
    // An empty path, as Qt's choosers return on cancel, keeps the folder remembered before.
    if (!chosen.isEmpty()) {
        lastBrowsedFolder() = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    }
}

}  // namespace tavrin::gui
