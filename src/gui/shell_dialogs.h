#pragma once
// The option dialogs, the questions and the colour themes that the main window's event loop
// calls, built in their own modules.
#include "gui/dialogs_archive.h"
#include "gui/dialogs_json.h"
#include "gui/questions.h"
#include "gui/theme.h"

namespace tavrin::gui {

using ImageSet = BuiltinImageSet;

}  // namespace tavrin::gui
