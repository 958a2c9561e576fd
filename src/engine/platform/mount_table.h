#pragma once
// The filesystems mounted on this system, as the walk of a source folder needs them: where each
// is mounted, its type and the device its files report. Linux reads /proc/self/mountinfo, macOS
// asks getmntinfo; Windows has no mount table of this kind (a volume mounted in a folder shows
// only as a change of volume serial number) and gives none.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::platform {

struct MountEntry {
    std::string mountPoint;
    std::string type;          // "ext4", "proc", "tmpfs", ...
    std::uint64_t device = 0;  // as FileStatus::device of the files on it
};

// The mounted filesystems, in the order the system lists them; empty when it lists none.
std::vector<MountEntry> mountedFilesystems();

// The entries of a Linux mountinfo text (see proc(5)); lines it cannot read are left out.
// Octal escapes in the mount point (\040 for a blank) are undone.
std::vector<MountEntry> parseMountInfo(std::string_view text);

}  // namespace tavrin::platform
