#pragma once
// Reads the digests of one hash set file, whatever form it has: hashdeep's own files (a
// "%%%% HASHDEEP-1.0" heading and the columns its "%%%% size,md5,..." line names),
// md5sum/sha1sum/sha256sum lines ("<hex>  <name>" or "<hex> *<name>"), plain lists of hex
// digests one a line, and the national software reference library's RDS v3 SQLite databases
// (the md5, sha1 and sha256 columns of their FILE table). A digest's kind is its length: 32
// hex digits MD5, 40 SHA-1, 64 SHA-256. Anything else is refused with the file and line.
#include <functional>
#include <string>

#include "engine/platform/digest.h"

namespace tavrin {

// Called for each digest in file order, with its digestSize(kind) bytes.
using DigestSink = std::function<void(DigestKind kind, const unsigned char* bytes)>;

// Throws TavrinError naming the file, and the line (or database row), when the file cannot be
// read, has no form this reader knows, or holds something that is not a digest.
void readHashSetFile(const std::string& path, const DigestSink& sink);

}  // namespace tavrin
