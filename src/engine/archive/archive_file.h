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
#include "engine/platform/output_digests.h"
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

    // The file's SHA-256 follows every write and cut (see OutputDigests), for the seal.
    // A writer marks where nothing before will change again (a member's start, a checkpoint),
    // so that a later patch reads back no more than what follows the mark.
    void markDigests(std::uint64_t at);
    // Bytes written at or past `at` are not taken in as written (what the next member writes
    // over: TAR's end blocks, a ZIP checkpoint's directory); whatever of them stays is read back
    // once at the end. releaseDigests() takes every write in again.
    void holdDigestsAt(std::uint64_t at) { heldFrom_ = at; }
    void releaseDigests() { heldFrom_ = kNothingHeld; }
    // Bytes that will be written at `offset` only later (TAR's first header block, written once
    // its member is whole): taken in now, in their place, and not again when they are written.
    // A second announcement replaces the first.
    void announce(std::uint64_t offset, const void* data, std::size_t n);
    // Flushes, then the digests of the whole file; throws TavrinError when a part that was not
    // taken as written cannot be read back.
    platform::OutputDigestValues finishDigests();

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

    long long readBack(std::uint64_t offset, void* data, std::size_t n);
    static constexpr std::uint64_t kNothingHeld = ~std::uint64_t{0};
    platform::OutputDigests digests_;
    std::uint64_t heldFrom_ = kNothingHeld;
    std::uint64_t announcedAt_ = 0;
    std::vector<unsigned char> announced_;  // empty: nothing announced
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
