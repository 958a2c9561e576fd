#pragma once
// POSIX only: the system calls on a path of the examined tree, for paths of any length. A path
// longer than the system takes in one call (PATH_MAX, 4096 bytes on Linux) has its folder opened
// part by part and is then reached from there, so a deep tree is read, not dropped.
#include <sys/stat.h>

#include <string>

namespace tavrin::platform {

// Opens with `flags` and O_NOATIME where there is one; where the system refuses O_NOATIME (only
// the owner or root may ask for it) the open is made without it. A descriptor, or -1 with errno.
int openLeavingAccessTime(const std::string& path, int flags);

// stat(2) (`follow`) or lstat(2) of a path of any length; false with errno on failure.
bool statAnyLength(const std::string& path, struct stat& st, bool follow);

}  // namespace tavrin::platform
