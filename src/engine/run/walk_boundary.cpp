/*
 * Decides for each folder a walk reaches whether it is entered, and words the reason when it is
 * not. runBoundary fills a boundary from the mount table and the run's own folders; gate then
 * wraps it as the callback that walkTree asks, and refusal makes the decision from device and
 * inode numbers. The gate points back at its boundary, which must therefore outlive it and stay at
 * the same address.
 */
#include "engine/run/walk_boundary.h"

#include <fmt/format.h>

#include <array>
#include <memory>

namespace tavrin {

namespace {

// Linux's filesystems of kernel state, devices and mount triggers, and macOS's devfs, fdesc and
// autofs: none holds stored files with true sizes.
constexpr std::array<std::string_view, 27> kPseudoTypes = {
    "proc",    "sysfs",     "devtmpfs", "devpts",      "debugfs",    "tracefs",  "securityfs",
    "cgroup",  "cgroup2",   "configfs", "bpf",         "pstore",     "efivarfs", "fusectl",
    "mqueue",  "hugetlbfs", "autofs",   "binfmt_misc", "rpc_pipefs", "nsfs",     "selinuxfs",
    "smackfs", "nfsd",      "binder",   "devfs",       "fdesc",      "xenfs"};

std::string pseudoReason(const std::string& type) {
    return fmt::format(
        "a {} pseudo filesystem, whose files are made as they are read and state no true "
        "sizes: not entered (choose it as the source folder to collect it)",
        type);
}

std::string otherFilesystemReason(const std::string& type) {
    return fmt::format(
        "another filesystem ({}): not entered, as the run stays on the source folder's "
        "filesystem",
        type.empty() ? "type unknown" : type);
}

}  // namespace

WalkBoundary::WalkBoundary(const std::vector<platform::MountEntry>& mounts, bool oneFilesystem)
    : oneFilesystem_(oneFilesystem) {
    for (const platform::MountEntry& mount : mounts) {
        // A later mount over the same device (a bind mount) names the same filesystem.
        types_.emplace(mount.device, mount.type);
    }
}

// The match is exact, so the empty type that refusal uses for a device missing from the mount
// table is not pseudo.
bool WalkBoundary::isPseudoType(std::string_view type) {
    for (std::string_view pseudo : kPseudoTypes) {
        if (type == pseudo) {
            return true;
        }
    }
    return false;
}

// The folder is remembered by identity, not by path, so it is recognised under another spelling
// too. It must exist by the time of this call: one made later is not matched.
void WalkBoundary::leaveOut(const std::string& folder, std::string reason) {
    const FolderIdentity identity = identityOf(folder);
    if (identity.valid) {
        leftOut_.emplace_back(identity, std::move(reason));
    }
}

bool WalkBoundary::onPseudoFilesystem(const platform::FileStatus& status) const {
    const auto it = types_.find(status.device);
    return it != types_.end() && isPseudoType(it->second);
}

std::string WalkBoundary::refusal(const FolderIdentity& here, const FolderIdentity& parent,
                                  std::uint64_t sourceDevice) const {
    if (!here.valid) {
        return {};
    }
    // Compared before the parent is looked at, so that a left-out folder is refused even as the
    // top of the walk.
    for (const auto& [identity, reason] : leftOut_) {
        if (identity.device == here.device && identity.inode == here.inode) {
            return reason;
        }
    }
    // Only where the device changes does a folder lie on another filesystem than its parent.
    if (!parent.valid || here.device == parent.device) {
        return {};
    }
    const auto it = types_.find(here.device);
    const std::string type = it != types_.end() ? it->second : std::string();
    // Tested ahead of the one-filesystem setting, so that a proc mount gets the pseudo reason with
    // the setting on or off. With a parent on device 8 and this folder on device 5 of type proc,
    // the folder is refused here.
    if (isPseudoType(type)) {
        return pseudoReason(type);
    }
    if (oneFilesystem_ && here.device != sourceDevice) {
        return otherFilesystemReason(type);
    }
    return {};
}

FolderGate WalkBoundary::gate(Refused refused) const {
    // Shared, since copying a std::function copies the lambda, and all copies must see the device
    // noted at the top folder. Walks running at the same time each need a gate of their own.
    auto sourceDevice = std::make_shared<std::uint64_t>(0);
    return
        [this, refused = std::move(refused), sourceDevice](
            const std::string& folder, const FolderIdentity& here, const FolderIdentity& parent) {
            // Noted before refusal reads it; a later walk with the same gate sets it anew at its
            // top folder.
            if (!parent.valid && here.valid) {
                *sourceDevice = here.device;
            }
            std::string reason = refusal(here, parent, *sourceDevice);
            if (reason.empty()) {
                return true;
            }
            if (refused) {
                refused(folder, reason);
            }
            return false;
        };
}

WalkBoundary runBoundary(const RunParameters& params) {
    WalkBoundary boundary(platform::mountedFilesystems(), params.oneFilesystem);
    if (!params.dataFolder.empty()) {
        boundary.leaveOut(params.dataFolder, "the program's own TavData folder: left out");
    }
    // Looked up at this moment, so the case folder has to be made before the boundary is.
    boundary.leaveOut(params.outputPath, "the run's own case folder: left out");
    return boundary;
}

}  // namespace tavrin
