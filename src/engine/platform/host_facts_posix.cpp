// The machine and volume facts of an acquisition record: the POSIX half.
#if !defined(_WIN32)
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "engine/platform/host_facts.h"
#include "engine/platform/mount_table.h"

namespace tavrin::platform {

std::string userName() {
    const uid_t uid = geteuid();
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name) {
        return found->pw_name;
    }
    return std::to_string(uid);
}

std::string timeZoneText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local)) {
        return "";
    }
    const std::string name = local.tm_zone ? local.tm_zone : "";
    const std::string offset = utcOffsetText(local.tm_gmtoff);
    return name.empty() ? offset : name + " (" + offset + ")";
}

namespace {

// The UUID of the filesystem on a device, as udev names it under /dev/disk/by-uuid (Linux).
std::string uuidOfDevice(dev_t device) {
    const std::string folder = "/dev/disk/by-uuid";
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        return "";
    }
    std::string uuid;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat st {};
        if (name != "." && name != ".." && stat((folder + "/" + name).c_str(), &st) == 0 &&
            S_ISBLK(st.st_mode) && st.st_rdev == device) {
            uuid = name;
            break;
        }
    }
    closedir(dir);
    return uuid;
}

}  // namespace

VolumeFacts volumeFacts(const std::string& folder) {
    VolumeFacts facts;
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0) {
        return facts;
    }
    // The last filesystem mounted on the device is the one seen.
    for (const MountEntry& mount : mountedFilesystems()) {
        if (mount.device == static_cast<std::uint64_t>(st.st_dev)) {
            facts.filesystem = mount.type;
        }
    }
    facts.serial = uuidOfDevice(st.st_dev);
    return facts;
}

}  // namespace tavrin::platform
#endif
