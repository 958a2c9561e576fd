/*
 * Decodes what is read back from tar headers: numeric fields inside a 512-byte block and the text
 * records of a pax extended header. The checksum test uses the same number decoder as the size
 * field, so one set of rules covers both. Callers test a block's checksum before they read its
 * size. Malformed input comes back as an empty optional, false or a fault text.
 */
#include "engine/archive/tar_format.h"

#include <algorithm>

namespace tavrin {

std::optional<std::uint64_t> tarHeaderNumber(const unsigned char* b, std::size_t offset,
                                             std::size_t width) {
    if (b[offset] & 0x80) {  // base-256
        // 0x80 marks a positive number held in the bytes after it. Other first bytes mean a
        // negative number or one with further high bits.
        if (b[offset] != 0x80) {
            return std::nullopt;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 1; i < width; ++i) {
            // Tested before the shift by 8, which would push a set top byte out of the 64 bits.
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
    // Behind the digits only blanks and NULs may stand: "12 9" is refused, while a field of blanks
    // alone reads as 0.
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
    // The checksum's own field counts as eight blanks, 256 in total. The two sums part by 256 for
    // each other byte of 0x80 or more.
    std::uint64_t unsignedSum = 0;
    std::int64_t signedSum = 0;
    for (std::size_t i = 0; i < kTarBlock; ++i) {
        const bool field = i >= 148 && i < 156;
        unsignedSum += field ? ' ' : b[i];
        signedSum += field ? ' ' : static_cast<signed char>(b[i]);
    }
    return *stored == unsignedSum || static_cast<std::int64_t>(*stored) == signedSum;
}

std::string parseTarPax(std::string_view records, TarPaxValues& values) {
    while (!records.empty()) {
        const std::size_t blank = records.find(' ');
        if (blank == 0 || blank == std::string_view::npos || blank > 20) {
            return "a record has no length";
        }
        std::uint64_t length = 0;
        for (std::size_t i = 0; i < blank; ++i) {
            if (records[i] < '0' || records[i] > '9') {
                return "a record length is not a number";
            }
            const auto digit = static_cast<unsigned>(records[i] - '0');
            // Bounded by the records' size at every digit, so it never wraps around.
            length = length * 10 + digit;
            if (length > records.size()) {
                return "a record length does not fit its records";
            }
        }
        // In "6 a=b\n" the blank is at 1 and the length is 6, so the record is the 3 characters
        // from index 2. The lower bound keeps the subtraction below from wrapping.
        if (length <= blank + 2 || length > records.size() || records[length - 1] != '\n') {
            return "a record length does not fit its records";
        }
        const std::string_view record = records.substr(blank + 1, length - blank - 2);
        const std::size_t equals = record.find('=');
        if (equals == std::string_view::npos) {
            return "a record has no \"=\"";
        }
        const std::string_view key = record.substr(0, equals);
        const std::string_view value = record.substr(equals + 1);
        // Other keys are skipped, and a repeated key keeps its last value.
        if (key == "path") {
            values.path = std::string(value);
        } else if (key == "size") {
            // Nineteen digits stay below 2^64, so the sum below cannot wrap.
            if (value.empty() || value.size() > 19 ||
                !std::all_of(value.begin(), value.end(),
                             [](char c) { return c >= '0' && c <= '9'; })) {
                return "the size record is not a number";
            }
            std::uint64_t size = 0;
            for (const char c : value) {
                size = size * 10 + static_cast<unsigned>(c - '0');
            }
            values.size = size;
        }
        records.remove_prefix(length);
    }
    return {};
}

}  // namespace tavrin
