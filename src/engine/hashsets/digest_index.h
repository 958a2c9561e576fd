#pragma once
// The digests of one kind, sorted into a file ("<kind>.index") and looked up without loading
// it: the first key of each block of records ("<kind>.keys", held in memory) leads a lookup to
// the block or two that can hold its digest. Building sorts runs of at most a bounded memory's
// worth and merges them, so a set of tens of millions of digests needs no more memory than a
// small one. A built index stays in its folder and can be opened again.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/digest.h"
#include "engine/platform/read_only_file.h"

namespace tavrin {

class DigestIndex {
  public:
    // Builds into `folder`; `memory` bounds the records held while building.
    DigestIndex(DigestKind kind, std::string folder, std::size_t memory = 16 << 20);
    // The index built in `folder` before; throws TavrinError when it cannot be read.
    static std::unique_ptr<DigestIndex> open(DigestKind kind, const std::string& folder);
    // The names of the files an index of the kind is made of in its folder.
    static std::vector<std::string> fileNames(DigestKind kind);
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
    void openIndex();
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
