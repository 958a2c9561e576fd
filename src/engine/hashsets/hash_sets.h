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
#include "engine/hashsets/hash_set_file.h"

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
    // Opens every set's index in `indexFolder`, building the ones missing: each set is read once
    // for its SHA-256, and its index is kept under that digest and used only while the set has
    // it and the index's own files are as built; any other is built anew from the set. Index
    // builds that killed processes left are removed first. Throws TavrinError naming the file
    // and line of the first thing that is not a digest, an unreadable or unknown file, a set that
    // changed while read, two sets with one label, or an index that cannot be written.
    HashSets(const std::vector<HashSetSpec>& specs, std::string indexFolder);
    ~HashSets();
    HashSets(const HashSets&) = delete;
    HashSets& operator=(const HashSets&) = delete;

    const std::vector<HashSetSpec>& specs() const { return specs_; }
    // Each set's size and SHA-256 as read, in the order given.
    std::vector<HashSetFacts> facts() const;
    // How many digests each set gave, in the order given.
    std::vector<std::uint64_t> digestCounts() const;
    // The digests beyond MD5 that some set holds: a run computes them to match its files.
    ExtraDigests neededDigests() const;
    // The sets (by position) holding any of the file's digests, ascending; sha1 and sha256 may
    // be null when the run did not compute them. Throws TavrinError when an index cannot be read.
    std::vector<std::uint16_t> setsOf(const unsigned char* md5, const unsigned char* sha1,
                                      const unsigned char* sha256) const;

    // One set's indexes, one per digest kind it holds.
    struct SetIndexes {
        std::unique_ptr<DigestIndex> md5;
        std::unique_ptr<DigestIndex> sha1;
        std::unique_ptr<DigestIndex> sha256;
        std::uint64_t digests = 0;
        HashSetFacts facts;
    };

  private:
    std::vector<HashSetSpec> specs_;
    std::vector<SetIndexes> sets_;
};

}  // namespace tavrin
