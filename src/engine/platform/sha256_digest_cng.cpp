// SHA-256 on the system's CNG provider (Windows), through the shared reusable hash object.
#if defined(_WIN32)
#include "engine/platform/cng_hash.h"
#include "engine/platform/sha256_digest.h"

namespace tavrin {

struct Sha256Digest::State {
    State() : hash(provider(), "SHA-256") {}
    // The function's static is initialised once, even when several threads build digests at the
    // same time, and every State then shares that provider handle.
    static BCRYPT_ALG_HANDLE provider() {
        static const BCRYPT_ALG_HANDLE opened =
            platform::cngProvider(BCRYPT_SHA256_ALGORITHM, "SHA-256");
        return opened;
    }
    platform::CngHash hash;
};

Sha256Digest::Sha256Digest() : state_(std::make_unique<State>()) {}

// Defined here because unique_ptr can delete State only where its full definition is visible.
Sha256Digest::~Sha256Digest() = default;

void Sha256Digest::reset() {
    state_->hash.reset();
}

void Sha256Digest::update(const void* data, std::size_t size) {
    state_->hash.update(data, size);
}

// The parameter is a reference to an array, so sizeof gives 32 and not the size of a pointer.
void Sha256Digest::finish(unsigned char (&digest)[32]) {
    state_->hash.finish(digest, sizeof digest);
}

}  // namespace tavrin
#endif
