/*
 * Walks a folder tree depth-first and can keep the entries met, so that a second pass needs no
 * listing. walkTree binds the callbacks once and walkFolder recurses with them, handing entries to
 * the visitor. TreeListing::add packs each entry into one string, which moves to the scratch file
 * when it would pass the memory bound; replay unpacks the file first and the string after it,
 * which keeps the order of adding. A listing that gives up stays incomplete for good, so
 * complete() has to be asked before replay.
 */
#include "engine/run/tree_walk.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/base/path_form.h"
#include "engine/base/tavrin_error.h"

namespace tavrin {

FolderIdentity identityOf(const std::string& folder) {
    platform::FileStatus status;
    if (!platform::statPath(folder, status)) {
        return {};
    }
    return {status.device, status.inode, true};
}

namespace {

// Holds references only: what they name lives in walkTree's frame or its caller's, and so outlasts
// the recursion.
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
    // The status call is spent only when a gate will read the identity; without one, sub-folders
    // get an invalid parent that nothing looks at.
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
    // Sub-folders wait here until the folder's own entries are visited: a listing of b/, a.txt, c/
    // visits a.txt, then walks b and c.
    std::vector<std::string> subFolders;
    for (const platform::DirEntry& entry : entries) {
        if (entry.kind == platform::EntryKind::Folder) {
            subFolders.push_back(joinPath(folder, entry.name, kind));
        } else if (entry.kind != platform::EntryKind::LinkToFolder) {
            // Asked again for each entry, so that a stop takes effect in the middle of a large
            // folder.
            if (!going()) {
                return;
            }
            visit(joinPath(folder, entry.name, kind), entry.name, entry.kind);
        }
    }
    // The names are let go before the descent, so that the open calls along a deep path keep only
    // their sub-folder paths.
    entries = {};
    for (const std::string& sub : subFolders) {
        walkFolder(sub, here, kind, calls);
    }
}

}  // namespace

void walkTree(const std::string& top, PlatformKind kind, const FolderGate& gate,
              const EntryVisit& visit, const std::function<bool()>& keepGoing,
              const UnlistedFolder& unlisted) {
    // The top folder gets an invalid parent identity, by which a gate can tell where the walk
    // starts.
    const std::function<bool()> going = [&] { return !keepGoing || keepGoing(); };
    walkFolder(top, FolderIdentity{}, kind, WalkCalls{gate, visit, going, unlisted});
}

// An entry as held and spooled: the path's length, where the name starts in it, the kind, then
// the path's bytes.
namespace {

// The name is kept as an offset, not a second time: "/s/a/b.txt" has pathSize 10 and nameStart 5.
// The head is stored as raw memory, which serves because the same process reads it back.
struct EntryHead {
    std::uint32_t pathSize;
    std::uint32_t nameStart;
    platform::EntryKind kind;
};

constexpr std::size_t kSpoolReadSize = 1 << 20;

// Visits the whole entries at the front of `bytes`; returns how many bytes they took (a torn
// entry at the end is left for the next call).
std::size_t visitEntries(std::string_view bytes, const EntryVisit& visit,
                         const std::function<bool()>& keepGoing, std::string& path,
                         std::string& name, bool& going) {
    std::size_t at = 0;
    while (going && bytes.size() - at >= sizeof(EntryHead)) {
        EntryHead head;
        // Copied out because a head can start at any byte of the buffer, aligned or not.
        std::memcpy(&head, bytes.data() + at, sizeof head);
        if (bytes.size() - at - sizeof head < head.pathSize) {
            break;
        }
        if (!keepGoing()) {
            going = false;
            break;
        }
        // Both strings are reused for the next entry, so a visitor must copy what it wants to
        // keep.
        path.assign(bytes.data() + at + sizeof head, head.pathSize);
        name.assign(path, head.nameStart);
        at += sizeof head + head.pathSize;
        visit(path, name, head.kind);
    }
    return at;
}

}  // namespace

TreeListing::TreeListing(std::size_t memoryBytes, std::string spoolFile)
    : memoryBytes_(memoryBytes), spoolFile_(std::move(spoolFile)) {}

// spool_ is set only while a file this listing opened exists, so a file it failed to create is not
// removed here.
TreeListing::~TreeListing() {
    if (spool_) {
        spool_->close();
        platform::removeFile(spoolFile_);
    }
}

void TreeListing::add(const std::string& path, const std::string& name, platform::EntryKind kind) {
    if (!complete_) {
        return;
    }
    // Only an offset into the path is stored, so a name that is not the path's tail cannot be
    // kept, and one such entry gives up the whole listing.
    const bool nameEndsPath = name.size() <= path.size() &&
                              path.compare(path.size() - name.size(), name.size(), name) == 0;
    if (!nameEndsPath || path.size() > UINT32_MAX) {
        drop();
        return;
    }
    const EntryHead head{static_cast<std::uint32_t>(path.size()),
                         static_cast<std::uint32_t>(path.size() - name.size()), kind};
    // With a bound of 100 bytes and 80 held, an entry of 30 sends the 80 to the spool and is then
    // held alone. An entry larger than the bound is still held after the spill.
    if (held_.size() + sizeof head + path.size() > memoryBytes_ && !spill()) {
        drop();
        return;
    }
    held_.append(reinterpret_cast<const char*>(&head), sizeof head);
    held_ += path;
}

// Moves the held entries to the spool; false when there is no spool or it cannot be written.
bool TreeListing::spill() {
    if (spoolFile_.empty()) {
        return false;
    }
    if (!spool_) {
        spool_ = std::make_unique<platform::OutputFile>();
        if (!spool_->open(spoolFile_, platform::OutputFile::Mode::CreateNew)) {
            spool_.reset();
            spoolFile_.clear();
            return false;
        }
    }
    if (!spool_->write(held_.data(), held_.size())) {
        return false;
    }
    spooled_ += held_.size();
    held_.clear();
    return true;
}

// complete_ never turns true again, so later adds return at once. The emptied spool stays open
// until the destructor removes it.
void TreeListing::drop() {
    complete_ = false;
    held_ = {};
    if (spool_) {
        spool_->truncate(0);
        spooled_ = 0;
    }
}

void TreeListing::replay(const EntryVisit& visit, const std::function<bool()>& keepGoing) {
    std::string path;
    std::string name;
    bool going = true;
    if (spooled_ > 0) {
        std::string bytes(kSpoolReadSize, '\0');
        std::size_t kept = 0;  // a torn entry carried over from the last read
        for (std::uint64_t offset = 0; going && offset < spooled_;) {
            // Reads behind the carried bytes: if whole entries end at 1048500 of 1048576, the last
            // 76 move to the front and the next read asks for 1048500.
            const long long n = spool_->readAt(offset, bytes.data() + kept, bytes.size() - kept);
            if (n <= 0) {
                throw TavrinError(
                    fmt::format("Cannot read back the listing of the source folder from {}: {}",
                                spoolFile_, n < 0 ? spool_->failure() : "it ends early"));
            }
            offset += static_cast<std::uint64_t>(n);
            const std::size_t filled = kept + static_cast<std::size_t>(n);
            const std::size_t used =
                visitEntries({bytes.data(), filled}, visit, keepGoing, path, name, going);
            kept = filled - used;
            std::memmove(bytes.data(), bytes.data() + used, kept);
            // A full buffer would make the next read ask for zero bytes, and its result of 0 would
            // pass for an early end.
            if (kept == bytes.size()) {
                bytes.resize(2 * bytes.size());  // one path longer than the read
            }
        }
    }
    visitEntries(held_, visit, keepGoing, path, name, going);
}

}  // namespace tavrin
