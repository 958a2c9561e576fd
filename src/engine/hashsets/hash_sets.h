#pragma once
// The hash sets a run matches its files against: each set's digests read once into on-disk
// indexes in a scratch folder of the workspace's Temp, then looked up file by file. A file
// matches a set when any digest both hold is equal.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/digest_choice.h"
#include "engine/hashsets/digest_index.h"

namespace tavrin {

// One set as the examiner names it: "FILE" or "FILE=LABEL"; the label is the file's name
// without its extension when none is given.
struct HashSetSpec {
    std::string path;
    std::string label;
    bool operator==(const HashSetSpec&) const = default;
};
HashSetSpec parseHashSetSpec(std::string_view text);

class HashSets {
  public:
    // Reads every set into indexes in `scratchFolder` (made here, removed with the object).
    // Throws TavrinError naming the file and line of the first thing that is not a digest, an
    // unreadable or unknown file, two sets with one label, or a scratch file that cannot be
    // written.
    HashSets(const std::vector<HashSetSpec>& specs, std::string scratchFolder);
    ~HashSets();
    HashSets(const HashSets&) = delete;
    HashSets& operator=(const HashSets&) = delete;

    const std::vector<HashSetSpec>& specs() const { return specs_; }
    // How many digests each set gave, in the order given.
    const std::vector<std::uint64_t>& digestCounts() const { return counts_; }
    // The digests beyond MD5 that some set holds: a run computes them to match its files.
    ExtraDigests neededDigests() const;
    // The sets (by position) holding any of the file's digests, ascending; sha1 and sha256 may
    // be null when the run did not compute them. Throws TavrinError when an index cannot be read.
    std::vector<std::uint16_t> setsOf(const unsigned char* md5, const unsigned char* sha1,
                                      const unsigned char* sha256) const;

  private:
    std::vector<HashSetSpec> specs_;
    std::vector<std::uint64_t> counts_;
    std::string folder_;
    std::unique_ptr<DigestIndex> md5_;
    std::unique_ptr<DigestIndex> sha1_;
    std::unique_ptr<DigestIndex> sha256_;
};

}  // namespace tavrin
