#pragma once
// The SHA-256 of a file the run writes, taken from its bytes as they are written, so that
// sealing it needs no second read. Writes reach it in the order they happen: bytes that continue
// what it has taken are digested; a write or a cut below that point (a header patched after its
// data, a member taken back, a trailer written over) rewinds it to the last mark at or before the
// point, or to the file's start; and whatever lies between what it has taken and the next write
// (content written before the rewind, or that the file held before the run) is read back from
// the file. So the digests always match the file, and only bytes the run did not write last, or
// wrote over, are read.
//
// The digest runs on a thread of its own, fed copies of the bytes in batches, so the writer only
// copies: a run's archive is digested on the cores its files' digests leave. One digest is
// enough: the seal holds SHA-256, and a second digest of every output would prove nothing more
// while costing a core-second a gigabyte.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/digest.h"

namespace tavrin::platform {

struct OutputDigestValues {
    std::uint64_t size = 0;
    std::string sha256;  // lower-case hexadecimal
};

class OutputDigests {
  public:
    // Reads up to n bytes of the file at offset: the count (0 at its end), -1 on failure.
    using ReadBack = std::function<long long(std::uint64_t offset, void* data, std::size_t n)>;

    explicit OutputDigests(ReadBack readBack);
    ~OutputDigests();
    OutputDigests(const OutputDigests&) = delete;
    OutputDigests& operator=(const OutputDigests&) = delete;

    // n bytes now on disk at offset.
    void wrote(std::uint64_t offset, const void* data, std::size_t n);
    // The file was cut to `size` bytes.
    void cut(std::uint64_t size);
    // No later write or cut lands before `at`: a rewind then returns no further back than the
    // point taken so far when it is not past `at`.
    void mark(std::uint64_t at);
    // The digest of the file's first `size` bytes (its whole content), reading back what was
    // not taken as written. Throws TavrinError when the file cannot be read.
    OutputDigestValues finish(std::uint64_t size);

    // What the digest thread is handed, in order: bytes (with, at most, the point where the
    // latest mark lies among them), or a rewind to the mark or to the start.
    struct Step {
        enum class Kind { Bytes, ToMark, ToStart } kind = Kind::Bytes;
        std::vector<unsigned char> bytes;
        std::optional<std::size_t> markAt;
    };
    class Lane;

  private:
    void take(const unsigned char* data, std::size_t n);
    void send(Step::Kind kind);
    void sendPending();
    void rewind(std::uint64_t to);
    void catchUp(std::uint64_t to, bool zerosPastEnd);

    ReadBack readBack_;
    std::unique_ptr<Lane> sha256_;
    std::shared_ptr<Step> pending_;  // bytes batched before they are handed over
    std::uint64_t taken_ = 0;        // the digests cover the file's bytes before this
    std::optional<std::uint64_t> markAt_;
};

}  // namespace tavrin::platform
