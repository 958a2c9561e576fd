#pragma once
// The archive file as the writers use it: positioned reads and writes, a write buffer reused for
// every member, and truncation. The file is created only when the first byte is to be written,
// so a run that archives nothing leaves no archive behind. Every failure is a TavrinError that
// names the archive.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/archive/byte_source.h"
#include "engine/platform/output_file.h"

namespace tavrin {

class ArchiveFile {
  public:
    // Opens an existing archive for reading and writing; an archive that does not exist yet
    // is created at the first write.
    explicit ArchiveFile(std::filesystem::path file);
    ~ArchiveFile();
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Size of the file as found when opened (0 when it did not exist).
    std::uint64_t initialSize() const { return initialSize_; }
    // Reads exactly n bytes at offset; false when the file ends before.
    bool readAt(std::uint64_t offset, void* data, std::size_t n) const;

    // Buffered writing from a position: seek, then append, then flush.
    void seek(std::uint64_t offset);
    std::uint64_t position() const { return position_ + buffered_; }
    void append(const void* data, std::size_t n);
    void appendZeros(std::size_t n);
    void flush();
    // Flushes and makes the file durable on the device; throws OutputError when it cannot.
    void sync();
    // Drops what is buffered and not yet written.
    void discard() { buffered_ = 0; }
    // Writes directly at an offset (after flushing what is buffered).
    void writeAt(std::uint64_t offset, const void* data, std::size_t n);
    // Overwrites bytes already appended: in the buffer when they are still there (so they reach
    // the disk with the rest), else as writeAt does.
    void patch(std::uint64_t offset, const void* data, std::size_t n);
    // Flushes, then cuts the file at the current position when it extends beyond it.
    void endHere();

    // Throws "<what> the archive <path>: <reason>".
    [[noreturn]] void fail(const std::string& what, const std::string& reason) const;
    // Throws with the reason the file layer gave for its last failure.
    [[noreturn]] void failWithSystemReason(const std::string& what) const;
    // Throws OutputError: the archive could not be written (the run stops on it).
    [[noreturn]] void failOutput(const std::string& what) const;

  private:
    void create();
    void writeAll(std::uint64_t offset, const unsigned char* data, std::size_t n);

    std::filesystem::path path_;
    mutable platform::OutputFile file_;
    std::string pathText_;  // the path as the file layer takes it
    std::uint64_t initialSize_ = 0;
    std::uint64_t fileSize_ = 0;  // size on disk as far as this object knows
    std::uint64_t position_ = 0;  // where the buffered bytes go
    std::vector<unsigned char> buffer_;
    std::size_t buffered_ = 0;
};

// The archive as it was found when opened, for the readers that plan its continuation.
class ArchiveFileSource : public ByteSource {
  public:
    explicit ArchiveFileSource(const ArchiveFile& file) : file_(file) {}
    std::uint64_t size() const override { return file_.initialSize(); }
    bool readAt(std::uint64_t offset, void* data, std::size_t n) const override {
        return offset <= size() && n <= size() - offset && file_.readAt(offset, data, n);
    }

  private:
    const ArchiveFile& file_;
};

}  // namespace tavrin
