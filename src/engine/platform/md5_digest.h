#pragma once
// MD5 over a stream of blocks, on the system's best implementation: OpenSSL's assembly-optimised
// one on Linux and macOS, the system's CNG provider (BCryptHashData) on Windows (the halves are
// in platform/). One object is reused for file after file; nothing is allocated per file.
#include <cstddef>
#include <memory>

namespace tavrin {

class Md5Digest {
  public:
    Md5Digest();
    ~Md5Digest();
    Md5Digest(const Md5Digest&) = delete;
    Md5Digest& operator=(const Md5Digest&) = delete;

    void reset();
    void update(const void* data, std::size_t size);
    void finish(unsigned char (&digest)[16]);

    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace tavrin
