#pragma once
// An exclusive lock held through an open file. The system lets go of it when the process ends,
// however it ends, so a lock file left behind by a dead process holds nothing and the next
// taker wins it in one step: two processes can never both take it. The file is opened only as
// what it is (a regular file, never through a symbolic link) and never blocks.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/platform/outcome.h"

namespace tavrin::platform {

class LockFile {
  public:
    enum class Take { Taken, HeldByAnother, Failed };

    LockFile() = default;
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // Takes the lock at `path`, creating the file when there is none. HeldByAnother when a
    // living process holds it; Failed, with failure(), when the file cannot be opened as a
    // regular file (a link, a folder, a device, no right to write the folder).
    Take take(const std::string& path);
    bool held() const { return handle_ != -1; }

    // The file's text as the taker found it (what an earlier holder wrote), at most `limit`
    // bytes; and the text replaced by this holder's, made durable.
    Outcome readText(std::string& text, std::uint64_t limit);
    Outcome writeText(std::string_view text);

    // Lets go of the lock and leaves the file as it is (a lock this taker may not take over).
    void letGo();
    // Removes the file, then lets go of the lock.
    void release();

    const std::string& failure() const { return failure_; }

  private:
    std::intptr_t handle_ = -1;  // descriptor; HANDLE on Windows
    std::string path_;
    std::string failure_;
};

// Reads the text of a lock file another process may hold: without following a link, without
// blocking, at most `limit` bytes.
Outcome readLockText(const std::string& path, std::string& text, std::uint64_t limit);

}  // namespace tavrin::platform
