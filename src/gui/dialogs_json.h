#pragma once
// The JSON options dialog "JSON File Types": the classes of file that go into the VICS package
// and the physical-location switch, kept in the settings under their own keys.
#include <optional>
#include <string>
#include <vector>

#include "engine/base/output.h"
#include "engine/log/run_log.h"
#include "engine/settings/settings_store.h"
#include "gui/builtin_images.h"
#include "gui/dialogs_archive.h"

class QWidget;

namespace tavrin::gui {

// The options a run takes from the dialog.
struct JsonOptions {
    std::vector<std::string> jsonfiletypes;  // accepted extensions of the selected classes
    std::vector<std::string> mimetypes;      // names of the selected classes
    bool physical_location = false;          // compute each file's start sector
    bool one_filesystem = false;             // keep the walk on the source's filesystem
};

// The states of the dialog's seven check boxes, by element key.
struct JsonBoxValues {
    bool jsonft_images = true;
    bool jsonft_videos = true;
    bool jsonft_documents = false;
    bool jsonft_pdf = false;
    bool jsonft_archive = false;
    bool physical_location = false;
    bool one_filesystem = false;
};

// Stores the six boxes (always, valid or not), sets `options` from them, logs the accepted
// extensions and, when at least one class is selected, stores "-jsonfiletypes-" and
// "-mimetypes-". With no class selected it prints "At least 1 File Type must be selected in
// JSON Options" and the two list keys keep their values. Returns whether the selection is
// valid.
bool apply_json_config(const JsonBoxValues& values, SettingsStore& settings, Output& out,
                       RunLog& log, JsonOptions& options);

// Silent read (`silentRead`): builds the dialog with 1 x 1 columns, applies the boxes' initial
// states (the saved settings or the defaults) once and returns the options, whatever the
// verdict. Interactive: shows the dialog; Apply with a valid selection returns the options, an
// invalid one keeps the dialog open; the red X or the window closed by the window system
// returns nothing, writing nothing.
std::optional<JsonOptions> json_config(SettingsStore& settings, Output& out, RunLog& log,
                                       const BuiltinImageSet& images, bool silentRead = false,
                                       QWidget* parent = nullptr, const DialogHooks& hooks = {});

}  // namespace tavrin::gui
