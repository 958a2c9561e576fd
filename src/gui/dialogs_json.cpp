// The JSON options dialog.
#include "gui/dialogs_json.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <string_view>

#include "engine/base/tavrin_error.h"
#include "engine/base/text_render.h"
#include "engine/hashsets/hash_set_file.h"
#include "engine/vics/file_class.h"
#include "gui/form_elements.h"
#include "gui/theme.h"

namespace tavrin::gui {
namespace {

// One check box: its label, element key, settings key and its state when the key is absent.
struct CheckBoxRow {
    const char* label;
    const char* elementKey;
    const char* settingsKey;
    bool fallback;
    // A pointer to the JsonBoxValues field this box stands for, so that one loop can read or write
    // every row with values.*(row.value). For the SHA-1 row this reaches values.sha1.
    bool JsonBoxValues::*value;
};

// The table order is the order of the boxes on screen and of the settings writes. With no stored
// keys, Images and Videos start on and the other three off.
constexpr CheckBoxRow kClassBoxes[] = {
    {"Images", "jsonft_images", "-jsonft_images-", true, &JsonBoxValues::images},
    {"Videos", "jsonft_videos", "-jsonft_videos-", true, &JsonBoxValues::videos},
    {"Office Documents", "jsonft_documents", "-jsonft_documents-", false,
     &JsonBoxValues::documents},
    {"PDF", "jsonft_pdf", "-jsonft_pdf-", false, &JsonBoxValues::pdf},
    {"Archives", "jsonft_archive", "-jsonft_archive-", false, &JsonBoxValues::archive},
};
// Kept outside the tables, as is One Filesystem below, because applyJsonOptions copies each of the
// two into an option field of its own.
constexpr CheckBoxRow kPhysicalLocationBox{"Physical Location", "physical_location",
                                           "-physical_location-", false,
                                           &JsonBoxValues::physicalLocation};
constexpr CheckBoxRow kOneFilesystemBox{"One Filesystem", "one_filesystem", "-one_filesystem-",
                                        false, &JsonBoxValues::oneFilesystem};
// The digests beyond MD5 (always computed), each a report column.
constexpr CheckBoxRow kDigestBoxes[] = {
    {"SHA-1", "digest_sha1", "-digest_sha1-", false, &JsonBoxValues::sha1},
    {"SHA-256", "digest_sha256", "-digest_sha256-", false, &JsonBoxValues::sha256},
};

// Gathers the nine rows (five classes, two single boxes, two digests) for the silent read. The
// pointers refer to constants with static lifetime, so they stay valid after the return. A new
// table must be added here as well as to a dialog column, or the silent read would leave its
// values at their defaults.
std::vector<const CheckBoxRow*> allBoxes() {
    std::vector<const CheckBoxRow*> rows;
    for (const CheckBoxRow& row : kClassBoxes) {
        rows.push_back(&row);
    }
    rows.push_back(&kPhysicalLocationBox);
    rows.push_back(&kOneFilesystemBox);
    for (const CheckBoxRow& row : kDigestBoxes) {
        rows.push_back(&row);
    }
    return rows;
}

constexpr std::string_view kNoClassMessage =
    "At least 1 File Type must be selected in JSON Options";

QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(QFont(QStringLiteral("Helvetica"), 13, QFont::Bold));
    label->setStyleSheet(QStringLiteral("QLabel { border: 2px ridge #6b6e75; padding: 1px 3px; }"));
    return label;
}

// The hash sets in the settings: "FILE=LABEL" texts, and the labels left out.
constexpr const char* kHashSetsKey = "-hash_sets-";
// Sets are left out by label and not by path, which is why addSet keeps the labels in the list
// distinct.
constexpr const char* kLeaveOutSetsKey = "-leave_out_sets-";

// Reads a list of texts and tolerates a damaged entry: a missing key or a value that is not an
// array gives an empty list, and items that are not strings are skipped. For example, ["a", 5,
// "b"] gives "a" and "b".
std::vector<std::string> storedTexts(const SettingsStore& settings, const char* key) {
    std::vector<std::string> texts;
    const SettingsValue value = settings.getEntry(key, SettingsValue::array());
    if (value.is_array()) {
        for (const SettingsValue& item : value) {
            if (item.is_string()) {
                texts.push_back(item.get<std::string>());
            }
        }
    }
    return texts;
}

// Expects freshly made values: the parsed sets are appended to hashSets, while leaveOutSets is
// replaced as a whole.
void readStoredSets(const SettingsStore& settings, JsonBoxValues& values) {
    for (const std::string& text : storedTexts(settings, kHashSetsKey)) {
        values.hashSets.push_back(parseHashSetSpec(text));
    }
    values.leaveOutSets = storedTexts(settings, kLeaveOutSetsKey);
}

// Each list item carries its path and label as separate data, because the visible text "label
// (path)" could not be split reliably when either part contains brackets.
constexpr int kPathRole = Qt::UserRole;
constexpr int kLabelRole = Qt::UserRole + 1;

const QString kPhysicalLocationOffTip = QStringLiteral(
    "Available on Windows only: start sectors are read from NTFS volumes with The Sleuth "
    "Kit's tools, which this system does not run.");

// Which of the two option dialogs: the package's classes, or the options of every collection.
enum class OptionsPart { PackageClasses, CollectionOptions };

// The window behind both option dialogs. Its constructor builds all three columns and fills them
// from the store, values() collects the current state of every box and set, and onApply() hands
// that to applyJsonOptions, which writes the store and fills options_. Edits stay in the widgets
// until then, so Quit leaves the store as it was.
class JsonDialog : public FramelessWindow {
  public:
    JsonDialog(SettingsStore& settings, Output& out, RunLog& log, const BuiltinImageSet& images,
               PlatformKind kind, std::optional<QSize> columnSize, QWidget* parent,
               std::function<QString(QWidget*)> chooseFile,
               OptionsPart part = OptionsPart::PackageClasses)
        : FramelessWindow(part == OptionsPart::PackageClasses
                              ? QStringLiteral("JSON File Types")
                              : QString::fromUtf8(kCollectionOptionsTitle),
                          shapeFor(kind), parent),
          settings_(settings),
          out_(out),
          log_(log) {
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(closeButtonRow(this, images.closeButton));
        if (part == OptionsPart::PackageClasses) {
            layout->addWidget(bannerLabel(images.jsonSettingsBanner), 0, Qt::AlignHCenter);
        }

        // Every box is made, so that Apply stores them all; each dialog shows its own. The
        // package's classes change only the package; the digests, hash sets, one filesystem and
        // physical location change every collection's report.
        QWidget* fileTypes = fileTypesColumn(columnSize);
        QWidget* metaData = metaDataColumn(columnSize, kind);
        QWidget* hashSets = hashSetsColumn(columnSize, chooseFile);
        auto* columns = new QHBoxLayout;
        const bool package = part == OptionsPart::PackageClasses;
        for (QWidget* shown : {fileTypes, metaData, hashSets}) {
            // Shows the column when "is the file types column" and "is the package dialog" agree.
            // For CollectionOptions the second is false, so fileTypes is hidden while metaData and
            // hashSets are shown; for PackageClasses it is the other way round.
            if ((shown == fileTypes) == package) {
                columns->addWidget(shown, 0, Qt::AlignTop);
            } else {
                // A hidden column remains a child of the dialog and its boxes keep the states
                // loaded from the store, so values() still reads them and an apply writes them
                // back unchanged.
                shown->hide();
            }
        }
        columns->addStretch(1);
        layout->addLayout(columns);

        auto* apply = new QPushButton(QStringLiteral("Apply"), this);
        apply->setObjectName(QStringLiteral("Apply"));
        apply->setAutoDefault(false);
        connect(apply, &QPushButton::clicked, this, [this] { onApply(); });
        layout->addWidget(apply, 0, Qt::AlignLeft);
        applyTheme(this);
        finishLayout();
        boxes_.front().second->setFocus();
        // Enter applies as the Apply button does; Escape closes as the red X does.
        setKeys([this] { onApply(); }, [this] { done(DialogEvent::Quit); });
    }

    // Takes a snapshot of the widgets, hidden ones included. Each set in the list goes into
    // hashSets, and the label of a checked one goes into leaveOutSets as well.
    JsonBoxValues values() const {
        JsonBoxValues values;
        for (const auto& [row, box] : boxes_) {
            values.*(row->value) = box->isChecked();
        }
        for (int i = 0; i < sets_->count(); ++i) {
            const QListWidgetItem* item = sets_->item(i);
            const std::string label = item->data(kLabelRole).toString().toStdString();
            values.hashSets.push_back({item->data(kPathRole).toString().toStdString(), label});
            if (item->checkState() == Qt::Checked) {
                values.leaveOutSets.push_back(label);
            }
        }
        return values;
    }

    // Filled by an apply and empty lists before that. The reference points into the dialog, so a
    // caller must copy the options before the dialog is destroyed.
    const JsonOptions& options() const { return options_; }

    // Applies the boxes as they stand; the options are set by every apply.
    bool applyCurrent() { return applyJsonOptions(values(), settings_, out_, log_, options_); }

  private:
    // Static because it is called for the base class constructor, before the members of this class
    // exist.
    static WindowShape shapeFor(PlatformKind kind) {
        if (kind == PlatformKind::Mac) {
            return {.titleBar = true, .modal = false, .resizable = true};
        }
        return {.titleBar = false, .modal = true, .resizable = true};
    }

    void onApply() {
        // A refused apply leaves the window open for another selection. The box states and hash
        // sets are stored by then, since applyJsonOptions writes them before it checks the
        // classes.
        if (applyCurrent()) {
            done(DialogEvent::Apply);
        }
    }

    QWidget* column(std::optional<QSize> size) {
        auto* widget = new QWidget(this);
        auto* rows = new QVBoxLayout(widget);
        rows->setAlignment(Qt::AlignTop);
        if (size) {
            // With a size given the column is fixed to it; without one the layout sizes the column
            // to its contents.
            widget->setFixedSize(*size);
        }
        return widget;
    }

    void addBox(QWidget* column, const CheckBoxRow& row) {
        auto* box = new QCheckBox(QString::fromUtf8(row.label), column);
        box->setObjectName(QString::fromUtf8(row.elementKey));
        box->setChecked(settingsTruth(settings_.getEntry(row.settingsKey, row.fallback)));
        column->layout()->addWidget(box);
        // The address of the row is kept, so a row must come from the static tables and not from a
        // temporary. The callers that set a tooltip fetch the new box with boxes_.back(), which
        // relies on this being the last step.
        boxes_.push_back({&row, box});
    }

    QWidget* fileTypesColumn(std::optional<QSize> size) {
        QWidget* widget = column(size);
        widget->layout()->addWidget(heading(QStringLiteral("File Types"), widget));
        for (const CheckBoxRow& row : kClassBoxes) {
            addBox(widget, row);
        }
        widget->layout()->addWidget(emptyTextRow(widget));
        return widget;
    }

    QWidget* metaDataColumn(std::optional<QSize> size, PlatformKind kind) {
        QWidget* widget = column(size);
        widget->layout()->addWidget(heading(QStringLiteral("MetaData"), widget));
        auto* optional = new QLabel(QStringLiteral("(Optional Fields)"), widget);
        optional->setFont(QFont(QStringLiteral("Helvetica"), 9, QFont::Bold));
        widget->layout()->addWidget(optional);
        addBox(widget, kPhysicalLocationBox);
        // Must be fetched before the next addBox, which puts another box at the back of boxes_.
        QCheckBox* location = boxes_.back().second;
        location->setToolTip(
            QStringLiteral("Attempts to compute starting sector value for each collected file.\n"
                           "**Warning**Will significantly increase collection time!"));
        if (!isWindows(kind)) {
            // Start sectors come from The Sleuth Kit's tools on Windows NTFS volumes only.
            location->setEnabled(false);
            location->setToolTip(location->toolTip() + QStringLiteral("\n\n") +
                                 kPhysicalLocationOffTip);
        }
        addBox(widget, kOneFilesystemBox);
        boxes_.back().second->setToolTip(
            QStringLiteral("Collects only from the source folder's own filesystem: other disks,\n"
                           "shares and sticks mounted below it are listed, not entered."));
        for (const CheckBoxRow& row : kDigestBoxes) {
            addBox(widget, row);
            boxes_.back().second->setToolTip(
                QStringLiteral("Computes this digest of every file beside its MD5, in a report "
                               "column of its own."));
        }
        widget->layout()->addWidget(emptyTextRow(widget));
        return widget;
    }

    // The hash sets, each checked when its files keep a report row only; Add and Remove.
    QWidget* hashSetsColumn(std::optional<QSize> size, std::function<QString(QWidget*)> choose) {
        // The list is filled before any signal is connected, and leaveOut_ is created before the
        // handlers that use it, so loading the stored sets does not run them.
        QWidget* widget = column(size);
        widget->layout()->addWidget(heading(QStringLiteral("Hash Sets"), widget));
        sets_ = new QListWidget(widget);
        sets_->setObjectName(QStringLiteral("hash_sets"));
        sets_->setToolTip(
            QStringLiteral("Every file is matched against these sets; its report row names the\n"
                           "sets that hold it. A checked set is left out: its files keep their\n"
                           "row but go into neither the archive nor the package."));
        JsonBoxValues stored;
        readStoredSets(settings_, stored);
        for (const HashSetSpec& spec : stored.hashSets) {
            // A set starts checked when its label is among the stored labels to leave out. With
            // sets labelled "x" and "y" and the stored label "y", only the second is checked.
            addSet(spec, std::find(stored.leaveOutSets.begin(), stored.leaveOutSets.end(),
                                   spec.label) != stored.leaveOutSets.end());
        }
        // The list's own check boxes are drawn where the theme shows them; the choice is also a
        // labelled box below, for the set selected.
        sets_->setStyleSheet(
            QStringLiteral("QListWidget::indicator { width: 13px; height: 13px; border: 1px solid "
                           "#cccdcf; background: #313641; }"
                           "QListWidget::indicator:checked { background: #cccdcf; }"));
        widget->layout()->addWidget(sets_);
        leaveOut_ = new QCheckBox(QString::fromUtf8(kLeaveOutLabel), widget);
        leaveOut_->setObjectName(QStringLiteral("leave_out_hash_set"));
        leaveOut_->setToolTip(
            QStringLiteral("The files this set holds keep their report row, which names the set,\n"
                           "but go into neither the archive nor the package."));
        // Nothing is selected yet, so the box has no set to act on; the handler below enables it
        // once there is a current item.
        leaveOut_->setEnabled(false);
        widget->layout()->addWidget(leaveOut_);
        // Brings the labelled box in line with the newly selected set. The item is null when no
        // set is selected, for instance after the last one was removed, and the box is then
        // cleared and disabled.
        connect(sets_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
            // Without the blocker, setChecked would emit toggled, and the handler below would
            // write the state back into the item it was just read from.
            const QSignalBlocker quiet(leaveOut_);
            leaveOut_->setEnabled(item != nullptr);
            leaveOut_->setChecked(item != nullptr && item->checkState() == Qt::Checked);
        });
        connect(sets_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
            // Data changes of any item arrive here, including those addSet makes while filling a
            // new one, so items other than the selected one are ignored.
            if (item == sets_->currentItem()) {
                const QSignalBlocker quiet(leaveOut_);
                leaveOut_->setChecked(item->checkState() == Qt::Checked);
            }
        });
        // The opposite direction: the box changes the selected item. That raises itemChanged,
        // whose handler sets the box to the state it already has with signals blocked, so the
        // exchange ends there.
        connect(leaveOut_, &QCheckBox::toggled, this, [this](bool checked) {
            if (QListWidgetItem* item = sets_->currentItem()) {
                item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
            }
        });
        setMessage_ = new QLabel(widget);
        setMessage_->setObjectName(QStringLiteral("hash_set_message"));
        setMessage_->setWordWrap(true);
        setMessage_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        widget->layout()->addWidget(setMessage_);
        auto* buttons = new QHBoxLayout;
        auto* add = new QPushButton(QStringLiteral("Add"), widget);
        add->setObjectName(QStringLiteral("add_hash_set"));
        add->setAutoDefault(false);
        // The chooser is captured by copy, because the parameter is gone once this method returns
        // while the button may be clicked much later. An empty name means that no file was chosen.
        connect(add, &QPushButton::clicked, this, [this, choose] {
            const QString file = choose(this);
            if (!file.isEmpty()) {
                addCheckedSet(file);
            }
        });
        auto* remove = new QPushButton(QStringLiteral("Remove"), widget);
        remove->setObjectName(QStringLiteral("remove_hash_set"));
        remove->setAutoDefault(false);
        // Deleting a list item also takes it out of its QListWidget, and with nothing selected the
        // pointer is null and the delete does nothing. The stored sets change at the next apply.
        connect(remove, &QPushButton::clicked, this, [this] { delete sets_->currentItem(); });
        buttons->addWidget(add);
        buttons->addWidget(remove);
        // QLayout itself has no addLayout. The cast holds because column() gives each column a
        // QVBoxLayout, so a change of layout there must be matched here.
        static_cast<QVBoxLayout*>(widget->layout())->addLayout(buttons);
        return widget;
    }

    // A set chosen with Add: read through once, so a file that is not a hash set is refused
    // here, with the reason, rather than at Start.
    void addCheckedSet(const QString& file) {
        const HashSetSpec spec = parseHashSetSpec(file.toStdString());
        std::uint64_t digests = 0;
        try {
            // The callback counts the digests and keeps none of them; the count is shown in the
            // message. The set is added to the list only after the whole read has ended without a
            // TavrinError.
            readHashSetFile(spec.path, [&](DigestKind, const unsigned char*) { ++digests; });
        } catch (const TavrinError& e) {
            setMessage_->setStyleSheet(QStringLiteral("QLabel { color: #FF6060; }"));
            setMessage_->setText(QStringLiteral("Not added: %1").arg(QString::fromUtf8(e.what())));
            return;
        }
        // Clears the red left by an earlier refusal, so a success message has the normal colour.
        setMessage_->setStyleSheet(QString());
        setMessage_->setText(QStringLiteral("Added %1: %2 digests")
                                 .arg(QString::fromStdString(spec.path))
                                 .arg(digests));
        addSet(spec, false);
        // New items go to the end of the list, so the last row is the set just added. Selecting it
        // raises currentItemChanged, which makes the leave-out box act on it.
        sets_->setCurrentRow(sets_->count() - 1);
    }

    // A set in the list, its label made unique ("name 2") when another set has it already.
    void addSet(HashSetSpec spec, bool leftOut) {
        // Compares with the label stored in each item, not with the visible text, which also holds
        // the path.
        const auto taken = [this](const std::string& label) {
            for (int i = 0; i < sets_->count(); ++i) {
                if (sets_->item(i)->data(kLabelRole).toString().toStdString() == label) {
                    return true;
                }
            }
            return false;
        };
        // The number is put after the original label each time, so suffixes do not pile up. If
        // "name" and "name 2" are taken, the loop tries "name 2", then "name 3", and stops there.
        const std::string base = spec.label;
        for (int n = 2; taken(spec.label); ++n) {
            spec.label = base + " " + std::to_string(n);
        }
        // Passing the list as parent inserts the item at once and gives the list its ownership, so
        // the pointer is not deleted here.
        auto* item =
            new QListWidgetItem(QStringLiteral("%1 (%2)").arg(QString::fromStdString(spec.label),
                                                              QString::fromStdString(spec.path)),
                                sets_);
        item->setData(kPathRole, QString::fromStdString(spec.path));
        item->setData(kLabelRole, QString::fromStdString(spec.label));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // The state is set for an unchecked set too, because an item without a check state shows
        // no check box.
        item->setCheckState(leftOut ? Qt::Checked : Qt::Unchecked);
    }

    // The store, output and log are borrowed from the caller and must outlive the dialog.
    SettingsStore& settings_;
    Output& out_;
    RunLog& log_;
    QListWidget* sets_ = nullptr;
    QCheckBox* leaveOut_ = nullptr;
    QLabel* setMessage_ = nullptr;
    // In the order the columns were built, classes first. Both pointers are borrowed: the rows are
    // static constants and the boxes belong to their column widgets.
    std::vector<std::pair<const CheckBoxRow*, QCheckBox*>> boxes_;
    JsonOptions options_;
};

}  // namespace

// The shared apply step of the dialogs and the silent read. It stores the boxes and sets, copies
// them into options, then builds the extension and class lists from the five class boxes. It
// returns false when no extension is accepted; by then all is stored except the two derived lists,
// which keep their earlier values in the store.
bool applyJsonOptions(const JsonBoxValues& values, SettingsStore& settings, Output& out,
                      RunLog& log, JsonOptions& options) {
    options.acceptedExtensions.clear();
    options.classNames.clear();
    for (const CheckBoxRow& row : kClassBoxes) {
        settings.setEntry(row.settingsKey, values.*(row.value));
    }
    settings.setEntry(kPhysicalLocationBox.settingsKey, values.physicalLocation);
    options.physicalLocation = values.physicalLocation;
    settings.setEntry(kOneFilesystemBox.settingsKey, values.oneFilesystem);
    options.oneFilesystem = values.oneFilesystem;
    for (const CheckBoxRow& row : kDigestBoxes) {
        settings.setEntry(row.settingsKey, values.*(row.value));
    }
    // Filled by position, SHA-1 first and SHA-256 second, so the order must follow the fields of
    // digests.
    options.digests = {values.sha1, values.sha256};
    SettingsValue sets = SettingsValue::array();
    for (const HashSetSpec& spec : values.hashSets) {
        // Written in the form readStoredSets parses again: path "/sets/known.txt" with label
        // "known" becomes "/sets/known.txt=known".
        sets.push_back(spec.path + "=" + spec.label);
    }
    settings.setEntry(kHashSetsKey, std::move(sets));
    settings.setEntry(kLeaveOutSetsKey, SettingsValue(values.leaveOutSets));
    options.hashSets = values.hashSets;
    options.leaveOutSets = values.leaveOutSets;

    FileTypeLists lists = buildFileTypeLists({.image = values.images,
                                              .video = values.videos,
                                              .document = values.documents,
                                              .pdf = values.pdf,
                                              .archive = values.archive});
    options.acceptedExtensions = std::move(lists.acceptedExtensions);
    options.classNames = std::move(lists.classNames);
    // Logged before the check below, so a refused selection leaves a log line too, with an empty
    // list.
    log.info("File Types Selected for JSON Processing : " + listText(options.acceptedExtensions));
    if (options.acceptedExtensions.empty()) {
        out.print(kNoClassMessage);
        return false;
    }
    // The derived lists are stored last and only for an accepted selection, so an empty one does
    // not replace the lists of an earlier apply.
    settings.setEntry("-jsonfiletypes-", SettingsValue(options.acceptedExtensions));
    settings.setEntry("-mimetypes-", SettingsValue(options.classNames));
    return true;
}

namespace {

// Does the work of both public choosers. The part decides the title, banner and visible columns of
// the dialog; the silent read does not use it, since it handles all boxes in either case.
std::optional<JsonOptions> chooseOptions(SettingsStore& settings, Output& out, RunLog& log,
                                         const BuiltinImageSet& images, bool silentRead,
                                         QWidget* parent, const DialogHooks& hooks,
                                         OptionsPart part) {
    // Set before the dialog is built, whose constructor calls applyTheme.
    setCurrentTheme(QStringLiteral("Dark Grey 11"));
    if (silentRead) {
        // The boxes' states as the dialog would show them, read from the store; applied once,
        // whatever the verdict, without building a window.
        JsonBoxValues values;
        for (const CheckBoxRow* row : allBoxes()) {
            // Uses the same key and the same fallback as addBox, so a silent read and an untouched
            // dialog arrive at the same values.
            values.*(row->value) =
                settingsTruth(settings.getEntry(row->settingsKey, row->fallback));
        }
        readStoredSets(settings, values);
        JsonOptions options;
        // The returned verdict is dropped, so a caller recognises a selection without classes by
        // the empty acceptedExtensions in the result.
        applyJsonOptions(values, settings, out, log, options);
        return options;
    }

    // A chooser supplied in the hooks, as tests do, takes the place of the system's file dialog.
    // When the user cancels that dialog the name is empty, and the Add handler then adds nothing.
    const auto chooseFile = hooks.chooseFile ? hooks.chooseFile : [](QWidget* owner) {
        const QString chosen =
            QFileDialog::getOpenFileName(owner, QStringLiteral("Hash set"), browseStartFolder());
        rememberBrowsed(chosen);
        return chosen;
    };
    JsonDialog dialog(settings, out, log, images, hooks.kind, std::nullopt, parent, chooseFile,
                      part);
    const int event = runDialog(dialog, hooks.exec);
    dialog.close();
    if (event == DialogEvent::Apply) {
        // Copies the options out while the dialog object still exists; close() above ended the
        // window, not the object. Apply is reported only after applyJsonOptions has returned true,
        // so acceptedExtensions is not empty here.
        return dialog.options();
    }
    // Both Quit and a window closed in another way end here, so the caller cannot tell them apart.
    return std::nullopt;
}

}  // namespace

std::optional<JsonOptions> chooseJsonOptions(SettingsStore& settings, Output& out, RunLog& log,
                                             const BuiltinImageSet& images, bool silentRead,
                                             QWidget* parent, const DialogHooks& hooks) {
    return chooseOptions(settings, out, log, images, silentRead, parent, hooks,
                         OptionsPart::PackageClasses);
}

// Passes false for the silent read, so this chooser goes through the dialog each time it is
// called.
std::optional<JsonOptions> chooseCollectionOptions(SettingsStore& settings, Output& out,
                                                   RunLog& log, const BuiltinImageSet& images,
                                                   QWidget* parent, const DialogHooks& hooks) {
    return chooseOptions(settings, out, log, images, false, parent, hooks,
                         OptionsPart::CollectionOptions);
}

// Builds a one-line summary with commas between digests and semicolons between the parts. With
// SHA-1 on, two hash sets of which one is left out, and One Filesystem on, it gives "MD5, SHA-1; 2
// hash sets (1 left out); One Filesystem". With everything off it is just "MD5", which is listed
// without a condition.
QString collectionOptionsText(const JsonOptions& options) {
    QStringList on{QStringLiteral("MD5")};
    if (options.digests.sha1) {
        on << QStringLiteral("SHA-1");
    }
    if (options.digests.sha256) {
        on << QStringLiteral("SHA-256");
    }
    QStringList parts{on.join(QStringLiteral(", "))};
    if (!options.hashSets.empty()) {
        const auto sets = qsizetype(options.hashSets.size());
        QString text =
            sets == 1 ? QStringLiteral("1 hash set") : QStringLiteral("%1 hash sets").arg(sets);
        // Inside the check for hash sets, so labels to leave out are not mentioned when there is
        // no set they could belong to.
        if (!options.leaveOutSets.empty()) {
            text += QStringLiteral(" (%1 left out)").arg(options.leaveOutSets.size());
        }
        parts << text;
    }
    if (options.oneFilesystem) {
        parts << QStringLiteral("One Filesystem");
    }
    if (options.physicalLocation) {
        parts << QStringLiteral("Physical Location");
    }
    return parts.join(QStringLiteral("; "));
}

}  // namespace tavrin::gui
