#pragma once
// The marks a refused start check leaves on the form: the field outlined, the reason as its
// tooltip and as a message under it. Editing the field takes its mark away.
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <map>

namespace tavrin::gui {

// The form's text fields and switches, by element.
enum class FormField { CaseId, SourceId, TargetFolder, KeywordFile };
enum class FormSwitch { Archive, Json, KeywordFiltering };

class FieldMarks {
  public:
    // `owner` holds the connections that clear a mark when its field is edited.
    explicit FieldMarks(QObject* owner) : owner_(owner) {}

    // The message line under a field, hidden while the field is not marked.
    QLabel* makeMessage(FormField which);
    void mark(FormField which, QLineEdit* edit, const QString& message);
    void unmark(FormField which, QLineEdit* edit);
    bool marked(FormField which) const { return marks_.contains(which); }
    QLabel* message(FormField which) const;
    // Any field marked, or none.
    bool empty() const { return marks_.empty(); }
    FormField first() const { return marks_.begin()->first; }

  private:
    struct Mark {
        QString tooltip;  // the field's own
        QMetaObject::Connection clearOnEdit;
    };

    QObject* owner_;
    std::map<FormField, QLabel*> messages_;
    std::map<FormField, Mark> marks_;
};

}  // namespace tavrin::gui
