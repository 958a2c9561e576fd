/*
 * Builds a small modal dialog with a centred text and one OK button, and runs it until it is
 * closed. As the window has no title bar, the two mouse handlers move it: a press stores an offset
 * that later moves subtract.
 */
#include "gui/completion_message.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/frameless_window.h"
#include "gui/shell_dialogs.h"

namespace tavrin::gui {

CompletionMessage::CompletionMessage(std::string_view iconBase64, QWidget* parent,
                                     const QString& message)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("CompletionMessage"));
    setModal(true);
    // Base64 text that yields no icon leaves the window icon unset and the dialog still opens.
    if (const QIcon icon = iconFromBase64(iconBase64); !icon.isNull()) {
        setWindowIcon(icon);
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    auto* text = new QLabel(message);
    text->setObjectName(QStringLiteral("message"));
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* ok = new QPushButton(QStringLiteral("OK"));
    ok->setObjectName(QStringLiteral("OK"));
    ok->setDefault(true);
    ok->setAutoDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(ok);
    row->addStretch();
    column->addLayout(row);
    applyTheme(this);
    ok->setFocus();
}

void CompletionMessage::mousePressEvent(QMouseEvent* event) {
    // With the frame's corner at (100, 100), a press at (130, 110) stores (30, 10); dragging to
    // (150, 130) then moves the corner to (120, 120), keeping the grabbed point under the pointer.
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void CompletionMessage::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        move(event->globalPosition().toPoint() - dragOffset_);
    }
}

void showCompletionMessage(std::string_view iconBase64, QWidget* parent, const QString& text) {
    CompletionMessage message(iconBase64, parent, text);
    message.exec();
}

}  // namespace tavrin::gui
