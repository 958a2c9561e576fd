#pragma once
// The parts of the ustar header that both the writer (continuing an archive) and the reader
// (verifying one) read back.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace tavrin {

inline constexpr std::size_t kTarBlock = 512;

// A numeric header field: octal digits (leading blanks, then NUL or blanks), or GNU's base-256
// form. Nothing when the field is malformed or its value does not fit in 64 bits.
std::optional<std::uint64_t> tarHeaderNumber(const unsigned char* block, std::size_t offset,
                                             std::size_t width);

// Whether the stored checksum matches the block, summed as unsigned or as signed bytes.
bool tarChecksumMatches(const unsigned char* block);

}  // namespace tavrin
