#pragma once
// What the run records about one examined file: the nine values of its report row, which the
// package's Media entry takes too, and the permission bits its package copy is given.
#include <cstdint>
#include <string>

namespace tavrin {

struct FileRecord {
    std::string path;
    std::string name;
    std::uint64_t size = 0;  // bytes
    std::string modified;    // times in their report form (timeText)
    std::string accessed;
    std::string created;
    std::string md5;  // upper-case hex
    std::int64_t sector = 0;
    std::string keyword;
    std::uint32_t mode = 0;  // st_mode; not a report column
    // The digests the run computes beyond MD5 (upper-case hex), the report's last columns;
    // empty when it does not compute them.
    std::string sha1;
    std::string sha256;
    // The hash sets the file is in ("Hash Set", the last column when sets are given).
    std::string hashSets;
};

}  // namespace tavrin
