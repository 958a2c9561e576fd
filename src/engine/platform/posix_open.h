#pragma once
// POSIX only: open(2) that leaves the access time as it was where the system allows it.
#include <string>

namespace tavrin::platform {

// Opens with `flags` and O_NOATIME where there is one; where the system refuses O_NOATIME (only
// the owner or root may ask for it) the open is made without it. A descriptor, or -1 with errno.
int openLeavingAccessTime(const std::string& path, int flags);

}  // namespace tavrin::platform
