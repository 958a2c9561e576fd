#pragma once
// Every file of the item folder that verify reads (report, kept reports, archives, package,
// package types, copies, seal) is opened here and passes the same checks first: it lies in the
// item folder and is reached without a symbolic link below that folder (the file itself
// included), it is a regular file (never a FIFO, a device or a folder), and its size is taken when
// it is opened. Every read afterwards stays inside that size, so a file that grows, or one that
// claims to be endless, is read no further than the size it had.
#include <cstdint>
#include <streambuf>
#include <string>

#include "engine/base/platform_kind.h"
#include "engine/platform/read_only_file.h"

namespace tavrin {

struct VerifyProgress;

class CheckedFile {
  public:
    // False when a check fails or the file cannot be opened; failure() then says why, in words
    // that follow the path ("it is a symbolic link", "it is not a regular file", ...).
    bool open(const std::string& itemFolder, const std::string& path, PlatformKind kind);
    const platform::ReadOnlyFile& file() const { return file_; }
    std::uint64_t size() const { return file_.size(); }
    const std::string& path() const { return path_; }
    const std::string& failure() const { return failure_; }

  private:
    platform::ReadOnlyFile file_;
    std::string path_;
    std::string failure_;
};

// Reads a small file of the folder (a record, a seal) whole, through the same checks; the
// failure text (including "it is larger than <limit> bytes"), or empty.
std::string readSmallFile(const std::string& itemFolder, const std::string& path, PlatformKind kind,
                          std::uint64_t limit, std::string& text);

// The fatal text for a file of the folder that cannot be opened: what it is, where, why, and
// what to do.
std::string cannotOpenText(std::string_view what, const CheckedFile& file);

// Whether something is at the path, a link or a broken link included.
bool somethingAt(const std::string& path);

// A stream over a checked file from its start to the size it had when opened; it can be
// rewound to the start (the package is read twice).
class CheckedFileBuffer : public std::streambuf {
  public:
    explicit CheckedFileBuffer(const CheckedFile& file);
    // True when a read failed (the stream then ended early).
    bool failed() const { return failed_; }

  protected:
    int_type underflow() override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir dir,
                     std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

  private:
    const CheckedFile& file_;
    std::string buffer_;
    std::uint64_t next_ = 0;  // offset of the byte after the buffer
    bool failed_ = false;
};

// The MD5 of a whole checked file as the report writes it, read up to its size and counted in
// progress (may be null); false when a read fails.
bool md5OfFile(const CheckedFile& file, VerifyProgress* progress, std::string& digest);
// The SHA-256 of a whole checked file in lower-case hex (as sha256sum prints it).
bool sha256OfFile(const CheckedFile& file, VerifyProgress* progress, std::string& digest);
// The SHA-256 of a text held in memory, in the same lower-case hexadecimal.
std::string sha256OfText(std::string_view text);

}  // namespace tavrin
