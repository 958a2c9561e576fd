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

void walkTree(const std::string& top, PlatformKind kind, const FolderIdentity& skip,
              const EntryVisit& visit, const std::function<bool()>& keepGoing) {
    const auto going = [&] { return !keepGoing || keepGoing(); };
    if (!going() || isSameFolder(top, skip)) {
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
            if (!going()) {
                return;
            }
            visit(joinPath(top, entry.name, kind), entry.name, entry.kind);
        }
    }
    entries = {};
    for (const std::string& sub : subFolders) {
        walkTree(sub, kind, skip, visit, keepGoing);
    }
}

void TreeListing::add(const std::string& path, const std::string& name, platform::EntryKind kind) {
    if (!complete_) {
        return;
    }
    const bool nameEndsPath = name.size() <= path.size() &&
                              path.compare(path.size() - name.size(), name.size(), name) == 0;
    if (!nameEndsPath || bytes() + path.size() + sizeof(Entry) > byteLimit_) {
        complete_ = false;
        text_ = {};
        entries_ = {};
        return;
    }
    text_ += path;
    entries_.push_back({text_.size(), static_cast<std::uint32_t>(path.size() - name.size()), kind});
}

std::size_t TreeListing::bytes() const {
    return text_.capacity() + entries_.capacity() * sizeof(Entry);
}

void TreeListing::replay(const EntryVisit& visit, const std::function<bool()>& keepGoing) const {
    std::string path;
    std::string name;
    std::size_t start = 0;
    for (const Entry& entry : entries_) {
        if (!keepGoing()) {
            return;
        }
        path.assign(text_, start, entry.end - start);
        name.assign(path, entry.nameStart);
        start = entry.end;
        visit(path, name, entry.kind);
    }
}

}  // namespace tavrin
