#pragma once
// The program's resource files, supplied beside the program file: the user guide
// "Help/Tavrin-Guide.pdf" and, on windows, the Sleuth Kit folder "TSK/" with fsstat.exe,
// ifind.exe and istat.exe. The window and the command-line tool find them by the same rule.
#include <string>
#include <string_view>

#include "engine/base/platform_kind.h"

namespace tavrin {

// The base folder (absolute, the folder of the program file) joined with the platform's
// separator to a relative path, which keeps its own "/".
std::string resourcePath(std::string_view relativePath, PlatformKind kind,
                         std::string_view baseFolder);

// The guide's full path: resourcePath("Help/Tavrin-Guide.pdf"), with backslashes on windows.
std::string guidePathFor(PlatformKind kind, std::string_view baseFolder);

// The Sleuth Kit folder: resourcePath("TSK/") with backslashes on windows, ending in one.
std::string sleuthKitFolderFor(PlatformKind kind, std::string_view baseFolder);

// A search path (PATH) with the folder appended after the platform's list separator, so that a
// copy of a program found earlier on it is the one started.
std::string pathWithFolderAppended(std::string_view path, std::string_view folder,
                                   PlatformKind kind);

}  // namespace tavrin
