#pragma once
// The two option dialogs, kept in the settings under their own keys: "JSON File Types", the
// classes of file that go into the VICS package; and "Collection Options", what every collection
// does beyond MD5 whether or not it builds a package: the digests SHA-1 and SHA-256, the hash
// sets (each with its leave-out choice, each read through when it is added), one filesystem and
// physical location.
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/digest_choice.h"
#include "engine/base/output.h"
#include "engine/hashsets/hash_sets.h"
#include "engine/log/run_log.h"
#include "engine/settings/settings_store.h"
#include "gui/builtin_images.h"
#include "gui/dialogs_archive.h"

class QWidget;

namespace tavrin::gui {

// The options a run takes from the dialog.
struct JsonOptions {
    std::vector<std::string> acceptedExtensions;  // accepted extensions of the selected classes
    std::vector<std::string> classNames;          // names of the selected classes
    bool physicalLocation = false;                // compute each file's start sector
    bool oneFilesystem = false;                   // keep the walk on the source's filesystem
    ExtraDigests digests;                         // computed beside MD5
    std::vector<HashSetSpec> hashSets;            // matched against every file
    std::vector<std::string> leaveOutSets;        // labels of the sets whose files keep a row only
};

// The states of the dialog's nine check boxes, by element key.
struct JsonBoxValues {
    bool images = true;
    bool videos = true;
    bool documents = false;
    bool pdf = false;
    bool archive = false;
    bool physicalLocation = false;
    bool oneFilesystem = false;
    bool sha1 = false;
    bool sha256 = false;
    // The hash sets listed, and the labels of those checked to be left out.
    std::vector<HashSetSpec> hashSets;
    std::vector<std::string> leaveOutSets;
};

// Stores the boxes (always, valid or not), sets `options` from them, logs the accepted
// extensions and, when at least one class is selected, stores "-jsonfiletypes-" and
// "-mimetypes-". With no class selected it prints "At least 1 File Type must be selected in
// JSON Options" and the two list keys keep their values. Returns whether the selection is
// valid.
bool applyJsonOptions(const JsonBoxValues& values, SettingsStore& settings, Output& out,
                      RunLog& log, JsonOptions& options);

// Silent read (`silentRead`): builds the dialog with 1 x 1 columns, applies the boxes' initial
// states (the saved settings or the defaults) once and returns the options, whatever the
// verdict. Interactive: shows the dialog; Apply with a valid selection returns the options, an
// invalid one keeps the dialog open; the red X or the window closed by the window system
// returns nothing, writing nothing.
std::optional<JsonOptions> chooseJsonOptions(SettingsStore& settings, Output& out, RunLog& log,
                                             const BuiltinImageSet& images, bool silentRead = false,
                                             QWidget* parent = nullptr,
                                             const DialogHooks& hooks = {});

inline constexpr const char* kCollectionOptionsTitle = "Collection Options";
inline constexpr const char* kLeaveOutLabel =
    "Leave this set's files out of the archive and package";

// The "Collection Options" dialog: as chooseJsonOptions interactive, for the digests, hash sets,
// one filesystem and physical location. Apply stores every key as the package dialog does.
std::optional<JsonOptions> chooseCollectionOptions(SettingsStore& settings, Output& out,
                                                   RunLog& log, const BuiltinImageSet& images,
                                                   QWidget* parent = nullptr,
                                                   const DialogHooks& hooks = {});

// What the options turn on, as the main window shows it: "MD5, SHA-256; 2 hash sets (1 left
// out); One Filesystem".
QString collectionOptionsText(const JsonOptions& options);

}  // namespace tavrin::gui
