#pragma once
// Raw deflate at level 6 and the CRC-32 of the raw bytes, for ZIP members. One deflater serves
// member after member (its stream is reset, not rebuilt), so it can live on a compute thread and
// compress files while the ZIP writer records earlier ones in order.
//
// A member larger than one piece (kPieceSize of raw content, counted from the member's start)
// is deflated piece by piece, each piece from a fresh stream: every piece but the last ends with
// a full flush (byte-aligned, no final block), the last with the stream's end. The pieces laid
// end to end are one valid deflate stream, and since no piece refers back into another, each can
// be deflated on its own thread; the CRC-32s of the pieces are joined with crc32_combine. A member
// of one piece is deflated exactly as a single stream.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavrin {

// What a finished member stream amounts to.
struct DeflateResult {
    std::uint32_t crc = 0;             // CRC-32 of the raw bytes
    std::uint64_t rawSize = 0;         // raw bytes taken
    std::uint64_t compressedSize = 0;  // compressed bytes produced
};

// Raw bytes per piece of a large member, unless a run asks for another size.
inline constexpr std::uint64_t kPieceSize = 1u << 20;

// The totals of two consecutive stretches of one member, the first before the second.
DeflateResult joinDeflated(const DeflateResult& first, const DeflateResult& second);

class ZipDeflater {
  public:
    // Throws TavrinError when zlib cannot set up a stream.
    ZipDeflater();
    ~ZipDeflater();
    ZipDeflater(const ZipDeflater&) = delete;
    ZipDeflater& operator=(const ZipDeflater&) = delete;

    // Compresses raw bytes, appending whatever compressed bytes are ready to out.
    void compress(const void* data, std::size_t n, std::vector<unsigned char>& out);
    // Ends the member's stream, appending its last compressed bytes to out, and returns the
    // totals. The deflater is then ready for the next member.
    DeflateResult finish(std::vector<unsigned char>& out);
    // Ends a piece that is not the member's last with a full flush, appending its last bytes to
    // out; the next bytes start a fresh stream. The member's totals go on.
    void endPiece(std::vector<unsigned char>& out);
    // Deflates one whole piece on its own: from a fresh stream, ending with a full flush, or
    // with the stream's end when it is the member's last. Returns the piece's own totals; the
    // deflater is then ready for the next member or piece.
    DeflateResult deflatePiece(const void* data, std::size_t n, bool last,
                               std::vector<unsigned char>& out);
    // Abandons the member's stream; the deflater is ready for the next member.
    void reset();

    // An upper limit of the compressed size of n raw bytes.
    static std::uint64_t bound(std::uint64_t n);

  private:
    void run(int flush, std::vector<unsigned char>& out);

    z_stream stream_{};
    DeflateResult totals_;
};

}  // namespace tavrin
