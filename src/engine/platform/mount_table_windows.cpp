// The Windows half of the mount table: none. Volumes mounted in folders are told apart by their
// volume serial numbers as the walk meets them.
#if defined(_WIN32)
#include "engine/platform/mount_table.h"

namespace tavrin::platform {

std::vector<MountEntry> mountedFilesystems() {
    return {};
}

}  // namespace tavrin::platform
#endif
