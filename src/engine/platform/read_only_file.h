#pragma once
// A file of the case folder opened only for reading: the report, the archives, the package and
// its copies when they are checked. Never follows a final symbolic link, never blocks on a FIFO,
// refuses anything but a regular file, and leaves the access time as it was where the system
// allows it.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrin::platform {

class ReadOnlyFile {
  public:
    ReadOnlyFile() = default;
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // False when the path is missing, a link, not a regular file or cannot be opened;
    // failure() then tells why.
    bool open(const std::string& path);
    bool isOpen() const { return handle_ != -1; }
    std::uint64_t size() const { return size_; }
    // Reads exactly n bytes at offset; false when the file ends before or the read fails.
    bool readAt(std::uint64_t offset, void* data, std::size_t n) const;
    // Reads up to n bytes from the current position: the count, 0 at the end, -1 on failure.
    long long read(void* data, std::size_t n);
    void close();
    const std::string& failure() const { return failure_; }

  private:
    std::intptr_t handle_ = -1;   // descriptor; HANDLE on Windows
    std::uint64_t position_ = 0;  // where read() goes on (Windows)
    std::uint64_t size_ = 0;
    mutable std::string failure_;
};

}  // namespace tavrin::platform
