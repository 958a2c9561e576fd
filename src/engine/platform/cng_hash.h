#pragma once
// One reusable hash object of the system's CNG provider (Windows), shared by the MD5 and SHA-256
// digests. The algorithm provider is opened once per process and algorithm; a new file costs no
// allocation.
#if defined(_WIN32)
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <cstddef>
#include <string>
#include <vector>

namespace tavrin::platform {

class CngHash {
  public:
    // provider: the opened algorithm (cngProvider); name: "MD5", "SHA-256" for messages.
    CngHash(BCRYPT_ALG_HANDLE provider, std::string name);
    ~CngHash();
    CngHash(const CngHash&) = delete;
    CngHash& operator=(const CngHash&) = delete;

    void reset();
    void update(const void* data, std::size_t size);
    void finish(unsigned char* digest, std::size_t size);
    // Takes over the state of a hash of the same provider.
    void copyFrom(const CngHash& other);

  private:
    BCRYPT_ALG_HANDLE provider_;
    std::string name_;
    BCRYPT_HASH_HANDLE hash_ = nullptr;
    std::vector<unsigned char> object_;
    bool fresh_ = false;  // nothing hashed since the object was made or finished
};

// The provider of an algorithm (BCRYPT_MD5_ALGORITHM, ...), opened with reusable hash objects
// where the system has them. Throws TavrinError naming `name` when there is none.
BCRYPT_ALG_HANDLE cngProvider(LPCWSTR algorithm, const std::string& name);

}  // namespace tavrin::platform
#endif
