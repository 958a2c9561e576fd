#pragma once
// The SHA-256 and MD5 of a file the run writes, taken from its bytes as they are written, so that
// sealing it needs no second read. Writes reach it in the order they happen: bytes that continue
// what it has taken are digested at once; a write or a cut below that point (a header patched
// after its data, a member taken back, a trailer written over) rewinds it to the last mark at or
// before the point, or to the file's start; and whatever lies between what it has taken and the
// next write (content written before the rewind, or that the file held before the run) is read
// back from the file. So the digests always match the file, and only bytes the run did not write
// last, or wrote over, are read.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/platform/digest.h"

namespace tavrin::platform {

struct OutputDigestValues {
    std::uint64_t size = 0;
    std::string sha256;  // lower-case hexadecimal
    std::string md5;
};

class OutputDigests {
  public:
    // Reads up to n bytes of the file at offset: the count (0 at its end), -1 on failure.
    using ReadBack = std::function<long long(std::uint64_t offset, void* data, std::size_t n)>;

    explicit OutputDigests(ReadBack readBack) : readBack_(std::move(readBack)) {}
    OutputDigests(const OutputDigests&) = delete;
    OutputDigests& operator=(const OutputDigests&) = delete;

    // n bytes now on disk at offset.
    void wrote(std::uint64_t offset, const void* data, std::size_t n);
    // The file was cut to `size` bytes.
    void cut(std::uint64_t size);
    // No later write or cut lands before `at`: a rewind then returns no further back than the
    // point taken so far when it is not past `at`.
    void mark(std::uint64_t at);
    // The digests of the file's first `size` bytes (its whole content), reading back what was
    // not taken as written. Throws TavrinError when the file cannot be read.
    OutputDigestValues finish(std::uint64_t size);

    // Bytes read back so far (for the log).
    std::uint64_t readBackBytes() const { return readBackBytes_; }

  private:
    void rewind(std::uint64_t to);
    void catchUp(std::uint64_t to, bool zerosPastEnd);

    ReadBack readBack_;
    Md5Digest md5_;
    Sha256Digest sha256_;
    std::uint64_t taken_ = 0;  // the digests cover the file's bytes before this
    Md5Digest markMd5_;
    Sha256Digest markSha256_;
    std::uint64_t markAt_ = 0;  // 0: no mark (a rewind goes to the start)
    std::uint64_t readBackBytes_ = 0;
};

}  // namespace tavrin::platform
