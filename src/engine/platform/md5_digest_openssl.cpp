// MD5 on OpenSSL's EVP interface (Linux, macOS).
#if !defined(_WIN32)
#include <openssl/evp.h>

#include "engine/base/tavrin_error.h"
#include "engine/platform/md5_digest.h"

namespace tavrin {

// Both pointers start null and OpenSSL's free functions accept null, so when the constructor
// throws after only one of the two was obtained, state_ still releases that one.
struct Md5Digest::State {
    EVP_MD_CTX* context = nullptr;
    EVP_MD* md5 = nullptr;
    ~State() {
        EVP_MD_free(md5);
        EVP_MD_CTX_free(context);
    }
};

Md5Digest::Md5Digest() : state_(std::make_unique<State>()) {
    state_->context = EVP_MD_CTX_new();
    state_->md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    if (!state_->context || !state_->md5) {
        throw TavrinError("the MD5 digest is not available from OpenSSL");
    }
    reset();
}

Md5Digest::~Md5Digest() = default;

void Md5Digest::reset() {
    if (EVP_DigestInit_ex2(state_->context, state_->md5, nullptr) != 1) {
        throw TavrinError("cannot start an MD5 digest");
    }
}

// A size of 0 returns before OpenSSL is called, so data is not looked at then.
void Md5Digest::update(const void* data, std::size_t size) {
    if (size && EVP_DigestUpdate(state_->context, data, size) != 1) {
        throw TavrinError("cannot update an MD5 digest");
    }
}

// The context is spent after this call: reset() has to run before update() can feed the next
// digest.
void Md5Digest::finish(unsigned char (&digest)[16]) {
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->context, digest, &length) != 1 || length != 16) {
        throw TavrinError("cannot finish an MD5 digest");
    }
}

}  // namespace tavrin
#endif
