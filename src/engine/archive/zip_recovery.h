#pragma once
// The plan for continuing a ZIP archive whose central directory is missing or damaged: its local
// headers walked from the start of the file, every member whose header holds its sizes and whose
// data is there kept, the last one checked whole (inflated, or read when stored, against its
// sizes and CRC), and where the kept members end. The writer cuts there and writes their
// directory after them.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/archive/byte_source.h"
#include "engine/archive/zip_format.h"

namespace tavrin {

struct ZipRecoveryPlan {
    bool readFailed = false;  // the file could not be read to its end
    // A member the walk cannot size (a data descriptor, ZIP64 sizes missing), with its name and
    // offset: more members may follow it, so nothing is recovered.
    std::string foreign;
    std::uint64_t kept = 0;        // members kept
    std::uint64_t membersEnd = 0;  // where they end: everything after is cut
    std::string cutWhat;           // what stood there ("the torn member \"a.txt\"", ...)
};

// onKept gets each kept member's entry in file order (offsets from the start of the file; the
// host and external attributes, which a local header does not hold, are 0).
ZipRecoveryPlan planZipRecovery(const ByteSource& source,
                                const std::function<void(const zip::Entry&)>& onKept);

}  // namespace tavrin
