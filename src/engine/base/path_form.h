#pragma once
// Paths are built with "/" and then brought into the platform's form: every backslash becomes
// "/", and on windows every "/" then becomes a backslash. Names join with exactly one separator.
#include <string>
#include <string_view>

#include "engine/base/platform_kind.h"

namespace tavrin {

char separatorFor(PlatformKind kind);
std::string toPlatformForm(std::string_view path, PlatformKind kind);
// Joins with one separator; none is added when the folder already ends with one.
std::string joinPath(std::string_view folder, std::string_view name, PlatformKind kind);
// A path in platform form made absolute against the current directory: a relative path is
// joined to it with its "." and ".." parts resolved; an absolute path (and on windows a UNC or
// drive-relative one, "D:x") is returned as it is, a rooted one ("\x") takes the drive of the
// current directory.
std::string absoluteIn(std::string_view path, std::string_view currentDirectory, PlatformKind kind);

}  // namespace tavrin
