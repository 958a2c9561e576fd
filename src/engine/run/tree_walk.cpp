#include "engine/run/tree_walk.h"

#include <vector>

#include "engine/base/path_form.h"

namespace tavrin {

FolderIdentity identityOf(const std::string& folder) {
    platform::FileStatus status;
    if (!platform::statPath(folder, status)) {
        return {};
    }
    return {status.device, status.inode, true};
}

namespace {

struct WalkCalls {
    const FolderGate& gate;
    const EntryVisit& visit;
    const std::function<bool()>& going;
    const UnlistedFolder& unlisted;
};

void walkFolder(const std::string& folder, const FolderIdentity& parent, PlatformKind kind,
                const WalkCalls& calls) {
    const auto& [gate, visit, going, unlisted] = calls;
    if (!going()) {
        return;
    }
    const FolderIdentity here = gate ? identityOf(folder) : FolderIdentity{};
    if (gate && !gate(folder, here, parent)) {
        return;
    }
    std::vector<platform::DirEntry> entries;
    if (const platform::Outcome listed = platform::listFolder(folder, entries); !listed) {
        if (unlisted) {
            unlisted(folder, listed.failure());
        }
        return;
    }
    std::vector<std::string> subFolders;
    for (const platform::DirEntry& entry : entries) {
        if (entry.kind == platform::EntryKind::Folder) {
            subFolders.push_back(joinPath(folder, entry.name, kind));
        } else if (entry.kind != platform::EntryKind::LinkToFolder) {
            if (!going()) {
                return;
            }
            visit(joinPath(folder, entry.name, kind), entry.name, entry.kind);
        }
    }
    entries = {};
    for (const std::string& sub : subFolders) {
        walkFolder(sub, here, kind, calls);
    }
}

}  // namespace

void walkTree(const std::string& top, PlatformKind kind, const FolderGate& gate,
              const EntryVisit& visit, const std::function<bool()>& keepGoing,
              const UnlistedFolder& unlisted) {
    const std::function<bool()> going = [&] { return !keepGoing || keepGoing(); };
    walkFolder(top, FolderIdentity{}, kind, WalkCalls{gate, visit, going, unlisted});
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
