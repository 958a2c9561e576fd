/*
 * Maps a free-form platform description to a platform kind by searching a lower-cased copy for
 * known words.
 */
#include "engine/base/platform_kind.h"

#include <algorithm>
#include <cctype>

namespace tavrin {

PlatformKind kindFromDescription(std::string_view description) {
    std::string lower(description);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The first match wins, so the order of these tests matters; an empty description falls
    // through to Other.
    if (lower.find("windows") != std::string::npos) {
        return PlatformKind::Windows;
    }
    if (lower.find("mac") != std::string::npos) {
        return PlatformKind::Mac;
    }
    if (lower.find("linux") != std::string::npos) {
        return PlatformKind::Linux;
    }
    return PlatformKind::Other;
}

}  // namespace tavrin
