// The POSIX half of the mount table (Linux, macOS).
#if !defined(_WIN32)
#include <cstdio>

#include "engine/platform/mount_table.h"

#if defined(__APPLE__)
#include <sys/mount.h>
#include <sys/param.h>
#include <sys/types.h>
#include <sys/ucred.h>
#endif

namespace tavrin::platform {

#if defined(__APPLE__)

// Each filesystem's fsid is the device its files report (st_dev), taken as FileStatus takes it.
std::vector<MountEntry> mountedFilesystems() {
    std::vector<MountEntry> entries;
    struct statfs* list = nullptr;
    const int count = ::getmntinfo(&list, MNT_NOWAIT);
    for (int i = 0; i < count; ++i) {
        entries.push_back({list[i].f_mntonname, list[i].f_fstypename,
                           static_cast<std::uint64_t>(static_cast<dev_t>(list[i].f_fsid.val[0]))});
    }
    return entries;
}

#else

// The file is made as it is read (its size says 0), so it is read to its end.
std::vector<MountEntry> mountedFilesystems() {
    std::FILE* file = std::fopen("/proc/self/mountinfo", "re");
    if (!file) {
        return {};
    }
    std::string text;
    char buffer[16384];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, got);
    }
    std::fclose(file);
    return parseMountInfo(text);
}

#endif

}  // namespace tavrin::platform
#endif
