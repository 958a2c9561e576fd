// SHA-256 on OpenSSL's EVP interface (Linux, macOS).
#if !defined(_WIN32)
#include <openssl/evp.h>

#include "engine/base/tavrin_error.h"
#include "engine/platform/sha256_digest.h"

namespace tavrin {

// Owns both OpenSSL objects. Their free functions accept null, so a State with only one of them
// made is released correctly too.
struct Sha256Digest::State {
    EVP_MD_CTX* context = nullptr;
    EVP_MD* sha256 = nullptr;
    ~State() {
        EVP_MD_free(sha256);
        EVP_MD_CTX_free(context);
    }
};

Sha256Digest::Sha256Digest() : state_(std::make_unique<State>()) {
    state_->context = EVP_MD_CTX_new();
    state_->sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    // When this throws, the already built state_ member is still destroyed and frees whichever
    // object was made.
    if (!state_->context || !state_->sha256) {
        throw TavrinError("the SHA-256 digest is not available from OpenSSL");
    }
    reset();
}

Sha256Digest::~Sha256Digest() = default;

void Sha256Digest::reset() {
    if (EVP_DigestInit_ex2(state_->context, state_->sha256, nullptr) != 1) {
        throw TavrinError("cannot start an SHA-256 digest");
    }
}

// An empty block is passed over, so a null pointer with size 0 never reaches OpenSSL.
void Sha256Digest::update(const void* data, std::size_t size) {
    if (size && EVP_DigestUpdate(state_->context, data, size) != 1) {
        throw TavrinError("cannot update an SHA-256 digest");
    }
}

void Sha256Digest::finish(unsigned char (&digest)[32]) {
    unsigned int length = 0;
    // The digest is accepted only at the full 32 bytes. Afterwards the context takes no more data
    // until it is initialised again.
    if (EVP_DigestFinal_ex(state_->context, digest, &length) != 1 || length != 32) {
        throw TavrinError("cannot finish an SHA-256 digest");
    }
}

}  // namespace tavrin
#endif
