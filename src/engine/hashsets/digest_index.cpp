/*
 * Digests with their set numbers are collected in memory, sorted into run files whenever the
 * memory bound is reached, then merged into one sorted file of fixed-size records. The merge also
 * notes the digest that opens each block, and these first digests are written to a second file. A
 * lookup does a binary search over them in memory and then reads from disk only the blocks that
 * can match. Calls go add, then finish once, then find; an index built earlier is opened and goes
 * straight to find. File failures surface as TavrinError.
 */
#include "engine/hashsets/digest_index.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <queue>

#include "engine/base/tavrin_error.h"
#include "engine/platform/output_file.h"

namespace tavrin {

namespace {

// Neither file stores this number, so an index built with another value generally fails the key
// count check in openIndex. It trades memory for reading: with MD5, 16 bytes of key stand for a
// block of 256 * 18 = 4608 bytes.
constexpr std::uint64_t kBlockRecords = 256;
constexpr std::size_t kMergeBuffer = 256 << 10;

// The names become part of the file names on disk, so changing one leaves existing indexes
// unfound.
std::string kindName(DigestKind kind) {
    switch (kind) {
        case DigestKind::Md5:
            return "md5";
        case DigestKind::Sha1:
            return "sha1";
        case DigestKind::Sha256:
            break;
    }
    return "sha256";
}

// A sorted run read back record by record through a buffer.
class RunReader {
  public:
    RunReader(const std::string& path, std::size_t recordSize) : recordSize_(recordSize) {
        if (!file_.open(path)) {
            throw TavrinError(
                fmt::format("Cannot read the hash set index part {}: {}", path, file_.failure()));
        }
        // Rounded down to whole records, so a refill never splits one: for 18-byte records, 262144
        // / 18 * 18 gives 262134 bytes.
        buffer_.resize(kMergeBuffer / recordSize * recordSize);
        refill();
    }
    bool done() const { return at_ >= held_; }
    const unsigned char* record() const { return buffer_.data() + at_; }
    void next() {
        at_ += recordSize_;
        if (at_ >= held_) {
            refill();
        }
    }

  private:
    // At the end of the run nothing is left, held_ becomes 0 and done() turns true. A refill
    // overwrites the buffer, so a pointer from record() is good only until next().
    void refill() {
        const std::uint64_t left = file_.size() - offset_;
        held_ = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer_.size()));
        at_ = 0;
        if (held_ > 0 && !file_.readAt(offset_, buffer_.data(), held_)) {
            throw TavrinError("Cannot read a part of the hash set index: " + file_.failure());
        }
        offset_ += held_;
    }

    platform::ReadOnlyFile file_;
    std::size_t recordSize_;
    std::vector<unsigned char> buffer_;
    std::uint64_t offset_ = 0;
    std::size_t held_ = 0;
    std::size_t at_ = 0;
};

void writeOrFail(platform::BufferedOutput& out, const void* data, std::size_t n,
                 const std::string& path) {
    if (!out.write(data, n)) {
        throw TavrinError(
            fmt::format("Cannot write the hash set index {}: {}", path, out.failure()));
    }
}

// Buffered bytes may reach the file only on closing, so a failure here counts as much as one while
// writing.
void closeOrFail(platform::BufferedOutput& out, const std::string& path) {
    if (!out.close()) {
        throw TavrinError(
            fmt::format("Cannot write the hash set index {}: {}", path, out.failure()));
    }
}

}  // namespace

// Each size is computed from the one before it, which relies on the members being declared in this
// same order. The floor of 64 records keeps a tiny `memory` from spilling a run for every digest
// or two.
DigestIndex::DigestIndex(DigestKind kind, std::string folder, std::size_t memory)
    : kind_(kind),
      digestSize_(digestSize(kind)),
      recordSize_(digestSize_ + 2),
      folder_(std::move(folder)),
      memory_(std::max<std::size_t>(memory, 64 * recordSize_)) {}

// Runs are still listed here only when finish was not reached or threw before removing them. The
// built index and keys files are left in place.
DigestIndex::~DigestIndex() {
    index_.close();
    for (const std::string& run : runs_) {
        platform::removeFile(run);
    }
}

// The keys are loaded before openIndex because it checks their number against the size of the
// index file.
std::unique_ptr<DigestIndex> DigestIndex::open(DigestKind kind, const std::string& folder) {
    auto index = std::make_unique<DigestIndex>(kind, folder);
    index->indexFile_ = index->fileName("index");
    std::string keys;
    if (const platform::Outcome read = platform::readWholeFile(index->fileName("keys"), keys);
        !read) {
        throw TavrinError(fmt::format("Cannot read the hash set index {}: {}",
                                      index->fileName("keys"), read.failure()));
    }
    index->firstKeys_.assign(keys.begin(), keys.end());
    index->openIndex();
    return index;
}

void DigestIndex::openIndex() {
    if (!index_.open(indexFile_)) {
        throw TavrinError(
            fmt::format("Cannot read the hash set index {}: {}", indexFile_, index_.failure()));
    }
    records_ = index_.size() / recordSize_;
    // Both files must agree: 300 MD5 records are 5400 bytes in 2 blocks, so the keys must be 32
    // bytes. A cut-off file or a mismatched pair is refused here, before find could read past the
    // keys.
    if (index_.size() % recordSize_ != 0 || firstKeys_.size() != blocks() * digestSize_) {
        throw TavrinError(fmt::format(
            "The hash set index {} is damaged: remove its folder to have it built again",
            indexFile_));
    }
}

// Must stay in step with fileName. Run files are left out because they do not outlast a finished
// build.
std::vector<std::string> DigestIndex::fileNames(DigestKind kind) {
    return {kindName(kind) + ".index", kindName(kind) + ".keys"};
}

std::string DigestIndex::fileName(const std::string& what) const {
    return folder_ + "/" + kindName(kind_) + "." + what;
}

// The set goes high byte first so that comparing raw bytes orders records by digest and then by
// set number: set 258 is stored as 1, 2 and sorts after set 255, stored as 0, 255.
void DigestIndex::add(const unsigned char* digest, std::uint16_t set) {
    pending_.insert(pending_.end(), digest, digest + digestSize_);
    pending_.push_back(static_cast<unsigned char>(set >> 8));
    pending_.push_back(static_cast<unsigned char>(set & 0xFF));
    if (pending_.size() + recordSize_ > memory_) {
        spill();
    }
}

// The pending records sorted into a run file of their own.
void DigestIndex::spill() {
    const std::size_t count = pending_.size() / recordSize_;
    std::vector<std::uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0U);
    const unsigned char* base = pending_.data();
    const std::size_t size = recordSize_;
    // Positions are sorted rather than the records, which saves moving them; pending_ must stay
    // unchanged until the run is written, as base and last point into it.
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return std::memcmp(base + a * size, base + b * size, size) < 0;
    });
    const std::string path = fileName("run" + std::to_string(runs_.size()));
    // Listed before it is opened, so the destructor also removes a run whose writing failed.
    runs_.push_back(path);
    platform::BufferedOutput out(1 << 20);
    if (!out.open(path, platform::OutputFile::Mode::Replace)) {
        throw TavrinError(
            fmt::format("Cannot write the hash set index {}: {}", path, out.failure()));
    }
    const unsigned char* last = nullptr;
    for (const std::uint32_t i : order) {
        const unsigned char* record = base + i * size;
        if (!last || std::memcmp(last, record, size) != 0) {  // a digest listed twice in a set
            writeOrFail(out, record, size, path);
        }
        last = record;
    }
    closeOrFail(out, path);
    pending_.clear();
    pending_.shrink_to_fit();
}

// With nothing added, an empty run is spilled and the result is a valid empty index. The merge
// counts on records_ and firstKeys_ starting out empty.
void DigestIndex::finish() {
    if (!pending_.empty() || runs_.empty()) {
        spill();
    }
    indexFile_ = fileName("index");
    platform::BufferedOutput out(1 << 20);
    if (!out.open(indexFile_, platform::OutputFile::Mode::Replace)) {
        throw TavrinError(
            fmt::format("Cannot write the hash set index {}: {}", indexFile_, out.failure()));
    }
    std::vector<std::unique_ptr<RunReader>> readers;
    for (const std::string& run : runs_) {
        readers.push_back(std::make_unique<RunReader>(run, recordSize_));
    }
    const std::size_t size = recordSize_;
    // A priority_queue puts its greatest element on top, so the comparison is reversed to bring up
    // the smallest record.
    const auto later = [size](const RunReader* a, const RunReader* b) {
        return std::memcmp(a->record(), b->record(), size) > 0;
    };
    std::priority_queue<RunReader*, std::vector<RunReader*>, decltype(later)> heads(later);
    for (const auto& reader : readers) {
        if (!reader->done()) {
            heads.push(reader.get());
        }
    }
    std::vector<unsigned char> last;
    while (!heads.empty()) {
        RunReader* head = heads.top();
        heads.pop();
        // Each run is already free of duplicates, but the same digest and set may occur in several
        // runs; equal records leave the heap one after another, so comparing with the last one
        // written is enough.
        if (last.empty() || std::memcmp(last.data(), head->record(), size) != 0) {
            if (records_ % kBlockRecords == 0) {
                firstKeys_.insert(firstKeys_.end(), head->record(), head->record() + digestSize_);
            }
            writeOrFail(out, head->record(), size, indexFile_);
            // A copy, since advancing the reader may refill the buffer the record lies in.
            last.assign(head->record(), head->record() + size);
            ++records_;
        }
        // The reader is advanced only while it is out of the heap, whose order would break if a
        // record inside it changed.
        head->next();
        if (!head->done()) {
            heads.push(head);
        }
    }
    closeOrFail(out, indexFile_);
    // The readers go before their files do: Windows, for one, can refuse to delete a file that is
    // still open.
    readers.clear();
    for (const std::string& run : runs_) {
        platform::removeFile(run);
    }
    runs_.clear();
    const std::string keysFile = fileName("keys");
    platform::BufferedOutput keys(1 << 20);
    if (!keys.open(keysFile, platform::OutputFile::Mode::Replace)) {
        throw TavrinError(
            fmt::format("Cannot write the hash set index {}: {}", keysFile, keys.failure()));
    }
    writeOrFail(keys, firstKeys_.data(), firstKeys_.size(), keysFile);
    closeOrFail(keys, keysFile);
    openIndex();
}

std::uint64_t DigestIndex::blocks() const {
    // Rounds up, so a partly filled last block counts: 300 records make 2 blocks, and 0 records
    // make none.
    return (records_ + kBlockRecords - 1) / kBlockRecords;
}

void DigestIndex::find(const unsigned char* digest, std::vector<std::uint16_t>& sets) const {
    if (records_ == 0) {
        return;
    }
    // The first block that can hold the digest: the last whose first key is below it (equal
    // records may end the block before one that begins with the digest).
    std::uint64_t lo = 0;
    std::uint64_t hi = blocks();
    // Block lo starts below the digest or is block 0; block hi, if there is one, starts at or
    // above it. With first keys A, C, C, E and digest C, hi goes 4, 2, 1 and the scan starts at
    // block 0, whose tail may already hold C.
    while (hi - lo > 1) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (std::memcmp(firstKeys_.data() + mid * digestSize_, digest, digestSize_) < 0) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    std::vector<unsigned char> block(kBlockRecords * recordSize_);
    for (std::uint64_t b = lo; b < blocks(); ++b) {
        const std::uint64_t first = b * kBlockRecords;
        // The last block may be short: of 300 records, block 1 holds 44.
        const std::uint64_t count = std::min(kBlockRecords, records_ - first);
        if (!index_.readAt(first * recordSize_, block.data(), count * recordSize_)) {
            throw TavrinError(
                fmt::format("Cannot read the hash set index {}: {}", indexFile_, index_.failure()));
        }
        for (std::uint64_t i = 0; i < count; ++i) {
            const unsigned char* record = block.data() + i * recordSize_;
            const int order = std::memcmp(record, digest, digestSize_);
            // Records are sorted, so the first greater digest ends the search; until then the scan
            // runs on into following blocks, however many the matches span.
            if (order > 0) {
                return;
            }
            if (order == 0) {
                sets.push_back(
                    static_cast<std::uint16_t>(record[digestSize_] << 8 | record[digestSize_ + 1]));
            }
        }
    }
}

}  // namespace tavrin
