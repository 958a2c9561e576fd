// The digests on OpenSSL's EVP interface (Linux, macOS).
#if !defined(_WIN32)
#include <openssl/evp.h>

#include <string>

#include "engine/base/tavrin_error.h"
#include "engine/platform/digest.h"

namespace tavrin {

namespace {

// These are the names OpenSSL looks algorithms up by; they differ from digestName(), which gives
// "SHA-1" where this gives "SHA1".
const char* evpName(DigestKind kind) {
    switch (kind) {
        case DigestKind::Md5:
            return "MD5";
        case DigestKind::Sha1:
            return "SHA1";
        case DigestKind::Sha256:
            break;
    }
    return "SHA256";
}

std::string failed(std::string_view step, DigestKind kind) {
    return std::string("cannot ") + std::string(step) + " an " + std::string(digestName(kind)) +
           " digest";
}

}  // namespace

struct Digest::State {
    EVP_MD_CTX* context = nullptr;
    EVP_MD* algorithm = nullptr;
    // Both OpenSSL calls accept null, so a State that was only partly filled is released
    // correctly.
    ~State() {
        EVP_MD_free(algorithm);
        EVP_MD_CTX_free(context);
    }
};

// The algorithm is fetched once here, so each later reset() starts without a lookup. state_
// already owns both pointers when the check below throws, so whichever one was obtained is still
// freed.
Digest::Digest(DigestKind kind) : kind_(kind), state_(std::make_unique<State>()) {
    state_->context = EVP_MD_CTX_new();
    state_->algorithm = EVP_MD_fetch(nullptr, evpName(kind), nullptr);
    if (!state_->context || !state_->algorithm) {
        throw TavrinError("the " + std::string(digestName(kind)) +
                          " digest is not available from OpenSSL");
    }
    reset();
}

Digest::~Digest() = default;

void Digest::reset() {
    // Starting again on the same context drops any data hashed so far and reuses its memory.
    if (EVP_DigestInit_ex2(state_->context, state_->algorithm, nullptr) != 1) {
        throw TavrinError(failed("start", kind_));
    }
}

void Digest::update(const void* data, std::size_t size) {
    // An empty block succeeds without a call, so data may be null when size is 0.
    if (size && EVP_DigestUpdate(state_->context, data, size) != 1) {
        throw TavrinError(failed("update", kind_));
    }
}

void Digest::copyFrom(const Digest& other) {
    if (EVP_MD_CTX_copy_ex(state_->context, other.state_->context) != 1) {
        throw TavrinError(failed("copy", kind_));
    }
}

void Digest::finish(unsigned char* digest) {
    unsigned int length = 0;
    // The length OpenSSL reports must match digestSize(), on which callers base their buffers.
    if (EVP_DigestFinal_ex(state_->context, digest, &length) != 1 || length != digestSize(kind_)) {
        throw TavrinError(failed("finish", kind_));
    }
}

}  // namespace tavrin
#endif
