#include "engine/run/tree_walk.h"

#include <vector>

#include "engine/base/path_form.h"

namespace tavrin {

namespace {

bool isSameFolder(const std::string& folder, const FolderIdentity& skip) {
    if (!skip.valid) {
        return false;
    }
    const FolderIdentity here = identityOf(folder);
    return here.valid && here.device == skip.device && here.inode == skip.inode;
}

}  // namespace

FolderIdentity identityOf(const std::string& folder) {
    platform::FileStatus status;
    if (!platform::statPath(folder, status)) {
        return {};
    }
    return {status.device, status.inode, true};
}

void walkTree(
    const std::string& top, PlatformKind kind, const FolderIdentity& skip,
    const std::function<void(const std::string&, const std::string&, platform::EntryKind)>& visit) {
    if (isSameFolder(top, skip)) {
        return;
    }
    std::vector<platform::DirEntry> entries;
    if (!platform::listFolder(top, entries)) {
        return;
    }
    std::vector<std::string> subFolders;
    for (const platform::DirEntry& entry : entries) {
        if (entry.kind == platform::EntryKind::Folder) {
            subFolders.push_back(joinPath(top, entry.name, kind));
        } else if (entry.kind != platform::EntryKind::LinkToFolder) {
            visit(joinPath(top, entry.name, kind), entry.name, entry.kind);
        }
    }
    entries = {};
    for (const std::string& sub : subFolders) {
        walkTree(sub, kind, skip, visit);
    }
}

}  // namespace tavrin
