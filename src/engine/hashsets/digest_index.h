#pragma once
// The digests of one kind from every hash set of a run, sorted into a file of the run's scratch
// folder and looked up without loading it: a sparse key in memory for each block of records
// leads a lookup to the block or two that can hold its digest. Building sorts runs of at most
// a bounded memory's worth and merges them, so a set of tens of millions of digests needs no
// more memory than a small one.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/digest.h"
#include "engine/platform/read_only_file.h"

namespace tavrin {

class DigestIndex {
  public:
    // Files named "<prefix>.*" in `folder`; `memory` bounds the records held while building.
    DigestIndex(DigestKind kind, std::string folder, std::size_t memory = 16 << 20);
    ~DigestIndex();
    DigestIndex(const DigestIndex&) = delete;
    DigestIndex& operator=(const DigestIndex&) = delete;

    // Adds the digest (digestSize(kind) bytes) as one of set `set`'s. Throws TavrinError when a
    // scratch file cannot be written.
    void add(const unsigned char* digest, std::uint16_t set);
    // Sorts and merges what was added into the index; throws TavrinError.
    void finish();

    // The sets holding the digest, each once, ascending; appended to `sets`. Throws TavrinError
    // when the index cannot be read.
    void find(const unsigned char* digest, std::vector<std::uint16_t>& sets) const;
    std::uint64_t size() const { return records_; }
    bool empty() const { return records_ == 0; }

  private:
    void spill();
    std::string fileName(const std::string& what) const;
    std::uint64_t blocks() const;

    DigestKind kind_;
    std::size_t digestSize_;
    std::size_t recordSize_;  // digest, then the set as two bytes, big-endian
    std::string folder_;
    std::size_t memory_;
    std::vector<unsigned char> pending_;  // records not yet sorted
    std::vector<std::string> runs_;       // sorted runs spilled so far
    std::string indexFile_;
    platform::ReadOnlyFile index_;
    std::vector<unsigned char> firstKeys_;  // the first digest of every block
    std::uint64_t records_ = 0;
};

}  // namespace tavrin
