/*
 * Draws 16 random bytes, overwrites their version and variant bits, and spells them out in
 * hexadecimal.
 */
#include "engine/platform/random_uuid.h"

#include <array>

#include "engine/base/tavrin_error.h"
#include "engine/platform/host_info.h"

namespace tavrin {

std::string randomUuid4() {
    std::array<unsigned char, 16> bytes{};
    if (!platform::randomBytes(bytes.data(), bytes.size())) {
        throw TavrinError("The random source gave no bytes for a new UUID");
    }
    // Six of the 128 bits are fixed here: 0xAB in byte 6 becomes 0x4B, and 0xFF in byte 8 becomes
    // 0xBF. The other 122 stay random.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text.push_back('-');
        }
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return text;
}

}  // namespace tavrin
