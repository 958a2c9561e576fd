#pragma once
// SHA-256 over a stream of blocks, on the same implementations as the MD5 digest (OpenSSL on
// Linux and macOS, CNG on Windows). The run seals its outputs with it.
#include <cstddef>
#include <memory>

namespace tavrin {

class Sha256Digest {
  public:
    Sha256Digest();
    ~Sha256Digest();
    Sha256Digest(const Sha256Digest&) = delete;
    Sha256Digest& operator=(const Sha256Digest&) = delete;

    void update(const void* data, std::size_t size);
    void finish(unsigned char (&digest)[32]);

    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace tavrin
