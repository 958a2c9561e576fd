// The POSIX half of the file access (Linux, macOS).
#if !defined(_WIN32)
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "engine/platform/file_access.h"
#include "engine/platform/posix_open.h"

namespace tavrin::platform {

namespace {

// 8 MiB (8 times 1,048,576 bytes): the file size from which open() gives the read-ahead hint.
constexpr std::uint64_t kSequentialHint = 8 << 20;

Timestamp fromTimespec(const timespec& t) {
    return {t.tv_sec, t.tv_nsec};
}

// st_ctime, the last status change, fills the created field; macOS only names the timespec members
// differently.
FileStatus fromStat(const struct stat& st) {
    FileStatus s;
    s.size = static_cast<std::uint64_t>(st.st_size);
    s.mode = st.st_mode;
    s.uid = st.st_uid;
    s.gid = st.st_gid;
#if defined(__APPLE__)
    s.modified = fromTimespec(st.st_mtimespec);
    s.accessed = fromTimespec(st.st_atimespec);
    s.created = fromTimespec(st.st_ctimespec);
#else
    s.modified = fromTimespec(st.st_mtim);
    s.accessed = fromTimespec(st.st_atim);
    s.created = fromTimespec(st.st_ctim);
#endif
    s.device = st.st_dev;
    s.inode = st.st_ino;
    return s;
}

// A link whose target is missing or cannot be examined is a plain Link, as is one that leads to a
// file.
EntryKind kindOfLink(const std::string& path) {
    struct stat st {};
    if (statAnyLength(path, st, true) && S_ISDIR(st.st_mode)) {
        return EntryKind::LinkToFolder;
    }
    return EntryKind::Link;
}

EntryKind kindOf(const std::string& folder, const dirent* entry) {
    const std::string path = folder + "/" + entry->d_name;
    unsigned char type = entry->d_type;
    // Some file systems leave the type out of the directory entry, so it is read with an extra
    // status call that does not follow links. An entry that cannot be examined is still listed, as
    // Unknown.
    if (type == DT_UNKNOWN) {
        struct stat st {};
        if (!statAnyLength(path, st, false)) {
            return EntryKind::Unknown;
        }
        // DT_FIFO stands for everything that is no folder, file or link; the switch turns it into
        // Other.
        type = S_ISDIR(st.st_mode)   ? DT_DIR
               : S_ISREG(st.st_mode) ? DT_REG
               : S_ISLNK(st.st_mode) ? DT_LNK
                                     : DT_FIFO;
    }
    switch (type) {
        case DT_REG:
            return EntryKind::File;
        case DT_DIR:
            return EntryKind::Folder;
        case DT_LNK:
            return kindOfLink(path);
        default:
            return EntryKind::Other;
    }
}

template <typename Lookup>
std::string cachedName(std::map<std::uint32_t, std::string>& cache, std::mutex& mutex,
                       std::uint32_t id, Lookup lookup) {
    // The lock is held during the lookup too, so threads asking for the same id cause one lookup.
    // An empty answer is cached as well, so an id without a name is not looked up again.
    std::lock_guard lock(mutex);
    auto it = cache.find(id);
    if (it == cache.end()) {
        it = cache.emplace(id, lookup(id)).first;
    }
    return it->second;
}

}  // namespace

bool FileStatus::isRegular() const {
    return S_ISREG(mode);
}

Outcome listFolder(const std::string& folder, std::vector<DirEntry>& entries) {
    entries.clear();
    if (FaultInjection::shouldFail(FaultInjection::Kind::List, folder)) {
        return Outcome::failed(std::strerror(EACCES));
    }
    // Listing a folder would change its access time as reading a file does.
    const int fd = openLeavingAccessTime(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // On success the stream owns fd and closedir() closes it; if fdopendir() fails, fd is still
    // ours to close.
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!dir) {
        // Saved first, because close() may overwrite errno.
        const int err = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        return Outcome::failed(std::strerror(err));
    }
    for (;;) {
        // readdir() returns null both at the end and on an error; only errno tells them apart, so
        // it is cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        // The kind is found while the stream is open; its status calls may set errno, which the
        // next round clears.
        entries.push_back({entry->d_name, kindOf(folder, entry)});
    }
    // Taken before closedir() can change it. After an error, the entries read so far stay in the
    // list although the outcome is a failure.
    const int ended = errno;
    ::closedir(dir);
    return ended == 0 ? Outcome() : Outcome::failed(std::strerror(ended));
}

bool pathExists(const std::string& path) {
    struct stat st {};
    return statAnyLength(path, st, true);
}

bool isSymbolicLink(const std::string& path) {
    struct stat st {};
    return statAnyLength(path, st, false) && S_ISLNK(st.st_mode);
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return statAnyLength(path, st, true) && S_ISREG(st.st_mode);
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return statAnyLength(path, st, true) && S_ISDIR(st.st_mode);
}

bool statPath(const std::string& path, FileStatus& status) {
    struct stat st {};
    if (!statAnyLength(path, st, true)) {
        return false;
    }
    status = fromStat(st);
    return true;
}

bool entryStatus(const std::string& path, FileStatus& status) {
    struct stat st {};
    if (!statAnyLength(path, st, false)) {
        return false;
    }
    status = fromStat(st);
    return true;
}

Outcome makeFolders(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // The result on disk decides, not the error code: a folder made by another process in the
    // meantime is a success.
    if (isFolder(path)) {
        return {};
    }
    return Outcome::failed(ec ? ec.message() : "a file of that name is in the way");
}

Outcome makeFolder(const std::string& path) {
    // An existing folder, or a link to one, counts as done. The mode 0777 is narrowed by the
    // process's umask.
    if (::mkdir(path.c_str(), 0777) == 0 || isFolder(path)) {
        return {};
    }
    return Outcome::failed(std::strerror(errno));
}

Outcome setWritable(const std::string& path, bool writable) {
    struct stat st {};
    if (!statAnyLength(path, st, false)) {
        return Outcome::failed(std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode)) {
        return Outcome::failed("not a regular file");
    }
    const mode_t mode = st.st_mode & 07777;
    // Only write bits change: 0644 made read-only becomes 0444, and 0444 made writable becomes
    // 0644, since only the owner gets the right back. When nothing would change, chmod() is not
    // called.
    const mode_t wanted = writable ? mode | S_IWUSR : mode & ~mode_t(0222);
    if (wanted == mode || ::chmod(path.c_str(), wanted) == 0) {
        return {};
    }
    return Outcome::failed(std::strerror(errno));
}

Outcome makeSymbolicLink(const std::string& target, const std::string& link, bool) {
    if (::symlink(target.c_str(), link.c_str()) == 0) {
        return {};
    }
    return Outcome::failed(std::strerror(errno));
}

EvidenceFile::~EvidenceFile() {
    close();
}

OpenResult EvidenceFile::open(const std::string& path) {
    // Whatever was open before is released first, so one object can serve file after file.
    close();
    path_ = path;
    inUse_ = false;
    if (FaultInjection::shouldFail(FaultInjection::Kind::Open, path)) {
        failure_ = std::strerror(EACCES);
        return OpenResult::Failed;
    }
    if (FaultInjection::shouldFail(FaultInjection::Kind::Share, path)) {
        failure_ = std::strerror(EBUSY);
        inUse_ = true;
        return OpenResult::Failed;
    }
    // O_NOFOLLOW refuses a link as the last part of the path, and O_NONBLOCK keeps the open of a
    // FIFO without a writer from hanging.
    handle_ = openLeavingAccessTime(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (handle_ < 0) {
        const int err = errno;
        failure_ = std::strerror(err);
        if (err == ENOENT || err == ENOTDIR) {
            return OpenResult::Missing;
        }
        // ELOOP comes from a final link or from a circle of links. Following the path tells them
        // apart: a link with a target is IsLink, while a broken or circular one counts as Missing.
        if (err == ELOOP) {
            return pathExists(path) ? OpenResult::IsLink : OpenResult::Missing;
        }
        return OpenResult::Failed;
    }
    struct stat st {};
    // The status comes from the open descriptor, not the path, so it describes the very file that
    // will be read even if the path is replaced.
    if (::fstat(handle_, &st) != 0) {
        failure_ = std::strerror(errno);
        close();
        return OpenResult::Failed;
    }
    status_ = fromStat(st);
    // Folders, FIFOs and devices are closed unread; status_ keeps what was found.
    if (!S_ISREG(st.st_mode)) {
        close();
        return OpenResult::NotRegular;
    }
    // O_NONBLOCK has no effect on reading a regular file, so it stays set. Only a large file
    // is worth telling the system that it will be read from start to end.
#if defined(POSIX_FADV_SEQUENTIAL)
    if (status_.size >= kSequentialHint) {
        ::posix_fadvise(handle_, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
#endif
    return OpenResult::Opened;
}

long long EvidenceFile::read(void* buffer, std::size_t n) {
    // Content from an adopted stream bypasses the faults below, which apply to reads through the
    // handle.
    if (stream_) {
        return readStream(buffer, n);
    }
    if (FaultInjection::shouldFail(FaultInjection::Kind::Read, path_)) {
        failure_ = std::strerror(EIO);
        return -1;
    }
    if (lockedByFault()) {
        // A simulated lock reports EAGAIN and sets inUse_, so the caller can tell it from an
        // ordinary read error.
        failure_ = std::strerror(EAGAIN);
        inUse_ = true;
        return -1;
    }
    // A read interrupted by a signal before any byte arrived is repeated. A count below n is
    // returned as it is, so callers must read on until 0.
    for (;;) {
        const ssize_t got = ::read(handle_, buffer, n);
        if (got >= 0) {
            return got;
        }
        if (errno != EINTR) {
            failure_ = std::strerror(errno);
            return -1;
        }
    }
}

bool EvidenceFile::currentStatus(FileStatus& now) const {
    // An adopted file has no descriptor to ask, so its entry is looked up by path.
    if (stream_) {
        return streamStatus(now);
    }
    struct stat st {};
    if (handle_ < 0 || ::fstat(static_cast<int>(handle_), &st) != 0) {
        return false;
    }
    now = fromStat(st);
    return true;
}

void EvidenceFile::close() {
    // Closing twice, or without an open file, does nothing. path_, status_ and failure_ stay, so
    // open() can close on an error and still leave the reason readable.
    stream_.reset();
    if (handle_ >= 0) {
        ::close(handle_);
        handle_ = -1;
    }
}

std::string userName(std::uint32_t uid) {
    static std::map<std::uint32_t, std::string> cache;
    static std::mutex mutex;
    return cachedName(cache, mutex, uid, [](std::uint32_t id) {
        char buffer[4096];
        passwd entry{};
        passwd* found = nullptr;
        // An unknown id gives 0 with found left null, so both are checked. The name points into
        // the local buffer and is copied into a string before the buffer goes.
        return ::getpwuid_r(id, &entry, buffer, sizeof buffer, &found) == 0 && found
                   ? std::string(found->pw_name)
                   : std::string();
    });
}

std::string groupName(std::uint32_t gid) {
    static std::map<std::uint32_t, std::string> cache;
    static std::mutex mutex;
    return cachedName(cache, mutex, gid, [](std::uint32_t id) {
        char buffer[4096];
        group entry{};
        group* found = nullptr;
        return ::getgrgid_r(id, &entry, buffer, sizeof buffer, &found) == 0 && found
                   ? std::string(found->gr_name)
                   : std::string();
    });
}

}  // namespace tavrin::platform
#endif
