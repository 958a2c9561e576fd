// MD5 on the system's CNG provider (Windows). The algorithm provider is opened once per process;
// each digest object keeps one reusable hash object, so a new file costs no allocation.
#if defined(_WIN32)
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>
#include <fmt/format.h>

#include <vector>

#include "engine/base/tavrin_error.h"
#include "engine/platform/md5_digest.h"
#include "engine/platform/sha256_digest.h"

namespace tavrin {

namespace {

// Computes MD5 and SHA-256 through CNG, treating a negative NTSTATUS as failure and throwing
// TavrinError for it. The MD5 side is built for many streams: all objects share one provider, and
// each keeps its working buffer while reset, update and finish go round. The SHA-256 side has no
// reset, so an object serves a single digest and owns its provider. Both feed data in pieces
// because CNG counts bytes in 32 bits.
bool succeeded(NTSTATUS status) {
    return status >= 0;
}

BCRYPT_ALG_HANDLE md5Provider() {
    // The first caller opens the provider and others wait for it, as the language promises for a
    // local static. A failure is stored as null, so later calls throw again without another try.
    // The handle stays open until the process ends.
    static const BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        const NTSTATUS status = BCryptOpenAlgorithmProvider(&handle, BCRYPT_MD5_ALGORITHM, nullptr,
                                                            BCRYPT_HASH_REUSABLE_FLAG);
        if (!succeeded(status)) {
            // Wine and old systems may lack reusable hash objects; a fresh one per file then.
            if (!succeeded(
                    BCryptOpenAlgorithmProvider(&handle, BCRYPT_MD5_ALGORITHM, nullptr, 0))) {
                return BCRYPT_ALG_HANDLE{nullptr};
            }
        }
        return handle;
    }();
    if (!provider) {
        throw TavrinError("the MD5 digest is not available from the system's CNG provider");
    }
    return provider;
}

}  // namespace

struct Md5Digest::State {
    BCRYPT_HASH_HANDLE hash = nullptr;
    std::vector<unsigned char> object;
    bool fresh = false;  // nothing hashed since the object was made or finished
    // The hash works inside the object buffer, so it must be destroyed before the buffer is freed;
    // this body runs before the members are destroyed.
    ~State() {
        if (hash) {
            BCryptDestroyHash(hash);
        }
    }
};

Md5Digest::Md5Digest() : state_(std::make_unique<State>()) {
    // Leaves a new object ready for update without a reset by the caller.
    reset();
}

Md5Digest::~Md5Digest() = default;

void Md5Digest::reset() {
    // Makes a repeated reset free of cost, such as the caller's first one right after
    // construction.
    if (state_->fresh) {
        return;
    }
    const BCRYPT_ALG_HANDLE provider = md5Provider();
    // The buffer size is asked for once per object; later resets build the next hash in the same
    // memory.
    if (state_->object.empty()) {
        DWORD objectSize = 0;
        ULONG got = 0;
        if (!succeeded(BCryptGetProperty(provider, BCRYPT_OBJECT_LENGTH,
                                         reinterpret_cast<PUCHAR>(&objectSize), sizeof objectSize,
                                         &got, 0))) {
            throw TavrinError("cannot start an MD5 digest: the CNG object size is unknown");
        }
        state_->object.resize(objectSize);
    }
    if (state_->hash) {
        BCryptDestroyHash(state_->hash);
        // Cleared at once, so that if the creation below fails the destructor does not destroy the
        // old handle a second time.
        state_->hash = nullptr;
    }
    const NTSTATUS status =
        BCryptCreateHash(provider, &state_->hash, state_->object.data(),
                         static_cast<ULONG>(state_->object.size()), nullptr, 0, 0);
    if (!succeeded(status)) {
        throw TavrinError(fmt::format("cannot start an MD5 digest (CNG status {:#x})",
                                      static_cast<unsigned long>(status)));
    }
    // Set only after the hash exists; after a throw above, the next reset tries again.
    state_->fresh = true;
}

void Md5Digest::update(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        // A size_t may exceed ULONG, so at most 1 GiB goes in per call: 2.5 GiB takes three passes
        // of 1, 1 and 0.5 GiB. A size of 0 makes no call and leaves the hash fresh.
        const ULONG take = static_cast<ULONG>(std::min<std::size_t>(size, 1U << 30));
        const NTSTATUS status = BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes), take, 0);
        if (!succeeded(status)) {
            throw TavrinError(fmt::format("cannot update an MD5 digest (CNG status {:#x})",
                                          static_cast<unsigned long>(status)));
        }
        bytes += take;
        size -= take;
        state_->fresh = false;
    }
}

void Md5Digest::finish(unsigned char (&digest)[16]) {
    const NTSTATUS status = BCryptFinishHash(state_->hash, digest, sizeof digest, 0);
    // Cleared before the status is looked at, so the next reset rebuilds the hash even after a
    // failed finish. Callers must reset before the next stream, since a hash from the fallback
    // provider takes no more data once finished.
    state_->fresh = false;
    if (!succeeded(status)) {
        throw TavrinError(fmt::format("cannot finish an MD5 digest (CNG status {:#x})",
                                      static_cast<unsigned long>(status)));
    }
}

struct Sha256Digest::State {
    BCRYPT_ALG_HANDLE provider = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // The hash goes first because it was made from the provider closed after it.
    ~State() {
        if (hash) {
            BCryptDestroyHash(hash);
        }
        if (provider) {
            BCryptCloseAlgorithmProvider(provider, 0);
        }
    }
};

// A seal takes a few digests per run: the provider and hash object are made per digest.
Sha256Digest::Sha256Digest() : state_(std::make_unique<State>()) {
    // The hash is created only if the provider opened. When either step fails, the throw still
    // destroys state_, which releases whatever was made. The null buffer of size 0 leaves the hash
    // object's memory to CNG.
    if (!succeeded(
            BCryptOpenAlgorithmProvider(&state_->provider, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
        !succeeded(BCryptCreateHash(state_->provider, &state_->hash, nullptr, 0, nullptr, 0, 0))) {
        throw TavrinError("the SHA-256 digest is not available from the system's CNG provider");
    }
}

Sha256Digest::~Sha256Digest() = default;

void Sha256Digest::update(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ULONG take = static_cast<ULONG>(std::min<std::size_t>(size, 1U << 30));
        if (!succeeded(BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes), take, 0))) {
            throw TavrinError("cannot update a SHA-256 digest");
        }
        bytes += take;
        size -= take;
    }
}

// Call it once, as the last step: nothing here makes a new hash for a second digest.
void Sha256Digest::finish(unsigned char (&digest)[32]) {
    if (!succeeded(BCryptFinishHash(state_->hash, digest, sizeof digest, 0))) {
        throw TavrinError("cannot finish a SHA-256 digest");
    }
}

}  // namespace tavrin
#endif
