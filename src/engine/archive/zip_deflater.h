#pragma once
// Raw deflate at level 6 and the CRC-32 of the raw bytes, for ZIP members. One deflater serves
// member after member (its stream is reset, not rebuilt), so it can live on a compute thread and
// compress files while the ZIP writer records earlier ones in order.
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
