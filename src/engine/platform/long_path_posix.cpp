// Paths longer than one system call takes, reached part by part (see posix_open.h).
#if !defined(_WIN32)
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "engine/platform/posix_open.h"

namespace tavrin::platform {

namespace {

#ifdef O_PATH
constexpr int kFolderOnly = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderOnly = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// Where the *at calls find a path: the folder it lies in (AT_FDCWD for a path short enough to
// be given whole) and the rest of it. A folder opened here is closed with the object.
class PathAt {
  public:
    explicit PathAt(const std::string& path) : name_(path) {
        if (path.size() < PATH_MAX) {
            return;
        }
        const std::size_t slash = path.find_last_of('/');
        if (slash == std::string::npos || slash == 0) {
            return;  // one name, whose length the call itself refuses
        }
        name_ = path.substr(slash + 1);
        folder_ = openFolder(std::string_view(path).substr(0, slash));
        failed_ = folder_ < 0;
    }
    ~PathAt() {
        if (folder_ >= 0) {
            ::close(folder_);
        }
    }
    PathAt(const PathAt&) = delete;
    PathAt& operator=(const PathAt&) = delete;

    bool failed() const { return failed_; }  // errno tells why
    int folder() const { return folder_; }
    const char* name() const { return name_.c_str(); }

  private:
    // Opens the folder a piece at a time, each piece as long as one call takes; -1 with errno.
    static int openFolder(std::string_view folder) {
        int at = AT_FDCWD;
        if (folder.starts_with('/')) {
            at = ::open("/", kFolderOnly);
            folder.remove_prefix(1);
        }
        while (!folder.empty() && (at >= 0 || at == AT_FDCWD)) {
            std::size_t take = folder.size();
            if (take >= PATH_MAX) {
                take = folder.find_last_of('/', PATH_MAX - 1);
                if (take == std::string_view::npos || take == 0) {
                    errno = ENAMETOOLONG;
                    return closed(at);
                }
            }
            const std::string piece(folder.substr(0, take));
            const int next = ::openat(at, piece.c_str(), kFolderOnly);
            const int error = errno;
            closed(at);
            errno = error;
            at = next;
            folder.remove_prefix(std::min(folder.size(), take + 1));
        }
        return at;
    }
    static int closed(int fd) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }

    std::string name_;
    int folder_ = AT_FDCWD;
    bool failed_ = false;
};

}  // namespace

int openLeavingAccessTime(const std::string& path, int flags) {
    const PathAt at(path);
    if (at.failed()) {
        return -1;
    }
#ifdef O_NOATIME
    const int fd = ::openat(at.folder(), at.name(), flags | O_NOATIME);
    if (fd >= 0 || errno != EPERM) {
        return fd;
    }
#endif
    return ::openat(at.folder(), at.name(), flags);
}

bool statAnyLength(const std::string& path, struct stat& st, bool follow) {
    const PathAt at(path);
    return !at.failed() &&
           ::fstatat(at.folder(), at.name(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace tavrin::platform
#endif
