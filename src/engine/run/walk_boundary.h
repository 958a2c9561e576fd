#pragma once
// Where the walk of a source folder stops on a live system. Pseudo filesystems (proc, sysfs and
// the like, whose files are made as they are read and state no true sizes) are not entered below
// the source folder; with the one-filesystem setting no other filesystem is either; and the
// program's own folders (its TavData, the run's case folder) are left out. Each folder so left
// out is listed once, with its reason. A source folder that lies on a pseudo filesystem is
// walked as chosen; its files are then read to their end (see onPseudoFilesystem).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/platform/mount_table.h"
#include "engine/run/run_parameters.h"
#include "engine/run/tree_walk.h"

namespace tavrin {

class WalkBoundary {
  public:
    WalkBoundary(const std::vector<platform::MountEntry>& mounts, bool oneFilesystem);

    // A folder left out wherever the walk meets it (the source folder too), with its reason.
    // Nothing is left out when the folder does not exist.
    void leaveOut(const std::string& folder, std::string reason);

    // Told each folder the gate refuses, with the reason.
    using Refused = std::function<void(const std::string& folder, const std::string& reason)>;
    // The gate of one walk of `top`; each folder it refuses is told to `refused` when given.
    FolderGate gate(Refused refused) const;

    // Whether a file with this status lies on a pseudo filesystem.
    bool onPseudoFilesystem(const platform::FileStatus& status) const;

    // Whether files of a filesystem type are made by the system as they are read.
    static bool isPseudoType(std::string_view type);

  private:
    // Why the walk does not enter a folder; empty when it does.
    std::string refusal(const FolderIdentity& here, const FolderIdentity& parent,
                        std::uint64_t sourceDevice) const;

    std::unordered_map<std::uint64_t, std::string> types_;  // device -> filesystem type
    std::vector<std::pair<FolderIdentity, std::string>> leftOut_;
    bool oneFilesystem_;
};

// The boundary of a collection run: the mount table, the one-filesystem setting, the
// program's TavData folder and the run's case folder.
WalkBoundary runBoundary(const RunParameters& params);

}  // namespace tavrin
