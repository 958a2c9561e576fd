#pragma once
// The name under which a collected file is stored in the evidence archive, formed from its full
// path. Both formats remove a drive ("C:") or network share ("\\server\share") prefix on
// windows. ZIP normalises the path ("." dropped, ".." resolved, repeated separators merged) and
// removes leading separators; TAR keeps the path as written, with "/" separators and without
// leading "/". Afterwards no name may be absolute or climb out of the folder it is extracted
// into: a ".." that would rise above the name's top level is dropped with its separator.
#include <string>
#include <string_view>

#include "engine/archive/container_format.h"
#include "engine/base/platform_kind.h"

namespace tavrin {

// The member name of the file at fullPath. On windows both "\" and "/" separate components,
// elsewhere only "/". Throws TavrinError when nothing of the path is left to name a member
// (a bare drive, root or "..").
std::string memberName(std::string_view fullPath, PlatformKind kind, ContainerFormat fmt);

}  // namespace tavrin
