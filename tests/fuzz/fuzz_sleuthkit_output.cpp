// The parsers of The Sleuth Kit's output (fsstat lines, ifind numbers, istat run lists), on
// arbitrary text. A TavrinError is the expected refusal.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/base/tavrin_error.h"
#include "engine/location/sleuthkit_output.h"
#include "engine/log/run_log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)tavrin::valueAfterLabel(text, "Sector Size:");
    (void)tavrin::valueAfterLabel(text, "File System Type:");
    (void)tavrin::parseDecimal(text);
    (void)tavrin::leadingDecimal(text);
    try {
        const tavrin::DataAttribute data = tavrin::unnamedDataAttribute(text);
        for (const std::uint64_t offset : {0ull, 4096ull, 1ull << 40}) {
            try {
                (void)tavrin::sectorOfStreamOffset(data.runs, offset, 4096, 512);
            } catch (const tavrin::TavrinError&) {
            }
        }
    } catch (const tavrin::TavrinError&) {
    }
    return 0;
}
