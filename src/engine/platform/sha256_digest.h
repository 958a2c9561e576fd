#pragma once
// SHA-256 over a stream of blocks, on the same system implementations as the MD5 digest:
// OpenSSL's EVP interface on Linux and macOS, the CNG provider on Windows. Used where a file's
// digest must be one a court tool recomputes (sha256sum), such as the seal of a case folder.
#include <cstddef>
#include <memory>

namespace tavrin {

class Sha256Digest {
  public:
    Sha256Digest();
    ~Sha256Digest();
    Sha256Digest(const Sha256Digest&) = delete;
    Sha256Digest& operator=(const Sha256Digest&) = delete;

    void reset();
    void update(const void* data, std::size_t size);
    void finish(unsigned char (&digest)[32]);

    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace tavrin
