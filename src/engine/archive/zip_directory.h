#pragma once
// Where a ZIP archive's central directory lies, found from the file's end: the last end record
// whose comment fits the file, and the ZIP64 end record its locator points to. The reader that
// verify uses and the writer that continues an existing archive both begin here.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/archive/byte_source.h"

namespace tavrin {

struct ZipEndRecords {
    std::uint64_t directoryAt = 0;    // where the central directory begins in the file
    std::uint64_t directorySize = 0;  // its length
    std::uint64_t base = 0;           // what the archive's own offsets are shifted by
    std::uint64_t entries = 0;        // as the end records count them
    bool entriesKnown = true;  // false when the plain record's count is full and no ZIP64 record
    std::uint64_t recordsEnd = 0;  // where the end record and its comment end
    std::string comment;
};

// The fault text when there is no end record or the records do not describe this file; empty
// when `records` holds them. `recognised` is set once an end record is found.
std::string findZipEndRecords(const ByteSource& source, ZipEndRecords& records, bool& recognised);

// The central directory of an archive to be continued, read whole.
struct ZipDirectory {
    ZipEndRecords end;
    std::vector<unsigned char> bytes;  // its entries as they are stored
    std::uint64_t entries = 0;         // counted in them
};

// The central directory found by the end records, walked entry by entry: every entry whole, as
// many as the end records count (when they can), and leading back to the members (its first
// entry to a local header; an empty directory only where the archive begins, so that an end
// record that members' data merely happens to contain is not taken). Nothing when any of that
// fails.
std::optional<ZipDirectory> readZipDirectory(const ByteSource& source);

}  // namespace tavrin
