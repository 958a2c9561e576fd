// The digests on the system's CNG provider (Windows), through the shared reusable hash object.
#if defined(_WIN32)
#include <string>

#include "engine/platform/cng_hash.h"
#include "engine/platform/digest.h"

namespace tavrin {

namespace {

// Each algorithm's provider is opened once per process.
BCRYPT_ALG_HANDLE providerOf(DigestKind kind) {
    const std::string name(digestName(kind));
    if (kind == DigestKind::Md5) {
        // Each static sits in its own branch, so an algorithm is opened only when first asked for.
        // If the opening throws, the static stays unset and the next call tries again.
        static const BCRYPT_ALG_HANDLE md5 = platform::cngProvider(BCRYPT_MD5_ALGORITHM, name);
        return md5;
    }
    if (kind == DigestKind::Sha1) {
        static const BCRYPT_ALG_HANDLE sha1 = platform::cngProvider(BCRYPT_SHA1_ALGORITHM, name);
        return sha1;
    }
    static const BCRYPT_ALG_HANDLE sha256 = platform::cngProvider(BCRYPT_SHA256_ALGORITHM, name);
    return sha256;
}

}  // namespace

// CngHash's constructor already leaves a started hash, so a new Digest takes data without a
// reset().
struct Digest::State {
    explicit State(DigestKind kind) : hash(providerOf(kind), std::string(digestName(kind))) {}
    platform::CngHash hash;
};

Digest::Digest(DigestKind kind) : kind_(kind), state_(std::make_unique<State>(kind)) {}

Digest::~Digest() = default;

void Digest::reset() {
    state_->hash.reset();
}

void Digest::update(const void* data, std::size_t size) {
    state_->hash.update(data, size);
}

void Digest::copyFrom(const Digest& other) {
    state_->hash.copyFrom(other.state_->hash);
}

void Digest::finish(unsigned char* digest) {
    // The length comes from the kind, not from the caller, whose buffer must hold that many bytes:
    // 32 for SHA-256.
    state_->hash.finish(digest, digestSize(kind_));
}

}  // namespace tavrin
#endif
