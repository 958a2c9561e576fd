#include "engine/platform/digest.h"

namespace tavrin {

std::string_view digestName(DigestKind kind) {
    return kind == DigestKind::Md5 ? "MD5" : "SHA-256";
}

std::size_t digestSize(DigestKind kind) {
    return kind == DigestKind::Md5 ? 16 : 32;
}

}  // namespace tavrin
