#include "engine/archive/zip_deflater.h"

#include <algorithm>
#include <limits>
#include <string>

#include "engine/base/tavrin_error.h"

namespace tavrin {

namespace {
constexpr int kLevel = 6;
constexpr int kRawWindowBits = -15;  // raw deflate, no zlib wrapper, as ZIP stores it
constexpr int kMemLevel = 8;
constexpr std::size_t kMinSpace = 64 * 1024;
constexpr std::size_t kMaxPiece = 1u << 30;  // zlib counts in 32-bit units
}  // namespace

DeflateResult joinDeflated(const DeflateResult& first, const DeflateResult& second) {
    DeflateResult joined;
    joined.crc = static_cast<std::uint32_t>(
        crc32_combine(first.crc, second.crc, static_cast<z_off_t>(second.rawSize)));
    joined.rawSize = first.rawSize + second.rawSize;
    joined.compressedSize = first.compressedSize + second.compressedSize;
    return joined;
}

ZipDeflater::ZipDeflater() {
    if (deflateInit2(&stream_, kLevel, Z_DEFLATED, kRawWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        throw TavrinError("Cannot set up deflate compression for the ZIP archive");
    }
}

ZipDeflater::~ZipDeflater() {
    deflateEnd(&stream_);
}

std::uint64_t ZipDeflater::bound(std::uint64_t n) {
    // zlib's bound for its default settings, with room to spare for the stream's end.
    return n + (n >> 12) + (n >> 14) + (n >> 25) + 64;
}

void ZipDeflater::compress(const void* data, std::size_t n, std::vector<unsigned char>& out) {
    const auto* in = static_cast<const unsigned char*>(data);
    while (n > 0) {
        const std::size_t piece = std::min(n, kMaxPiece);
        totals_.crc = static_cast<std::uint32_t>(crc32_z(totals_.crc, in, piece));
        stream_.next_in = const_cast<unsigned char*>(in);
        stream_.avail_in = static_cast<uInt>(piece);
        run(Z_NO_FLUSH, out);
        totals_.rawSize += piece;
        in += piece;
        n -= piece;
    }
}

DeflateResult ZipDeflater::finish(std::vector<unsigned char>& out) {
    stream_.next_in = nullptr;
    stream_.avail_in = 0;
    run(Z_FINISH, out);
    const DeflateResult result = totals_;
    reset();
    return result;
}

void ZipDeflater::endPiece(std::vector<unsigned char>& out) {
    stream_.next_in = nullptr;
    stream_.avail_in = 0;
    run(Z_FULL_FLUSH, out);
    deflateReset(&stream_);
}

DeflateResult ZipDeflater::deflatePiece(const void* data, std::size_t n, bool last,
                                        std::vector<unsigned char>& out) {
    reset();
    compress(data, n, out);
    if (last) {
        return finish(out);
    }
    endPiece(out);
    const DeflateResult result = totals_;
    reset();
    return result;
}

void ZipDeflater::reset() {
    deflateReset(&stream_);
    totals_ = {};
}

// Runs deflate until it has taken all input (and, when finishing, ended the stream), growing
// out only when its spare room runs short, and then to what the input left can need (stored
// blocks add 5 bytes per 16 KiB), not by doubling: the room is zero-filled before deflate writes
// it, and a reused vector keeps its room between members.
void ZipDeflater::run(int flush, std::vector<unsigned char>& out) {
    for (;;) {
        std::size_t used = out.size();
        std::size_t room = out.capacity() - used;
        // The stream cannot produce more than the bound of all it was fed since its reset: a
        // small member's tail asks for a few bytes of room, not kMinSpace.
        const std::size_t input = stream_.avail_in;
        const std::size_t wanted = static_cast<std::size_t>(
            std::min<std::uint64_t>(kMinSpace, bound(totals_.rawSize + input)));
        if (room < wanted) {
            out.reserve(used + wanted + input + input / 1024);
            room = out.capacity() - used;
        }
        room = std::min(room, kMaxPiece);
        out.resize(used + room);
        stream_.next_out = out.data() + used;
        stream_.avail_out = static_cast<uInt>(room);
        const int status = deflate(&stream_, flush);
        const std::size_t produced = room - stream_.avail_out;
        out.resize(used + produced);
        totals_.compressedSize += produced;
        if (status == Z_STREAM_ERROR) {
            throw TavrinError("Deflate compression failed for the ZIP archive");
        }
        if (flush == Z_FINISH ? status == Z_STREAM_END
                              : (stream_.avail_in == 0 && stream_.avail_out != 0)) {
            return;
        }
    }
}

}  // namespace tavrin
