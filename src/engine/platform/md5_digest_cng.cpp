// MD5 on the system's CNG provider (Windows), through the shared reusable hash object.
#if defined(_WIN32)
#include "engine/platform/cng_hash.h"
#include "engine/platform/md5_digest.h"

namespace tavrin {

struct Md5Digest::State {
    State() : hash(provider(), "MD5") {}
    static BCRYPT_ALG_HANDLE provider() {
        static const BCRYPT_ALG_HANDLE opened = platform::cngProvider(BCRYPT_MD5_ALGORITHM, "MD5");
        return opened;
    }
    platform::CngHash hash;
};

Md5Digest::Md5Digest() : state_(std::make_unique<State>()) {}

Md5Digest::~Md5Digest() = default;

void Md5Digest::reset() {
    state_->hash.reset();
}

void Md5Digest::update(const void* data, std::size_t size) {
    state_->hash.update(data, size);
}

void Md5Digest::finish(unsigned char (&digest)[16]) {
    state_->hash.finish(digest, sizeof digest);
}

}  // namespace tavrin
#endif
