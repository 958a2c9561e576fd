// The container-format dialog.
#include "gui/dialogs_archive.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "gui/theme.h"

namespace tavrin::gui {
namespace {

// Lets the user pick TAR or ZIP for the archive and keeps the choice in two settings switches. In
// silent mode the switches are read from the store, made exclusive, written back and turned into a
// format name without a window. Otherwise a dialog fills two radio buttons from the same switches
// and ends with an event: Apply stores the buttons, Quit reads the store again, and a window ended
// in another way gives no format. The theme is set before the dialog is built, because its
// constructor applies the theme while laying itself out.
constexpr const char* kTarKey = "-tarEnabled-";
constexpr const char* kZipKey = "-zipEnabled-";

class ArchiveDialog : public FramelessWindow {
  public:
    ArchiveDialog(SettingsStore& settings, const BuiltinImageSet& images, PlatformKind kind,
                  std::optional<QSize> size, QWidget* parent)
        : FramelessWindow(QStringLiteral("Container Format"), shapeFor(kind), parent) {
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(closeButtonRow(this, images.closeButton));
        layout->addWidget(bannerLabel(images.archiveSettingsBanner), 0, Qt::AlignHCenter);

        auto* column = new QWidget(this);
        auto* rows = new QVBoxLayout(column);
        rows->setContentsMargins(0, 0, 0, 0);
        // A button group is exclusive by default, so checking one button unchecks the other. TAR
        // is added before ZIP, and with both switches stored as on the later ZIP check clears TAR.
        auto* group = new QButtonGroup(column);
        group->setObjectName(QStringLiteral("Radio1"));
        tar_ = addChoice(rows, group, QStringLiteral("TAR"), QStringLiteral("tt_TAR"),
                         settingsTruth(settings.getEntry(kTarKey, true)));
        zip_ = addChoice(rows, group, QStringLiteral("ZIP"), QStringLiteral("tt_lace"),
                         settingsTruth(settings.getEntry(kZipKey, false)));
        layout->addWidget(column, 0, Qt::AlignTop | Qt::AlignLeft);

        layout->addWidget(emptyTextRow(this));
        auto* apply = new QPushButton(QStringLiteral("Apply"), this);
        apply->setObjectName(QStringLiteral("Apply"));
        // An automatic default button would take Return for itself; with that off, Return is left
        // to keyPressEvent.
        apply->setAutoDefault(false);
        connect(apply, &QPushButton::clicked, this, [this] { done(DialogEvent::Apply); });
        layout->addWidget(apply, 0, Qt::AlignLeft);
        applyTheme(this);
        finishLayout();
        // The selected format has the focus: the arrows move the selection, Return applies it
        // and Escape closes the dialog as its red X does.
        (zip_->isChecked() ? zip_ : tar_)->setFocus();
        if (size) {
            // A layout constraint can force the window back to the layout's own size, so it is
            // lifted before the requested size is set.
            layout->setSizeConstraint(QLayout::SetNoConstraint);
            resize(*size);
        }
    }

    bool tarSelected() const { return tar_->isChecked(); }

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                done(DialogEvent::Apply);
                return;
            case Qt::Key_Escape:
                done(DialogEvent::Quit);
                return;
            case Qt::Key_Up:
            case Qt::Key_Down:
                // Two choices: either arrow selects the other one.
                (tar_->isChecked() ? zip_ : tar_)->setChecked(true);
                (tar_->isChecked() ? tar_ : zip_)->setFocus();
                return;
            default:
                FramelessWindow::keyPressEvent(event);
        }
    }

  public:
    bool zipSelected() const { return zip_->isChecked(); }

    // "TAR", "ZIP" or nothing, from two switches in that order of preference.
    static std::optional<QString> formatOf(bool tar, bool zip) {
        // TAR is tested first, so formatOf(true, false) and formatOf(true, true) both give "TAR",
        // and formatOf(false, true) gives "ZIP".
        if (tar) {
            return QStringLiteral("TAR");
        }
        if (zip) {
            return QStringLiteral("ZIP");
        }
        return std::nullopt;
    }

  private:
    // Static because it runs while the base class is still being constructed, before this object's
    // members exist.
    static WindowShape shapeFor(PlatformKind kind) {
        if (kind == PlatformKind::Mac) {
            return {.titleBar = true, .modal = false, .resizable = false};
        }
        return {.titleBar = false, .modal = true, .resizable = true};
    }

    // Builds one row, a radio button without text and a label beside it that carries the text and
    // the tooltip. The returned pointer is owned by the Qt widget tree, so the dialog keeps it in
    // tar_ or zip_ without deleting it.
    QRadioButton* addChoice(QVBoxLayout* rows, QButtonGroup* group, const QString& key,
                            const QString& tooltip, bool selected) {
        auto* row = new QHBoxLayout;
        auto* button = new QRadioButton(this);
        button->setObjectName(key);
        // The button joins the group before its state is set; otherwise the group could not clear
        // the other button when this one is checked.
        group->addButton(button);
        button->setChecked(selected);
        auto* label = new QLabel(key, this);
        label->setObjectName(key + QStringLiteral("_text"));
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setToolTip(tooltip);
        row->addWidget(button);
        row->addWidget(label);
        row->addStretch(1);
        rows->addLayout(row);
        return button;
    }

    QRadioButton* tar_ = nullptr;
    QRadioButton* zip_ = nullptr;
};

// Stores the two buttons' states, "-tarEnabled-" first.
void writeChoice(SettingsStore& settings, const ArchiveDialog& dialog) {
    settings.setEntry(kTarKey, dialog.tarSelected());
    settings.setEntry(kZipKey, dialog.zipSelected());
}

}  // namespace

std::optional<QString> chooseArchiveFormat(SettingsStore& settings, const BuiltinImageSet& images,
                                           bool silentRead, QWidget* parent,
                                           const DialogHooks& hooks) {
    setCurrentTheme(QStringLiteral("Dark Grey 11 "));
    if (silentRead) {
        // The choice the dialog would show, read from the store: the same two writes, no window.
        // The buttons are one exclusive group in which ZIP is set last, so ZIP wins when a
        // hand-edited file has both on.
        const bool zip = settingsTruth(settings.getEntry(kZipKey, false));
        // TAR counts only while ZIP is off. An empty store gives zip false and tar true, so the
        // result is "TAR"; with both stored as off, both stay off and no format is returned.
        const bool tar = !zip && settingsTruth(settings.getEntry(kTarKey, true));
        settings.setEntry(kTarKey, tar);
        settings.setEntry(kZipKey, zip);
        return ArchiveDialog::formatOf(tar, zip);
    }

    ArchiveDialog dialog(settings, images, hooks.kind, std::nullopt, parent);
    const int event = runDialog(dialog, hooks.exec);
    // Stays empty unless one of the two branches below fills it, which is how a window closed
    // without Apply or Quit is reported.
    std::optional<QString> format;
    if (event == DialogEvent::Apply) {
        // The buttons are stored first and then read again for the result, so the returned format
        // matches what was just saved.
        writeChoice(settings, dialog);
        format = ArchiveDialog::formatOf(dialog.tarSelected(), dialog.zipSelected());
    } else if (event == DialogEvent::Quit) {
        // The saved choice stands; a key never stored counts as its button's state.
        format = ArchiveDialog::formatOf(
            settingsTruth(settings.getEntry(kTarKey, dialog.tarSelected())),
            settingsTruth(settings.getEntry(kZipKey, dialog.zipSelected())));
    }
    dialog.close();
    return format;
}

}  // namespace tavrin::gui
