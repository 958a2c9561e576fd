#pragma once
// What the archive readers give back: every member in archive order with the digest of its
// content, streamed and hashed, never extracted. A damaged archive yields the members before the
// damage and a problem that says what is wrong and where; hostile values (sizes past the end,
// names that climb out, expanding streams) become problems, never large allocations.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/archive/byte_source.h"
#include "engine/base/digest_choice.h"
#include "engine/platform/digest.h"

namespace tavrin {

struct ArchiveMemberDigest {
    std::string name;          // as stored (bytes; the UTF-8 flag or pax charset is not applied)
    std::uint64_t offset = 0;  // of the member's first header
    std::uint64_t size = 0;    // content bytes read and hashed
    std::array<unsigned char, 16> md5{};
    // Upper-case hex, when the scan was asked for them (empty otherwise).
    std::string sha1;
    std::string sha256;
    bool complete = false;  // the whole content was read and hashed, and checks out
    std::string problem;    // what is wrong with this member; empty when nothing
};

struct ArchiveScan {
    bool recognised = false;            // the file has the archive's form at all
    std::uint64_t members = 0;          // members visited
    std::vector<std::string> problems;  // damage to the archive as a whole, with offsets
};

struct ArchiveScanOptions {
    // Called for each member in archive order.
    std::function<void(ArchiveMemberDigest&&)> onMember;
    // Content bytes read so far, for progress; may be null.
    std::atomic<std::uint64_t>* bytesRead = nullptr;
    std::size_t bufferSize = 1 << 20;
    // The digests taken of each member beyond MD5.
    ExtraDigests digests;
};

// The digests of one member's content as the readers take them: MD5, and those the scan was
// asked for beyond it. Reused for member after member.
class MemberDigests {
  public:
    explicit MemberDigests(ExtraDigests extra);
    ~MemberDigests();
    void reset();
    void update(const unsigned char* data, std::size_t n);
    void finish(ArchiveMemberDigest& member);

  private:
    Md5Digest md5_;
    std::unique_ptr<Sha1Digest> sha1_;
    std::unique_ptr<Sha256Digest> sha256_;
};

// The problem text for a member name that no writer of this program makes and that an extracting
// reader must not follow: empty, absolute, with a ".." component, a NUL or a drive.
// Empty when the name is safe.
std::string unsafeMemberName(std::string_view name);

ArchiveScan scanTar(const ByteSource& source, const ArchiveScanOptions& options);
ArchiveScan scanZip(const ByteSource& source, const ArchiveScanOptions& options);

}  // namespace tavrin
