/*
 * Runs one ZIP member's data through fixed buffers and compares what comes out with the sizes and
 * CRC-32 of its entry. check tests the range and picks stored or inflated; both pass their output
 * through take, so the checksum, the running size and the caller's sink cover the same bytes. The
 * buffers, checksum and sink pointer belong to the object, so it can check only one member at a
 * time. Content reaches the sink before the verdict is known, so the result's problem text decides
 * whether it counts.
 */
#include "engine/archive/zip_member_check.h"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>

namespace tavrin {

using zip::kDeflated;

// An input buffer of zero bytes would make stored read nothing and loop without end, hence the
// minimum of 1.
ZipMemberCheck::ZipMemberCheck(const ByteSource& source, std::size_t bufferSize)
    : source_(source),
      in_(std::max<std::size_t>(bufferSize, 1)),
      out_(std::max<std::size_t>(bufferSize, 2)) {}

ZipMemberContent ZipMemberCheck::check(const zip::Entry& e, std::uint64_t dataAt,
                                       const ContentSink& onContent) {
    ZipMemberContent c;
    if (dataAt > source_.size() || e.compressedSize > source_.size() - dataAt) {
        c.problem =
            fmt::format("its {} bytes of data extend beyond the end of the file", e.compressedSize);
        return c;
    }
    // Points at the caller's argument, so it is valid only during this call and is cleared below.
    // An empty sink becomes null because calling an empty std::function throws.
    onContent_ = onContent ? &onContent : nullptr;
    crc_ = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    c.problem = e.method == kDeflated ? inflated(e, dataAt, c) : stored(e, dataAt, c);
    onContent_ = nullptr;
    if (c.problem.empty() && crc_ != e.crc) {
        c.problem =
            fmt::format("its CRC-32 is {:08X}, not the {:08X} the directory records", crc_, e.crc);
    }
    return c;
}

void ZipMemberCheck::take(const unsigned char* data, std::size_t n, ZipMemberContent& c) {
    crc_ = static_cast<std::uint32_t>(crc32_z(crc_, data, n));
    c.size += n;
    if (onContent_) {
        (*onContent_)(data, n);
    }
}

std::string ZipMemberCheck::stored(const zip::Entry& e, std::uint64_t at, ZipMemberContent& c) {
    // check has tested only the compressed size against the file; equal sizes make that test cover
    // the raw bytes read below.
    if (e.compressedSize != e.rawSize) {
        return fmt::format("it is stored with {} bytes but declares {}", e.compressedSize,
                           e.rawSize);
    }
    std::uint64_t remaining = e.rawSize;
    while (remaining > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, in_.size()));
        if (!source_.readAt(at, in_.data(), n)) {
            return "its content cannot be read";
        }
        take(in_.data(), n, c);
        at += n;
        remaining -= n;
    }
    return {};
}

// Input is read while the stream wants it; once all of it is in, the stream is still asked for
// the output it holds, and a stream that then makes no progress ended early.
std::string ZipMemberCheck::inflated(const zip::Entry& e, std::uint64_t at, ZipMemberContent& c) {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
        return "the inflater cannot be started";
    }
    std::string problem;
    std::uint64_t remainingIn = e.compressedSize;
    bool ended = false;
    while (!ended && problem.empty()) {
        // Refilled only once the buffer is used up, since reading into it earlier would overwrite
        // input that inflate has not taken.
        if (z.avail_in == 0 && remainingIn > 0) {
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(remainingIn, in_.size()));
            if (!source_.readAt(at, in_.data(), n)) {
                problem = "its compressed data cannot be read";
                break;
            }
            at += n;
            remainingIn -= n;
            z.next_in = in_.data();
            z.avail_in = static_cast<uInt>(n);
        }
        // Never produce more than the declared size (and one byte to notice an overflow).
        const std::uint64_t room = std::min<std::uint64_t>(e.rawSize - c.size, out_.size() - 1) + 1;
        z.next_out = out_.data();
        z.avail_out = static_cast<uInt>(room);
        const int rc = inflate(&z, Z_NO_FLUSH);
        const auto produced = static_cast<std::size_t>(z.next_out - out_.data());
        // With 10 bytes declared and a buffer of 4, the calls get room for 4, 4 and 3 bytes; a
        // third byte in the last one is the overflow, and only the 2 declared are passed on.
        // Stopping here also keeps the size from passing the declared one, so the subtraction for
        // room cannot wrap.
        if (c.size + produced > e.rawSize) {
            take(out_.data(), static_cast<std::size_t>(e.rawSize - c.size), c);
            problem = fmt::format("it expands beyond its declared size of {} bytes", e.rawSize);
            break;
        }
        take(out_.data(), produced, c);
        if (rc == Z_STREAM_END) {
            ended = true;
            c.unread = z.avail_in + remainingIn;
        } else if (rc == Z_BUF_ERROR && z.avail_in == 0) {
            // Z_BUF_ERROR only says that this call made no progress; while the file holds more
            // input, the loop goes round and reads it.
            if (remainingIn == 0) {
                problem = "its compressed data ends before the deflate stream does";
            }
        } else if (rc != Z_OK) {
            problem =
                fmt::format("its deflate stream is damaged ({})", z.msg ? z.msg : "inflate failed");
        }
    }
    inflateEnd(&z);
    // An overflow has already set a problem, so a mismatch here means that the stream ended short.
    if (problem.empty() && c.size != e.rawSize) {
        problem = fmt::format("it expands to {} bytes, not its declared {}", c.size, e.rawSize);
    }
    return problem;
}

}  // namespace tavrin
