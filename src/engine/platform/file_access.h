#pragma once
// The file-system calls a collection run makes, in one place: directory listing, the status of
// an entry, opening evidence without touching its access time, reading it, owner names.
// Tests make opens, reads and listings fail through FaultInjection, since they run as root.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/outcome.h"

namespace tavrin::platform {

enum class EntryKind { File, Folder, LinkToFolder, Link, Other, Unknown };

struct DirEntry {
    std::string name;
    EntryKind kind;
};

// Lists a folder in the order the file system gives.
Outcome listFolder(const std::string& folder, std::vector<DirEntry>& entries);

struct Timestamp {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
};

struct FileStatus {
    std::uint64_t size = 0;
    std::uint32_t mode = 0;  // type and permission bits
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    Timestamp modified;
    Timestamp accessed;
    Timestamp created;  // creation on windows; last status change elsewhere
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool isRegular() const;
};

// What is at a path: links followed (exists, regular) and not (link).
bool pathExists(const std::string& path);  // follows links: a broken link does not exist
bool isSymbolicLink(const std::string& path);
bool isRegularFile(const std::string& path);  // follows links
bool isFolder(const std::string& path);       // follows links
// Whether `path` is `folder` or lies below it, each taken absolute (from the current directory)
// with its "." and ".." parts resolved and, as far as it exists, its links followed.
bool liesWithin(const std::string& path, const std::string& folder);
// Whether the folder, resolved so, is the root of its file tree ("/", a drive's root): every path
// of the tree lies within it.
bool isTreeRoot(const std::string& folder);
// Status of a path (links followed); false when there is none.
bool statPath(const std::string& path, FileStatus& status);
// Creates a folder and every missing parent; done when it exists afterwards as a folder.
Outcome makeFolders(const std::string& path);
// Creates only the last level; done when it exists afterwards as a folder.
Outcome makeFolder(const std::string& path);

// Makes a regular file read-only (every write permission taken away; on Windows the read-only
// attribute) or writable again by its owner. A link is never followed.
Outcome setWritable(const std::string& path, bool writable);

// Makes a symbolic link at `link` pointing to `target` (a folder link when toFolder is set; on
// Windows unprivileged where developer mode allows it).
Outcome makeSymbolicLink(const std::string& target, const std::string& link, bool toFolder);

// What is known of a path without opening it: the entry its folder holds (on Windows the
// directory entry, which can be read while another program holds the file; elsewhere lstat).
// False when there is no such entry.
bool entryStatus(const std::string& path, FileStatus& status);

enum class OpenResult { Opened, Missing, IsLink, NotRegular, Failed };

// A file's content from elsewhere than its own handle: a tool reading it from the raw volume.
class ContentStream {
  public:
    virtual ~ContentStream() = default;
    // Reads up to n bytes: the count, 0 at the end, -1 on failure (failure() says why).
    virtual long long read(void* buffer, std::size_t n) = 0;
    virtual const std::string& failure() const = 0;
};

// Evidence opened for reading: once, without updating its access time where the system allows,
// never following a final symbolic link and never blocking on a FIFO.
class EvidenceFile {
  public:
    EvidenceFile() = default;
    ~EvidenceFile();
    EvidenceFile(const EvidenceFile&) = delete;
    EvidenceFile& operator=(const EvidenceFile&) = delete;

    OpenResult open(const std::string& path);
    // Reads the file at path from the stream instead of a handle of its own, with the status
    // given; currentStatus() then gives the file's entry as it is now.
    void adopt(const std::string& path, std::unique_ptr<ContentStream> stream,
               const FileStatus& status);
    // Status of the open file, taken before any byte is read.
    const FileStatus& status() const { return status_; }
    // Reads up to n bytes; returns the count (0 at the end), or -1 on failure.
    long long read(void* buffer, std::size_t n);
    // Status of the open file as it is now (after reading, to see whether it changed); false
    // when the system gives none.
    bool currentStatus(FileStatus& now) const;
    void close();
    // Text of the last failure (errno text).
    const std::string& failure() const { return failure_; }
    // Whether the last open or read failed because another program holds the file: it shares
    // no reading (a sharing violation) or has locked the range read (a lock violation).
    bool inUse() const { return inUse_; }

  private:
    long long readStream(void* buffer, std::size_t n);
    bool streamStatus(FileStatus& now) const;
    bool lockedByFault();

    std::intptr_t handle_ = -1;  // descriptor; HANDLE on Windows
    std::unique_ptr<ContentStream> stream_;
    std::string path_;
    FileStatus status_;
    std::string failure_;
    bool inUse_ = false;
};

// Owner and group names for archive members; cached, empty when the system has none.
std::string userName(std::uint32_t uid);
std::string groupName(std::uint32_t gid);

// Test seam: makes opening, reading or listing a path fail as if the system refused it.
struct FaultInjection {
    // Share: an open fails as if another program held the file and shared no reading (a
    // sharing violation). Lock: a read fails as if another program had locked the range (a
    // lock violation).
    enum class Kind { Open, Read, List, Share, Lock };
    // Returns true when the operation on the path must fail.
    using Rule = std::function<bool(Kind, const std::string& path)>;
    static void set(Rule rule);
    static void clear();
    static bool shouldFail(Kind kind, const std::string& path);
    // The same for a program under test in another process: every read of a path named in
    // TAVRIN_FAULT_LOCKED_READS (paths separated by "|") fails as a lock violation.
    static bool lockedByEnvironment(const std::string& path);
};

}  // namespace tavrin::platform
