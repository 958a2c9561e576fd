#include "engine/archive/tar_format.h"

namespace tavrin {

std::optional<std::uint64_t> tarHeaderNumber(const unsigned char* b, std::size_t offset,
                                             std::size_t width) {
    if (b[offset] & 0x80) {  // base-256
        if (b[offset] != 0x80) {
            return std::nullopt;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 1; i < width; ++i) {
            if (value >> 56) {
                return std::nullopt;
            }
            value = value << 8 | b[offset + i];
        }
        return value;
    }
    std::size_t i = offset;
    const std::size_t end = offset + width;
    while (i < end && b[i] == ' ') {
        ++i;
    }
    std::uint64_t value = 0;
    for (; i < end && b[i] >= '0' && b[i] <= '7'; ++i) {
        if (value >> 60) {
            return std::nullopt;
        }
        value = value << 3 | static_cast<unsigned>(b[i] - '0');
    }
    for (; i < end; ++i) {
        if (b[i] != ' ' && b[i] != 0) {
            return std::nullopt;
        }
    }
    return value;
}

bool tarChecksumMatches(const unsigned char* b) {
    const auto stored = tarHeaderNumber(b, 148, 8);
    if (!stored) {
        return false;
    }
    std::uint64_t unsignedSum = 0;
    std::int64_t signedSum = 0;
    for (std::size_t i = 0; i < kTarBlock; ++i) {
        const bool field = i >= 148 && i < 156;
        unsignedSum += field ? ' ' : b[i];
        signedSum += field ? ' ' : static_cast<signed char>(b[i]);
    }
    return *stored == unsignedSum || static_cast<std::int64_t>(*stored) == signedSum;
}

}  // namespace tavrin
