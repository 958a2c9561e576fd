#pragma once
// The option dialogs, the questions and the colour themes that the main window's event loop
// calls. They are built in their own modules (dialogs_*, questions, theme); this header names
// what the shell uses of them.
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/builtin_images.h"
#include "engine/output.h"
#include "engine/platform_kind.h"
#include "engine/run_log.h"
#include "engine/settings_store.h"

namespace tavrin::gui {

using ImageSet = BuiltinImageSet;

// Colour themes: "Dark Grey 11" (also "DarkGrey11"; blanks and case ignored) or "DarkBlack".
// Setting a theme affects every window built afterwards.
void setCurrentTheme(const QString& name);
QString currentTheme();
void applyTheme(QWidget* window);

// The container-format dialog: "TAR", "ZIP" or no format. silentRead shows a 1 x 1 window for a
// moment and applies the saved choice.
std::optional<QString> archive_config(SettingsStore& settings, const ImageSet& images,
                                      bool silentRead = false, QWidget* parent = nullptr);

// The JSON options: accepted extensions, class names, physical-location switch.
struct JsonOptions {
    std::vector<std::string> jsonfiletypes;
    std::vector<std::string> mimetypes;
    bool physical_location = false;
};

// The JSON options dialog: the options after a valid Apply (always in the silent read), or
// nothing when it was closed without one.
std::optional<JsonOptions> json_config(SettingsStore& settings, Output& out, RunLog& log,
                                       const ImageSet& images, bool silentRead = false,
                                       QWidget* parent = nullptr);

// The exit question. Returns (false) only when the answer is No or the question is closed;
// Yes logs and calls quit, which does not return.
bool confirmclose(RunLog& log, const ImageSet& images, const std::function<void()>& quit,
                  QWidget* parent = nullptr);

// The privilege check at start, with its console lines and the elevation offer.
void rootCheck(PlatformKind kind, Output& out, RunLog& log, const ImageSet& images,
               QWidget* mainWindow);

}  // namespace tavrin::gui
