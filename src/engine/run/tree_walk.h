#pragma once
// The walk of the source folder, shared by the count before a run and the run itself.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/base/platform_kind.h"
#include "engine/platform/file_access.h"

namespace tavrin {

// A folder as the file system identifies it (device and inode).
struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool valid = false;
};

// The identity of a folder; not valid when it has no status.
FolderIdentity identityOf(const std::string& folder);

// Visits every non-folder entry below a folder, top-down, a folder's own entries before those
// of its sub-folders, in listing order. Links to folders are not entered; folders that cannot be
// listed are skipped; the folder identified by `skip` (device and inode) is left out.
void walkTree(const std::string& top, PlatformKind kind, const FolderIdentity& skip,
              const std::function<void(const std::string& path, const std::string& name,
                                       platform::EntryKind kind)>& visit);

}  // namespace tavrin
