// The keyword file's text, on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/run/keyword_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)tavrin::splitKeywordText(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
