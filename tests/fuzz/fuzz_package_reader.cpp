// The VICS package reader, on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "engine/vics/package_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::size_t entries = 0;
    // No try block surrounds the call, so an exception that leaves the reader ends the process and
    // counts as a finding.
    tavrin::readPackage(in, "IT", [&](tavrin::PackageEntry&&) { ++entries; });
    return 0;
}
