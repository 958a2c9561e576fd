#pragma once
// The parts of the ustar header and the pax extended header that are read back, and the walk
// over an existing archive's headers that tells the writer where to continue it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/archive/byte_source.h"

namespace tavrin {

inline constexpr std::size_t kTarBlock = 512;

// A numeric header field: octal digits (leading blanks, then NUL or blanks), or GNU's base-256
// form. Nothing when the field is malformed or its value does not fit in 64 bits.
std::optional<std::uint64_t> tarHeaderNumber(const unsigned char* block, std::size_t offset,
                                             std::size_t width);

// Whether the stored checksum matches the block, summed as unsigned or as signed bytes.
bool tarChecksumMatches(const unsigned char* block);

// The values of pax extended header records that change the member they precede.
struct TarPaxValues {
    std::optional<std::string> path;
    std::optional<std::uint64_t> size;
};

// Parses "<length> <key>=<value>\n" records; the text of the fault when they are malformed.
std::string parseTarPax(std::string_view records, TarPaxValues& values);

// Where an existing archive's members end, for the writer that continues it.
struct TarContinuation {
    std::uint64_t end = 0;      // where the next member goes
    std::uint64_t members = 0;  // complete members before it
    std::string torn;        // what follows them when the archive ends inside a member; empty: none
    std::string unreadable;  // why it cannot be continued ("<what> at offset <n>"); empty: it can
};

// Walks the member headers once, from the start up to the first zero block. An archive that
// ends inside its last member (its header, its extended header or its data cut short, or its
// extended header with no member header after it) ends at the member before, and what was torn
// is said. A file whose first header is no tar header, or an archive damaged elsewhere than at
// its end, cannot be continued.
TarContinuation planTarContinuation(const ByteSource& source);

}  // namespace tavrin
