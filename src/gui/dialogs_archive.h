#pragma once
// The container-format dialog "Container Format": TAR or ZIP for the evidence archive, kept in
// the settings under "-tarEnabled-" and "-zipEnabled-".
#include <QSize>
#include <QString>
#include <optional>

#include "engine/base/platform_kind.h"
#include "engine/platform/host_info.h"
#include "engine/settings/settings_store.h"
#include "gui/builtin_images.h"
#include "gui/frameless_window.h"

class QWidget;

namespace tavrin::gui {

// What a dialog needs beyond its data: the platform whose window shape it takes (mac: a title
// bar, not modal) and, for tests, who answers it.
struct DialogHooks {
    PlatformKind kind = kindFromDescription(hostPlatformDescription());
    DialogExec exec;  // default: runDialog's own wait for the user
    // Asks for a file to open (a hash set); empty when none is chosen. Default: the system's
    // file dialog.
    std::function<QString(QWidget* parent)> chooseFile;
};

// Silent read (`silentRead`): builds the dialog in a 1 x 1 window, reads the two buttons once,
// writes "-tarEnabled-" then "-zipEnabled-" from them and returns the selected format.
// Interactive: shows the dialog and waits. Apply writes both keys and returns the selection;
// the red X writes nothing and returns the saved format; the window closed by the window
// system writes nothing and returns nothing (the caller opens the dialog again). The result is
// "TAR", "ZIP" or nothing when no button is selected.
std::optional<QString> chooseArchiveFormat(SettingsStore& settings, const BuiltinImageSet& images,
                                           bool silentRead = false, QWidget* parent = nullptr,
                                           const DialogHooks& hooks = {});

}  // namespace tavrin::gui
