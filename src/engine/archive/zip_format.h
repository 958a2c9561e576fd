#pragma once
// The fixed parts of the ZIP layout (PKWARE application note) that the writer and the reader
// share: record signatures and sizes, limits, methods, a directory entry, and little-endian
// fields read back.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrin::zip {

inline constexpr std::uint32_t kLocalSignature = 0x04034b50;
inline constexpr std::uint32_t kCentralSignature = 0x02014b50;
inline constexpr std::uint32_t kEndSignature = 0x06054b50;
inline constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
inline constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
inline constexpr std::size_t kLocalFixed = 30;
inline constexpr std::size_t kCentralFixed = 46;
inline constexpr std::size_t kEndSize = 22;
inline constexpr std::size_t kZip64EndSize = 56;
inline constexpr std::size_t kZip64LocatorSize = 20;
inline constexpr std::size_t kMaxComment = 0xFFFF;
inline constexpr std::uint32_t kMax32 = 0xFFFFFFFF;
inline constexpr std::uint16_t kDeflated = 8;
inline constexpr std::uint16_t kZip64Tag = 0x0001;
inline constexpr std::uint16_t kTimestampTag = 0x5455;  // extended timestamp extra field

// One central directory entry, as a member's local header and totals give it.
struct Entry {
    std::uint16_t versionNeeded = 20;
    std::uint16_t host = 3;  // 3: Unix, whose mode is in the external attributes
    std::uint16_t flags = 0;
    std::uint16_t method = 8;
    std::uint16_t dosTime = 0;
    std::uint16_t dosDate = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t rawSize = 0;
    std::uint32_t externalAttributes = 0;
    std::uint64_t offset = 0;  // of the local header, relative to the archive's start
    std::string name;
    bool hasTime = false;
    std::int32_t unixTime = 0;
};

inline std::uint16_t get16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline std::uint32_t get32(const unsigned char* p) {
    return get16(p) | static_cast<std::uint32_t>(get16(p + 2)) << 16;
}
inline std::uint64_t get64(const unsigned char* p) {
    return get32(p) | static_cast<std::uint64_t>(get32(p + 4)) << 32;
}

}  // namespace tavrin::zip
