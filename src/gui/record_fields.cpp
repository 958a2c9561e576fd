#include "gui/record_fields.h"

#include <QLabel>

#include "engine/settings/settings_store.h"
#include "gui/form_elements.h"
#include "gui/theme.h"

namespace tavrin::gui {

namespace {

constexpr std::string_view kExaminerKey = "-examiner-";
constexpr std::string_view kDfxmlKey = "-dfxmlEnabled-";
constexpr std::string_view kBodyfileKey = "-bodyfileEnabled-";

}  // namespace

RecordFieldValues RecordFieldValues::from(const SettingsStore& settings) {
    RecordFieldValues values;
    const SettingsValue examiner = settings.getEntry(kExaminerKey, "");
    values.examiner =
        examiner.is_string() ? QString::fromStdString(examiner.get<std::string>()) : QString();
    values.dfxml = settingsTruth(settings.getEntry(kDfxmlKey, false));
    values.bodyfile = settingsTruth(settings.getEntry(kBodyfileKey, false));
    return values;
}

void RecordFields::addTextFields(QBoxLayout* column, const RecordFieldValues& initial) {
    const QString examinerTip =
        QStringLiteral("Who collects (optional): named in the acquisition record and the DFXML");
    const QString notesTip = QStringLiteral("Notes of this run (optional), kept in its record");
    examiner_ = makeField(QStringLiteral("examiner"), initial.examiner, examinerTip);
    addLabelled(column, makeLabel(QStringLiteral("Examiner"), examinerTip), examiner_);
    notes_ = makeField(QStringLiteral("notes"), QString(), notesTip);
    addLabelled(column, makeLabel(QStringLiteral("Notes"), notesTip), notes_);
}

void RecordFields::addBoxes(QBoxLayout* boxes, const RecordFieldValues& initial) {
    dfxml_ =
        makeCheckBox(QStringLiteral("dfxmlEnabled"), QStringLiteral("Write DFXML"), initial.dfxml,
                     26, QStringLiteral("Describe every file in DFXML 2.0 for other tools"));
    boxes->addWidget(dfxml_);
    bodyfile_ = makeCheckBox(QStringLiteral("bodyfileEnabled"), QStringLiteral("Write Bodyfile"),
                             initial.bodyfile, 26,
                             QStringLiteral("Write the Sleuth Kit's bodyfile for a timeline"));
    boxes->addWidget(bodyfile_);
}

void RecordFields::fill(RunRequest& request) const {
    request.examiner = examiner_->text().toStdString();
    request.notes = notes_->text().toStdString();
    request.dfxmlEnabled = dfxml_->isChecked();
    request.bodyfileEnabled = bodyfile_->isChecked();
}

void RecordFields::store(SettingsStore& settings, const RunRequest& request) {
    settings.setEntry(kExaminerKey, request.examiner);
    settings.setEntry(kDfxmlKey, request.dfxmlEnabled);
    settings.setEntry(kBodyfileKey, request.bodyfileEnabled);
}

}  // namespace tavrin::gui
