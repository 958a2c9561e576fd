#pragma once
// Digests over a stream of blocks on the system's best implementation: OpenSSL's EVP interface
// (assembly-optimised) on Linux and macOS, the CNG provider (BCryptHashData) on Windows; the
// halves are digest_openssl.cpp and digest_cng.cpp. One object is reused for file after file;
// nothing is allocated per file.
#include <cstddef>
#include <memory>
#include <string_view>

namespace tavrin {

enum class DigestKind { Md5, Sha1, Sha256 };

// "MD5", "SHA-1", "SHA-256": the digest's name in messages.
std::string_view digestName(DigestKind kind);
// The digest's length in bytes: 16, 20, 32.
std::size_t digestSize(DigestKind kind);

// One digest of the kind it was made for. Throws TavrinError (naming the digest) when the
// system cannot give it or a step fails.
class Digest {
  public:
    explicit Digest(DigestKind kind);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    DigestKind kind() const { return kind_; }
    void reset();
    void update(const void* data, std::size_t size);
    // Writes digestSize(kind()) bytes; the digest then starts again with reset().
    void finish(unsigned char* digest);
    // Takes over the state of another digest of the same kind: both then go on from there.
    void copyFrom(const Digest& other);

    struct State;

  private:
    DigestKind kind_;
    std::unique_ptr<State> state_;
};

// A digest of one kind, with its length in the type of what finish() writes.
template <DigestKind Kind, std::size_t Size>
class DigestOf {
  public:
    void reset() { digest_.reset(); }
    void update(const void* data, std::size_t size) { digest_.update(data, size); }
    void finish(unsigned char (&digest)[Size]) { digest_.finish(digest); }
    void copyFrom(const DigestOf& other) { digest_.copyFrom(other.digest_); }

  private:
    Digest digest_{Kind};
};

using Md5Digest = DigestOf<DigestKind::Md5, 16>;
using Sha1Digest = DigestOf<DigestKind::Sha1, 20>;
using Sha256Digest = DigestOf<DigestKind::Sha256, 32>;

}  // namespace tavrin
