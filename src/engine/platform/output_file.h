#pragma once
// The files a run writes (report, archive, log, settings, package copies), created and written
// with the system's own calls. Paths are UTF-8. Failures leave the system's reason in failure().
// While a file is open for writing no other process may write to it (on Windows the share mode
// refuses a second writer), except a SharedAppend file such as the day's log, which every
// running program appends to.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/platform/outcome.h"
#include "engine/platform/output_digests.h"

namespace tavrin::platform {

class OutputFile {
  public:
    enum class Mode {
        CreateNew,     // a new file; fails when the name exists
        Replace,       // created, or emptied when it exists
        Append,        // created when missing; every write goes to the end
        SharedAppend,  // as Append, and other processes may append to the file at the same time;
                       // each write() lands whole at the end, never over another's bytes
        OpenExisting,  // read and written in place; missing() tells when there was none
    };

    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool open(const std::string& path, Mode mode);
    bool isOpen() const { return handle_ != -1; }
    // After a failed OpenExisting: true when the file was not there.
    bool missing() const { return missing_; }

    // Writes every byte at the current position (the end in the append modes).
    bool write(const void* data, std::size_t n);
    bool writeAt(std::uint64_t offset, const void* data, std::size_t n);
    // Reads up to n bytes at offset: the count (0 at the end), -1 on failure.
    long long readAt(std::uint64_t offset, void* data, std::size_t n);
    bool truncate(std::uint64_t size);
    bool size(std::uint64_t& bytes);
    bool isRegular();
    // Makes what was written durable on the device.
    bool sync();
    // Asks the system to start writing what was written to the device, without waiting (Linux;
    // nothing elsewhere), so that a later sync of many files finds little left to wait for.
    bool startWriteback();
    // Closes the file; false when the system reports that what was written could not be kept.
    bool close();

    const std::string& failure() const { return failure_; }

  private:
    bool fail();

    std::intptr_t handle_ = -1;  // descriptor; HANDLE on Windows
    Mode mode_ = Mode::CreateNew;
    bool missing_ = false;
    std::string failure_;
};

// An output file written from the front through a buffer of its own (report, log, copies).
// What one write() is given reaches the file in one OutputFile::write, never split between two
// flushes, so entries appended to a SharedAppend file stay whole.
class BufferedOutput {
  public:
    explicit BufferedOutput(std::size_t bufferSize) : capacity_(bufferSize) {}
    ~BufferedOutput() { close(); }
    BufferedOutput(const BufferedOutput&) = delete;
    BufferedOutput& operator=(const BufferedOutput&) = delete;

    bool open(const std::string& path, OutputFile::Mode mode);
    bool isOpen() const { return file_.isOpen(); }
    // Bytes waiting in memory, and how many the buffer holds before write() flushes it.
    std::size_t buffered() const { return buffer_.size(); }
    std::size_t capacity() const { return capacity_; }
    bool write(const void* data, std::size_t n);
    // Writes what is buffered. A write that fails part-way (a full disk) is taken back: the file
    // then ends after the last whole flush, so a writer that hands over whole lines never leaves
    // a torn one (a file shared with other writers is never cut).
    bool flush();
    // Flushes and makes the file durable on the device.
    bool sync() { return flush() && file_.sync(); }
    // Flushes and starts its writing to the device (OutputFile::startWriteback).
    bool startWriteback() { return flush() && file_.startWriteback(); }
    // Flushes and closes; false when the last bytes could not be written.
    bool close();
    const std::string& failure() const { return file_.failure(); }

    // From now on the file's SHA-256 is taken from what is written (see
    // OutputDigests), for the seal; what the file held before is read back at the end.
    void followDigests();
    // Flushes, then the digests of the whole file; only while it is open and followed.
    // Throws TavrinError when the file cannot be read back.
    OutputDigestValues finishDigests();

  private:
    bool writeWhole(const void* data, std::size_t n);

    OutputFile file_;
    std::unique_ptr<OutputDigests> digests_;
    std::size_t capacity_;
    std::string buffer_;
    std::uint64_t flushed_ = 0;  // the file's size after the last whole flush
    bool cutOnFailure_ = true;
};

// The whole content of a regular file (links followed), read up to `limit` bytes: a larger
// file, a FIFO or a device fails without blocking and without reading it whole. For the small
// files the program reads back: its settings, the package's scratch document, a keyword list,
// a tool's saved report, an item's lock.
inline constexpr std::uint64_t kNoReadLimit = ~std::uint64_t{0};
Outcome readWholeFile(const std::string& path, std::string& content,
                      std::uint64_t limit = kNoReadLimit);
// Appends what was read to the text while the text stays within `limit` bytes; past it the text
// is emptied and the read fails ("larger than <limit> bytes").
Outcome appendWithin(std::string& text, const char* data, std::size_t size, std::uint64_t limit);

// Writes the text to a new temporary file beside `path`, makes it durable and puts it in the
// place of `path` in one step (rename on POSIX; MoveFileExW replacing, written through, on
// Windows), so that a crash leaves either the old or the new file. The temporary file is
// removed on failure.
Outcome replaceFileAtomically(const std::string& path, std::string_view text);

// Renames a file, replacing what is at the destination.
Outcome renameReplacing(const std::string& from, const std::string& to);
// Removes a file; false when it could not be removed (missing included).
bool removeFile(const std::string& path);

// Makes a file's written content, or a folder's entries, durable on the device (fdatasync on
// Linux, fsync elsewhere on POSIX). On Windows a folder needs nothing: its entries are kept by
// the file system's journal.
Outcome syncPath(const std::string& path);

}  // namespace tavrin::platform
