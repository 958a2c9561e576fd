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

}  // namespace tavrin
