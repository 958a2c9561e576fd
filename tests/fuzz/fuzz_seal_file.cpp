// The seal reader and the record of the package's file types, on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/verify/seal_file.h"
#include "engine/vics/package_types.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const tavrin::SealScan seal = tavrin::readSeal(text);
    for (const tavrin::SealLine& line : seal.lines) {
        if (line.digest.size() != 64 || line.name.empty()) {
            __builtin_trap();
        }
    }
    const tavrin::PackageTypesScan types = tavrin::readPackageTypes(text);
    if (types.valid && tavrin::packageTypesText(types.extensions) != text) {
        __builtin_trap();  // a valid record is exactly what the writer makes of its extensions
    }
    return 0;
}
