// The TAR and ZIP readers that verify uses, on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/archive/archive_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const tavrin::MemorySource source(std::string_view(reinterpret_cast<const char*>(data), size));
    tavrin::ArchiveScanOptions options;
    options.bufferSize = 4096;
    std::uint64_t members = 0;
    options.onMember = [&](tavrin::ArchiveMemberDigest&& m) {
        ++members;
        (void)m;
    };
    // Both scans get the same bytes and share one callback. Neither call sits in a try block, so
    // an exception from either one ends the run as a finding.
    tavrin::scanTar(source, options);
    tavrin::scanZip(source, options);
    return 0;
}
