#pragma once
// The check of one ZIP member's data, for the reader that verifies an archive and for the
// recovery that decides which members of a torn archive are whole: its stored bytes read, or its
// deflate stream inflated with the output never larger than the declared size (and one byte to
// notice an overflow), against the sizes and CRC-32 its entry records. The data must lie inside
// the file. Encryption and other methods are the caller's to turn away before.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/archive/byte_source.h"
#include "engine/archive/zip_format.h"

namespace tavrin {

struct ZipMemberContent {
    std::string problem;       // what is wrong with the data; empty when it checks out
    std::uint64_t size = 0;    // content bytes given to the caller, at most the declared size
    std::uint64_t unread = 0;  // compressed bytes after the end of the deflate stream
};

class ZipMemberCheck {
  public:
    // The content, piece by piece as it is read or inflated.
    using ContentSink = std::function<void(const unsigned char* data, std::size_t n)>;

    // Buffers of bufferSize bytes are kept for every member checked.
    ZipMemberCheck(const ByteSource& source, std::size_t bufferSize);

    // The member whose data begins at dataAt, as the entry describes it (method stored or
    // deflate, sizes, CRC-32).
    ZipMemberContent check(const zip::Entry& entry, std::uint64_t dataAt,
                           const ContentSink& onContent = {});

  private:
    std::string stored(const zip::Entry& e, std::uint64_t at, ZipMemberContent& c);
    std::string inflated(const zip::Entry& e, std::uint64_t at, ZipMemberContent& c);
    void take(const unsigned char* data, std::size_t n, ZipMemberContent& c);

    const ByteSource& source_;
    std::vector<unsigned char> in_;
    std::vector<unsigned char> out_;
    const ContentSink* onContent_ = nullptr;
    std::uint32_t crc_ = 0;
};

}  // namespace tavrin
