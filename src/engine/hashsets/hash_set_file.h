#pragma once
// Reads the digests of one hash set file, whatever form it has: hashdeep's own files (a
// "%%%% HASHDEEP-1.0" heading and the columns its "%%%% size,md5,..." line names),
// md5sum/sha1sum/sha256sum lines ("<hex>  <name>" or "<hex> *<name>", GNU's escaped form with a
// backslash in front, and the BSD form "MD5 (<name>) = <hex>", "SHA1 (...)", "SHA256 (...)"),
// plain lists of hex digests one a line, and the national software reference library's RDS v3
// SQLite databases (the md5, sha1 and sha256 columns of their FILE table). A UTF-8 byte-order
// mark in front is passed over. A digest's kind is its length: 32 hex digits MD5, 40 SHA-1,
// 64 SHA-256. Anything else is refused with the file and line.
//
// A set is read whole or refused: its text is read a block at a time, a line longer than
// kMaxHashSetLine is refused without being held or shown, and a file whose size or change time
// at the end of the reading is not the one at its start is refused as changed while read.
// Everything a message shows of a set (its name, its bytes) is escaped.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/platform/digest.h"

namespace tavrin {

inline constexpr std::size_t kMaxHashSetLine = 4096;

// Called for each digest in file order, with its digestSize(kind) bytes.
using DigestSink = std::function<void(DigestKind kind, const unsigned char* bytes)>;

// What a set file was when read: its size and its SHA-256 (64 lower-case hex digits).
struct HashSetFacts {
    std::uint64_t size = 0;
    std::string sha256;
    bool operator==(const HashSetFacts&) const = default;
};

// Reads the file once for its size and SHA-256. Throws TavrinError naming the file when it
// cannot be read or changes while read.
HashSetFacts hashSetFacts(const std::string& path);

// Hands every digest of the set to the sink and returns the facts of the bytes it read. Throws
// TavrinError naming the file, and the line (or database row), when the file cannot be read,
// has no form this reader knows, holds something that is not a digest, or changes while read.
HashSetFacts readHashSetFile(const std::string& path, const DigestSink& sink);

}  // namespace tavrin
