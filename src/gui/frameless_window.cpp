// Window behaviour shared by the dialogs and the questions.
#include "gui/frameless_window.h"

#include <QByteArray>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QWindow>
#include <algorithm>

namespace tavrin::gui {

FramelessWindow::FramelessWindow(const QString& title, const WindowShape& shape, QWidget* parent)
    : QDialog(parent), shape_(shape) {
    setWindowTitle(title);
    Qt::WindowFlags flags = Qt::Dialog;
    if (!shape.titleBar) {
        flags |= Qt::FramelessWindowHint;
    } else {
        flags |= Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    }
    if (shape.keepOnTop) {
        flags |= Qt::WindowStaysOnTopHint;
    }
    // setWindowFlags replaces the whole set, so the flags are gathered first and set once.
    setWindowFlags(flags);
    setModal(shape.modal);
    setWindowModality(shape.modal ? Qt::ApplicationModal : Qt::NonModal);
    setWindowOpacity(0.99);
}

// Has to be called once the layout is installed, since without one it does nothing. SetFixedSize
// then holds the window at the layout's size hint, also when the contents change later.
void FramelessWindow::finishLayout() {
    if (!shape_.resizable && layout() != nullptr) {
        layout()->setSizeConstraint(QLayout::SetFixedSize);
    }
}

void FramelessWindow::mousePressEvent(QMouseEvent* event) {
    // With a title bar the window system does the dragging, so only windows without one are moved
    // by a left press on their ground.
    if (shape_.titleBar || event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    event->accept();
    // The window system moves the window where it can (Wayland needs it); elsewhere the
    // window follows the pointer itself.
    if (windowHandle() != nullptr && windowHandle()->startSystemMove()) {
        return;
    }
    drag_.start(*this, *event);
}

void FramelessWindow::mouseMoveEvent(QMouseEvent* event) {
    if (drag_.follow(*this, *event)) {
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void FramelessWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && drag_.stop()) {
        event->accept();
        return;
    }
    QDialog::mouseReleaseEvent(event);
}

void FramelessWindow::keyPressEvent(QKeyEvent* event) {
    // Without an onEnter_ handler, Enter reaches QDialog, which presses the default button if
    // there is one.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && onEnter_) {
        event->accept();
        onEnter_();
        return;
    }
    // Escape is consumed even without a handler, so QDialog's own rejection on Escape never closes
    // the window.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        if (onEscape_) {
            onEscape_();
        }
        return;
    }
    QDialog::keyPressEvent(event);
}

// Runs the dialog to its end and returns its result code. A given exec hook takes the place of the
// event loop, and its return value is passed on unchanged.
int runDialog(QDialog& dialog, const DialogExec& exec) {
    if (exec) {
        return exec(dialog);
    }
    if (dialog.windowModality() != Qt::NonModal) {
        return dialog.exec();
    }
    // QDialog::exec would make the dialog modal, so a non-modal one gets a loop of its own.
    // finished is connected before the dialog is shown, so a dialog that ends at once still stops
    // the loop.
    QEventLoop loop;
    QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    loop.exec(QEventLoop::DialogExec);
    return dialog.result();
}

// Data that cannot be decoded as an image gives a null pixmap, which iconFromBase64 turns into an
// empty icon.
QPixmap pixmapFromBase64(std::string_view base64) {
    QPixmap pixmap;
    pixmap.loadFromData(
        QByteArray::fromBase64(QByteArray(base64.data(), qsizetype(base64.size()))));
    return pixmap;
}

QIcon iconFromBase64(std::string_view base64) {
    const QPixmap pixmap = pixmapFromBase64(base64);
    if (pixmap.isNull()) {
        return {};
    }
    // Square, centred on a clear ground: a title bar or task bar scales an icon to a square,
    // which would squeeze any other shape.
    const int side = std::max(pixmap.width(), pixmap.height());
    // A 40 x 20 picture gives a 40 x 40 square with the picture drawn at (0, 10).
    QPixmap square(side, side);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.drawPixmap((side - pixmap.width()) / 2, (side - pixmap.height()) / 2, pixmap);
    // Painting has to end before the pixmap is copied into the icon.
    painter.end();
    return QIcon(square);
}

// The button is a child of the dialog, but the row has no parent until the caller adds it to a
// layout.
QHBoxLayout* closeButtonRow(QDialog* dialog, std::string_view redX) {
    auto* row = new QHBoxLayout;
    auto* button = new QPushButton(dialog);
    button->setObjectName(QStringLiteral("_quit_"));
    button->setToolTip(QStringLiteral("Closes window"));
    button->setIcon(iconFromBase64(redX));
    button->setIconSize(QSize(25, 25));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then press
    // this one and close the window.
    button->setAutoDefault(false);
    button->setFlat(true);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: #282923; color: #282923; border: none; padding: 0; }"));
    QObject::connect(button, &QPushButton::clicked, dialog,
                     [dialog] { dialog->done(DialogEvent::Quit); });
    row->addStretch(1);
    row->addWidget(button);
    return row;
}

QLabel* bannerLabel(std::string_view base64) {
    auto* label = new QLabel;
    label->setPixmap(pixmapFromBase64(base64));
    return label;
}

QLabel* emptyTextRow(QWidget* parent) {
    return new QLabel(QString(), parent);
}

}  // namespace tavrin::gui
