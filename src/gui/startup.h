#pragma once
// Start-up of the desktop program, from launch to the first wait for an event: platform,
// workspace, settings, images, main window with its console pane, banner and platform lines,
// X-display access on linux, guide and Sleuth Kit paths, workspace folders and day's log, the
// privilege check, and the event loop.
#include <QString>
#include <QStringList>
#include <string>

#include "engine/base/output.h"
#include "engine/base/platform_kind.h"

namespace tavrin::gui {

// The folder of the program's resource files (Help/, TSK/): the program's own folder (the
// portable layout), or "<prefix>/share/tavrin" for a program installed in "<prefix>/bin" that
// has no Help/ beside it.
QString resourceFolderFor(const QString& programFolder);

// The base folder of the program's resource files (the folder of the program file, absolute)
// joined with the platform's separator to a relative path, which keeps its own "/".
QString resourcePath(const QString& relativePath, PlatformKind kind);
QString resourcePath(const QString& relativePath, PlatformKind kind, const QString& baseFolder);

// The guide's full path: resourcePath("Help/Tavrin-Guide.pdf"), with backslashes on windows.
QString guidePathFor(PlatformKind kind, const QString& baseFolder);
// The Sleuth Kit folder (windows): resourcePath("TSK/") with backslashes, ending in one.
QString sleuthKitFolderFor(PlatformKind kind, const QString& baseFolder);
// PATH with the folder appended after the platform's list separator.
QString pathWithFolderAppended(const QString& path, const QString& folder, PlatformKind kind);

// The console banner and platform lines, in order.
void printBanner(Output& out, const std::string& platformDescription);

// The whole program; returns its exit status.
int runDesktop(int argc, char** argv);

}  // namespace tavrin::gui
