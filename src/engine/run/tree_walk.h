#pragma once
// The walk of the source folder, shared by the count before a run and the run itself.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/platform_kind.h"
#include "engine/platform/file_access.h"
#include "engine/platform/output_file.h"

namespace tavrin {

// A folder as the file system identifies it (device and inode).
struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool valid = false;
};

// The identity of a folder; not valid when it has no status.
FolderIdentity identityOf(const std::string& folder);

using EntryVisit =
    std::function<void(const std::string& path, const std::string& name, platform::EntryKind kind)>;

// Whether the walk enters a folder, given its path and identity and the identity of the folder
// it was met in (not valid for the top folder). An empty gate lets the walk enter every folder.
using FolderGate = std::function<bool(const std::string& folder, const FolderIdentity& here,
                                      const FolderIdentity& parent)>;

// Told of a folder the walk could not list, with the system's reason.
using UnlistedFolder = std::function<void(const std::string& folder, const std::string& reason)>;

// Visits every non-folder entry below a folder, top-down, a folder's own entries before those
// of its sub-folders, in listing order. Links to folders are not entered; a folder that cannot be
// listed is told to `unlisted` (when given) and skipped; a folder the gate refuses (the top one
// too) is left out with all below it. Once keepGoing (when given) says no, no further entry is
// visited and no further folder listed.
void walkTree(const std::string& top, PlatformKind kind, const FolderGate& gate,
              const EntryVisit& visit, const std::function<bool()>& keepGoing = {},
              const UnlistedFolder& unlisted = {});

// The entries of one walk, kept compactly so that a second pass over the same tree can replay
// them instead of listing every folder again. Up to `memoryBytes` of entries are held in memory;
// beyond that they are spooled to a scratch file, so a tree of millions of files is listed once
// at the memory of a few. Without a spool file (or when it cannot be written) the listing keeps
// nothing past its bound, and the second pass walks the tree itself.
class TreeListing {
  public:
    explicit TreeListing(std::size_t memoryBytes, std::string spoolFile = {});
    ~TreeListing();
    TreeListing(const TreeListing&) = delete;
    TreeListing& operator=(const TreeListing&) = delete;

    void add(const std::string& path, const std::string& name, platform::EntryKind kind);
    // Every entry added so far is held.
    bool complete() const { return complete_; }
    // Visits the entries in the order they were added, while keepGoing() holds; only when
    // complete. Throws TavrinError when the spool cannot be read back.
    void replay(const EntryVisit& visit, const std::function<bool()>& keepGoing);

  private:
    bool spill();
    void drop();

    std::size_t memoryBytes_;
    std::string spoolFile_;
    std::unique_ptr<platform::OutputFile> spool_;  // open once the first entries are spilled
    std::uint64_t spooled_ = 0;                    // bytes of entries in the spool
    std::string held_;                             // the entries not spooled, end to end
    bool complete_ = true;
};

}  // namespace tavrin
