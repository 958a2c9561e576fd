// The CSV report reader, on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "engine/run/report_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The explicit length keeps zero bytes in the input, which a string built from the pointer
    // alone would end at.
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::size_t rows = 0;
    tavrin::readReport(in, [&](tavrin::ReportRow&&) { ++rows; });
    return 0;
}
