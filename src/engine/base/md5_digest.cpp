/*
 * Wraps one OpenSSL context and one fetched MD5 algorithm, both held for the object's lifetime. A
 * digest runs through reset, any number of updates and finish; failures are thrown as TavrinError.
 */
#include "engine/base/md5_digest.h"

#include <openssl/evp.h>

#include "engine/base/tavrin_error.h"

namespace tavrin {

Md5Digest::Md5Digest() : context_(EVP_MD_CTX_new()), md5_(EVP_MD_fetch(nullptr, "MD5", nullptr)) {
    if (!context_ || !md5_) {
        throw TavrinError("the MD5 digest is not available from OpenSSL");
    }
    // A new object is ready for update at once.
    reset();
}

Md5Digest::~Md5Digest() {
    EVP_MD_free(md5_);
    EVP_MD_CTX_free(context_);
}

// Needed after finish before the next stream is fed in.
void Md5Digest::reset() {
    if (EVP_DigestInit_ex2(context_, md5_, nullptr) != 1) {
        throw TavrinError("cannot start an MD5 digest");
    }
}

void Md5Digest::update(const void* data, std::size_t size) {
    // An empty block is skipped without calling OpenSSL.
    if (size && EVP_DigestUpdate(context_, data, size) != 1) {
        throw TavrinError("cannot update an MD5 digest");
    }
}

void Md5Digest::finish(unsigned char (&digest)[16]) {
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_, digest, &length) != 1 || length != 16) {
        throw TavrinError("cannot finish an MD5 digest");
    }
}

}  // namespace tavrin
