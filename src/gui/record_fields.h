#pragma once
// The form's fields of the acquisition record: "Examiner" and "Notes" below Item # (the examiner
// kept in the settings, the notes for one run), and the boxes that ask for the DFXML and the
// bodyfile beside the other collection types.
#include <QBoxLayout>
#include <QCheckBox>
#include <QLineEdit>
#include <QString>

#include "engine/run/run_parameters.h"

namespace tavrin {
class SettingsStore;
}

namespace tavrin::gui {

struct RecordFieldValues {
    QString examiner;
    bool dfxml = false;
    bool bodyfile = false;
    static RecordFieldValues from(const SettingsStore& settings);
};

class RecordFields {
  public:
    // Each adds its widgets to the column or the boxes and returns them for the form's lock.
    void addTextFields(QBoxLayout* column, const RecordFieldValues& initial);
    void addBoxes(QBoxLayout* boxes, const RecordFieldValues& initial);
    // The widgets that lock with the form while a run lasts.
    std::vector<QWidget*> widgets() const { return {examiner_, notes_, dfxml_, bodyfile_}; }

    // The fields into the run's request.
    void fill(RunRequest& request) const;
    // What a start keeps for the next: the examiner and the two boxes, never the notes.
    static void store(SettingsStore& settings, const RunRequest& request);

    QLineEdit* examiner() const { return examiner_; }
    QLineEdit* notes() const { return notes_; }
    QCheckBox* dfxml() const { return dfxml_; }
    QCheckBox* bodyfile() const { return bodyfile_; }

  private:
    QLineEdit* examiner_ = nullptr;
    QLineEdit* notes_ = nullptr;
    QCheckBox* dfxml_ = nullptr;
    QCheckBox* bodyfile_ = nullptr;
};

}  // namespace tavrin::gui
