// The CNG hash object that the Windows digests share.
#if defined(_WIN32)
#include "engine/platform/cng_hash.h"

#include <fmt/format.h>

#include <algorithm>

#include "engine/base/tavrin_error.h"

namespace tavrin::platform {

namespace {

// NTSTATUS is signed: zero and the informational codes above it count as success, warnings and
// errors are negative.
bool succeeded(NTSTATUS status) {
    return status >= 0;
}

std::string statusText(NTSTATUS status) {
    return fmt::format("CNG status {:#x}", static_cast<unsigned long>(status));
}

}  // namespace

BCRYPT_ALG_HANDLE cngProvider(LPCWSTR algorithm, const std::string& name) {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!succeeded(
            BCryptOpenAlgorithmProvider(&handle, algorithm, nullptr, BCRYPT_HASH_REUSABLE_FLAG))) {
        // Wine and old systems may lack reusable hash objects; a fresh one per file then.
        if (!succeeded(BCryptOpenAlgorithmProvider(&handle, algorithm, nullptr, 0))) {
            handle = nullptr;
        }
    }
    if (!handle) {
        throw TavrinError("the " + name +
                          " digest is not available from the system's CNG provider");
    }
    return handle;
}

// The provider is only borrowed: the destructor ends the hash, not the provider, which must
// outlive it. fresh_ starts out false, so this reset() really creates the hash.
CngHash::CngHash(BCRYPT_ALG_HANDLE provider, std::string name)
    : provider_(provider), name_(std::move(name)) {
    reset();
}

CngHash::~CngHash() {
    // This body runs before object_ is freed, so the hash goes while its memory still exists.
    if (hash_) {
        BCryptDestroyHash(hash_);
    }
}

void CngHash::reset() {
    // A non-empty update() or a finish() clears the flag, so only a used hash is rebuilt.
    if (fresh_) {
        return;
    }
    // The size is asked for once; later resets build the new hash in the same buffer.
    if (object_.empty()) {
        DWORD objectSize = 0;
        ULONG got = 0;
        if (!succeeded(BCryptGetProperty(provider_, BCRYPT_OBJECT_LENGTH,
                                         reinterpret_cast<PUCHAR>(&objectSize), sizeof objectSize,
                                         &got, 0))) {
            throw TavrinError("cannot start an " + name_ +
                              " digest: the CNG object size is unknown");
        }
        object_.resize(objectSize);
    }
    // The handle is cleared before the creation that may throw, or the destructor would destroy it
    // twice.
    if (hash_) {
        BCryptDestroyHash(hash_);
        hash_ = nullptr;
    }
    const NTSTATUS status = BCryptCreateHash(provider_, &hash_, object_.data(),
                                             static_cast<ULONG>(object_.size()), nullptr, 0, 0);
    if (!succeeded(status)) {
        throw TavrinError(fmt::format("cannot start an {} digest ({})", name_, statusText(status)));
    }
    fresh_ = true;
}

void CngHash::update(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        // CNG takes a 32-bit length, so a block goes in pieces of at most 1 GiB: 2.5 GiB becomes
        // calls of 1, 1 and 0.5 GiB.
        const ULONG take = static_cast<ULONG>(std::min<std::size_t>(size, 1U << 30));
        const NTSTATUS status = BCryptHashData(hash_, const_cast<PUCHAR>(bytes), take, 0);
        if (!succeeded(status)) {
            throw TavrinError(
                fmt::format("cannot update an {} digest ({})", name_, statusText(status)));
        }
        bytes += take;
        size -= take;
        fresh_ = false;
    }
}

// The duplicate is built in this object's own object_ buffer, so the old hash there is destroyed
// first. The buffer was sized for this provider, hence the need for the same one.
void CngHash::copyFrom(const CngHash& other) {
    if (hash_) {
        BCryptDestroyHash(hash_);
        hash_ = nullptr;
    }
    const NTSTATUS status = BCryptDuplicateHash(other.hash_, &hash_, object_.data(),
                                                static_cast<ULONG>(object_.size()), 0);
    if (!succeeded(status)) {
        throw TavrinError(fmt::format("cannot copy an {} digest ({})", name_, statusText(status)));
    }
    // A copy of an unused hash is unused too, and its next reset() has nothing to do.
    fresh_ = other.fresh_;
}

void CngHash::finish(unsigned char* digest, std::size_t size) {
    const NTSTATUS status = BCryptFinishHash(hash_, digest, static_cast<ULONG>(size), 0);
    // Cleared even on failure: the hash takes no more data until reset() has made a new one.
    fresh_ = false;
    if (!succeeded(status)) {
        throw TavrinError(
            fmt::format("cannot finish an {} digest ({})", name_, statusText(status)));
    }
}

}  // namespace tavrin::platform
#endif
