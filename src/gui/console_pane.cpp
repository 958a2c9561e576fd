#include "gui/console_pane.h"

#include <QScrollBar>
#include <QTextCursor>

#include "gui/console_capture.h"

namespace tavrin::gui {

namespace {
// One batch every few tens of milliseconds keeps a run that prints hundreds of thousands of
// lines from flooding the window, while lines still appear without a visible delay.
constexpr int kBatchMs = 40;
// A batch larger than this is split, so the window answers the user between the parts.
constexpr qsizetype kMaxBatchBytes = 512 * 1024;
}  // namespace

ConsolePane::ConsolePane(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    batch_.setSingleShot(true);
    connect(&batch_, &QTimer::timeout, this, &ConsolePane::drain);
}

void ConsolePane::follow(ConsoleCapture* capture) {
    capture_ = capture;
    connect(capture, &ConsoleCapture::dataAvailable, this, &ConsolePane::scheduleDrain,
            Qt::QueuedConnection);
    scheduleDrain();
}

void ConsolePane::scheduleDrain() {
    if (!batch_.isActive()) {
        batch_.start(kBatchMs);
    }
}

void ConsolePane::drain() {
    if (capture_ == nullptr) {
        return;
    }
    QByteArray bytes = leftover_ + capture_->takePending();
    leftover_.clear();
    if (bytes.size() > kMaxBatchBytes) {
        // Show the first part now and keep the rest in front of what comes next; the next part
        // follows as soon as the window has served its other events.
        const qsizetype cut = bytes.lastIndexOf('\n', kMaxBatchBytes);
        const qsizetype at = cut > 0 ? cut + 1 : kMaxBatchBytes;
        leftover_ = bytes.mid(at);
        bytes.truncate(at);
        batch_.start(0);
    }
    appendBytes(bytes);
}

void ConsolePane::appendBytes(const QByteArray& bytes) {
    if (!bytes.isEmpty()) {
        appendText(decoder_.decode(bytes));
    }
}

void ConsolePane::appendText(const QString& text) {
    if (text.isEmpty()) {
        return;
    }
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

}  // namespace tavrin::gui
