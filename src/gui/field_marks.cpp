/*
 * Marks a form field with a style, a tooltip and a message label, and undoes all three at the
 * field's next edit. makeMessage has to run for a field before mark does, because mark fetches the
 * label with at(), which throws when there is none.
 */
#include "gui/field_marks.h"

#include "gui/theme.h"

namespace tavrin::gui {

QLabel* FieldMarks::makeMessage(FormField which) {
    auto* message = new QLabel;
    message->setObjectName(QStringLiteral("fieldMessage"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setStyleSheet(fieldMessageStyleSheet());
    message->hide();
    messages_[which] = message;
    return message;
}

void FieldMarks::mark(FormField which, QLineEdit* edit, const QString& message) {
    // Only the first mark saves the tooltip and connects. Marking again would otherwise save the
    // error message as the field's own tooltip and add a second connection.
    if (!marks_.contains(which)) {
        Mark mark;
        mark.tooltip = edit->toolTip();
        mark.clearOnEdit = QObject::connect(edit, &QLineEdit::textChanged, owner_,
                                            [this, which, edit] { unmark(which, edit); });
        marks_.emplace(which, std::move(mark));
    }
    edit->setStyleSheet(markedFieldStyleSheet());
    edit->setToolTip(message);
    QLabel* shown = messages_.at(which);
    shown->setText(message);
    shown->show();
}

void FieldMarks::unmark(FormField which, QLineEdit* edit) {
    const auto found = marks_.find(which);
    if (found == marks_.end()) {
        return;
    }
    edit->setStyleSheet(QString());
    edit->setToolTip(found->second.tooltip);
    // Disconnecting comes before the erase because the connection handle lives in the erased
    // entry.
    QObject::disconnect(found->second.clearOnEdit);
    marks_.erase(found);
    messages_.at(which)->hide();
    messages_.at(which)->clear();
}

QLabel* FieldMarks::message(FormField which) const {
    const auto found = messages_.find(which);
    return found == messages_.end() ? nullptr : found->second;
}

}  // namespace tavrin::gui
