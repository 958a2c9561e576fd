#include "gui/console_output.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <cstdio>
#include <string>

namespace tavrin::gui {

void ConsoleOutput::print(std::string_view line) {
    std::string whole(line);
    whole += '\n';
    // One write per line, so lines of different threads never mix.
    std::lock_guard lock(mutex_);
    std::fwrite(whole.data(), 1, whole.size(), stdout);
    std::fflush(stdout);
}

void RecordingOutput::print(std::string_view line) {
    inner_.print(line);
    // A line with line breaks shows as several on the console; the trailing one makes an
    // empty line, which a summary kept as text does not need.
    QString text = QString::fromUtf8(line.data(), qsizetype(line.size()));
    while (text.endsWith(QLatin1Char('\n'))) {
        text.chop(1);
    }
    lines_ << text;
}

void ConsoleOutput::setStatus(std::string_view text) {
    QPointer<QLabel> field = status_;
    if (field.isNull()) {
        return;
    }
    const QString value = QString::fromUtf8(text.data(), qsizetype(text.size()));
    if (QThread::currentThread() == field->thread()) {
        field->setText(value);
        return;
    }
    // Queued updates arrive in the order they were made, and before any later event that the
    // worker posts (its end event included).
    QMetaObject::invokeMethod(
        field.data(),
        [field, value] {
            if (field) {
                field->setText(value);
            }
        },
        Qt::QueuedConnection);
}

}  // namespace tavrin::gui
