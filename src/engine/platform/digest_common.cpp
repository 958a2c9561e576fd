/*
 * Maps each digest kind to its message name and byte length for both system halves; SHA-256 is the
 * answer after the switch, so every path returns a value.
 */
#include "engine/platform/digest.h"

namespace tavrin {

std::string_view digestName(DigestKind kind) {
    switch (kind) {
        case DigestKind::Md5:
            return "MD5";
        case DigestKind::Sha1:
            return "SHA-1";
        case DigestKind::Sha256:
            break;
    }
    return "SHA-256";
}

std::size_t digestSize(DigestKind kind) {
    switch (kind) {
        case DigestKind::Md5:
            return 16;
        case DigestKind::Sha1:
            return 20;
        case DigestKind::Sha256:
            break;
    }
    return 32;
}

}  // namespace tavrin
