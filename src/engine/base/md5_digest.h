#pragma once
// MD5 over a stream of blocks, on OpenSSL's assembly-optimised implementation. One object is
// reused for file after file; nothing is allocated per file.
#include <cstddef>

struct evp_md_ctx_st;
struct evp_md_st;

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

  private:
    evp_md_ctx_st* context_;
    evp_md_st* md5_;
};

}  // namespace tavrin
