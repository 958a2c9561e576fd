/*
 * Keeps large sets of records out of memory and gives them back in order. RecordWriter and
 * RecordReader turn fields into bytes and back; ScratchSort collects such records, writes them out
 * as sorted runs when its budget is reached, and merges the runs when they are read. Each run is a
 * Spool, a list of length-prefixed records that stays in memory while small and moves to a file
 * beyond that. A spool is filled, finished and then read, and a sort is filled and then read once,
 * because reading empties it.
 */
#include "engine/verify/scratch_sort.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <queue>
#include <random>
#include <stdexcept>

#include "engine/platform/file_access.h"
#include "engine/platform/gone_scratch.h"
#include "engine/platform/output_file.h"

namespace tavrin {

namespace {

namespace fs = std::filesystem;

// The size of one read, and the fill at which a spool that already has a file writes again.
constexpr std::size_t kFileBuffer = 64 << 10;
// Records a spool holds in memory before it makes its file.
constexpr std::size_t kHeldInMemory = 1 << 20;
// Sorted runs merged at once: each holds a read buffer while it is merged, so more runs than
// this are first merged in groups into longer runs.
constexpr std::size_t kMergeFanIn = 16;

// Scratch failures end the check by exception; the destructors of the spools then remove their
// files.
[[noreturn]] void scratchFailed(const std::string& path, std::string_view what) {
    throw std::runtime_error(
        fmt::format("the scratch file {} cannot be {} (is its folder full?)", path, what));
}

// A name no other spool of this or another process takes, carrying this process's id.
std::string freshName(const std::string& folder) {
    // The counter separates the spools of this process, also across threads, and the random salt,
    // drawn once, separates processes that share the folder.
    static std::atomic<std::uint64_t> counter{0};
    static const std::uint64_t salt = [] {
        std::random_device device;
        return (std::uint64_t{device()} << 32) ^ device();
    }();
    std::string path = folder;
    if (!path.empty() && path.back() != '/' && path.back() != '\\') {
        path += static_cast<char>(fs::path::preferred_separator);
    }
    return path +
           fmt::format("{}{:016x}-{}.tmp", platform::scratchTag(kScratchMarker), salt, counter++);
}

std::uint32_t lengthOf(std::string_view record) {
    // Lengths are stored in 4 bytes, so a longer record is refused rather than cut.
    if (record.size() > UINT32_MAX) {
        throw std::length_error("a scratch record is larger than 4 GiB");
    }
    return static_cast<std::uint32_t>(record.size());
}

}  // namespace

RecordWriter& RecordWriter::u8(unsigned value) {
    out_.push_back(static_cast<char>(value & 0xFF));
    return *this;
}

RecordWriter& RecordWriter::u64(std::uint64_t value) {
    // The highest byte goes first, so that comparing bytes compares numbers. 2 ends in 00 02 and
    // 256 in 01 00, which sorts them rightly; with the lowest byte first 256 would come before 2.
    for (int shift = 56; shift >= 0; shift -= 8) {
        out_.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
    return *this;
}

RecordWriter& RecordWriter::text(std::string_view value) {
    // The length stands before the text, so texts sort by length first: "b" comes before "aa".
    // Equal texts still end up side by side, which is what grouping by key needs.
    const std::uint32_t n = lengthOf(value);
    for (int shift = 24; shift >= 0; shift -= 8) {
        out_.push_back(static_cast<char>((n >> shift) & 0xFF));
    }
    out_.append(value);
    return *this;
}

std::string_view RecordReader::take(std::size_t n) {
    // at_ does not pass the size, so the subtraction cannot wrap around, as adding a huge n to at_
    // might.
    if (in_.size() - at_ < n) {
        throw std::logic_error("a scratch record is shorter than its fields");
    }
    const std::string_view piece = in_.substr(at_, n);
    at_ += n;
    return piece;
}

unsigned RecordReader::u8() {
    return static_cast<unsigned char>(take(1)[0]);
}

std::uint64_t RecordReader::u64() {
    std::uint64_t value = 0;
    for (const char c : take(8)) {
        // Without the cast a byte from 0x80 up could be negative where char is signed, and would
        // overwrite the higher bytes with ones.
        value = value << 8 | static_cast<unsigned char>(c);
    }
    return value;
}

std::string_view RecordReader::text() {
    std::uint32_t n = 0;
    for (const char c : take(4)) {
        n = n << 8 | static_cast<unsigned char>(c);
    }
    // The result is a view into the record, not a copy, so it is good only while the record is.
    return take(n);
}

Spool::Spool(const std::string& folder) : folder_(folder) {}

Spool::~Spool() {
    // Closed before it is removed, as some platforms refuse to remove an open file.
    if (file_.isOpen()) {
        file_.close();
    }
    if (!path_.empty()) {
        platform::removeFile(path_);
    }
}

void Spool::flush() {
    // An empty path_ means that there is no file yet; the first flush creates it, and later ones
    // append to it.
    const bool first = path_.empty();
    if (first) {
        path_ = freshName(folder_);
        if (!file_.open(path_, platform::OutputFile::Mode::CreateNew)) {
            scratchFailed(path_, "created");
        }
    }
    if (!file_.write(buffer_.data(), buffer_.size())) {
        scratchFailed(path_, "written");
    }
    buffer_.clear();
    if (first) {
        // The megabyte held in memory is given back: from now on the buffer holds only what
        // waits for the next write.
        buffer_.shrink_to_fit();
    }
}

void Spool::add(std::string_view record) {
    const std::uint32_t n = lengthOf(record);
    const auto* length = reinterpret_cast<const char*>(&n);
    // Tested before the record goes in, so the buffer holds whole records. A record larger than
    // the limit is still taken whole, after what was waiting has been written.
    if (buffer_.size() + sizeof n + record.size() > (path_.empty() ? kHeldInMemory : kFileBuffer)) {
        flush();
    }
    // The length is stored in the machine's own byte order, which is enough as the same process
    // reads it back and it is not part of what is sorted.
    buffer_.insert(buffer_.end(), length, length + sizeof n);
    buffer_.insert(buffer_.end(), record.begin(), record.end());
    ++count_;
}

void Spool::finish() {
    if (file_.isOpen()) {
        flush();
        // Closing may be the moment a write error shows, so its result counts as one.
        if (!file_.close()) {
            scratchFailed(path_, "written");
        }
        buffer_ = {};
    }
    // A spool without a file keeps its records in buffer_ for its readers.
}

// A spool without a file is read straight from its own buffer, so it must outlive the reader and
// not change meanwhile. Since bytes_ may point at the reader's own buffer_, a reader must not be
// moved either; merge() holds its readers by pointer for this.
Spool::Reader::Reader(const Spool& spool) : path_(spool.path_), bytes_(&buffer_) {
    if (path_.empty()) {
        bytes_ = &spool.buffer_;
        return;
    }
    if (!file_.open(path_)) {
        scratchFailed(path_, "read");
    }
    fileSize_ = file_.size();
}

void Spool::Reader::take(char* data, std::size_t n) {
    // A length or a record may cross the edge of the buffer, so it is copied in pieces: 100,000
    // bytes need at least two fills of 65,536.
    while (n > 0) {
        if (at_ == bytes_->size()) {
            const auto size =
                static_cast<std::size_t>(std::min<std::uint64_t>(fileSize_ - next_, kFileBuffer));
            // The caller still wants bytes but the file has none left, so a record is shorter than
            // its length says.
            if (size == 0) {
                scratchFailed(path_, "read");
            }
            buffer_.resize(size);
            if (!file_.readAt(next_, buffer_.data(), size)) {
                scratchFailed(path_, "read");
            }
            next_ += size;
            at_ = 0;
        }
        const std::size_t piece = std::min(n, bytes_->size() - at_);
        std::memcpy(data, bytes_->data() + at_, piece);
        at_ += piece;
        data += piece;
        n -= piece;
    }
}

bool Spool::Reader::next(std::string& record) {
    // The end is looked for only between records: the buffer is used up and the file has nothing
    // beyond it.
    if (at_ == bytes_->size() && next_ == fileSize_) {
        return false;
    }
    std::uint32_t n = 0;
    take(reinterpret_cast<char*>(&n), sizeof n);
    record.resize(n);
    take(record.data(), n);
    return true;
}

ScratchSort::ScratchSort(std::string folder, std::size_t budget)
    : folder_(std::move(folder)), budget_(budget) {}

ScratchSort::~ScratchSort() = default;

void ScratchSort::add(std::string_view record) {
    // Offsets are kept instead of views, because appending to held_ may move its text.
    at_.emplace_back(held_.size(), lengthOf(record));
    held_.append(record);
    // The index counts towards the budget too, since with many short records it can outweigh their
    // text.
    if (held_.size() + at_.size() * sizeof(at_[0]) >= budget_) {
        spill();
    }
}

void ScratchSort::sortHeld() {
    const std::string_view all = held_;
    // Only the pairs of offset and length are moved. The views compare as unsigned bytes, which
    // the byte order of RecordWriter relies on.
    std::sort(at_.begin(), at_.end(), [&](const auto& a, const auto& b) {
        return all.substr(a.first, a.second) < all.substr(b.first, b.second);
    });
}

void ScratchSort::spill() {
    sortHeld();
    auto run = std::make_unique<Spool>(folder_);
    for (const auto& [offset, length] : at_) {
        run->add(std::string_view(held_).substr(offset, length));
    }
    // The run must be finished here, as the merge opens a reader on it.
    run->finish();
    runs_.push_back(std::move(run));
    held_.clear();
    at_.clear();
}

// A merge of sorted runs: the least record at the head of any run goes next.
void ScratchSort::merge(const std::vector<std::unique_ptr<Spool>>& runs,
                        const std::function<void(std::string_view)>& visit) {
    widestMerge_ = std::max(widestMerge_, runs.size());
    std::vector<std::unique_ptr<Spool::Reader>> readers;
    std::vector<std::string> heads(runs.size());
    using Head = std::size_t;
    // A priority queue gives its greatest element first, so the comparison is turned round to get
    // the least.
    const auto later = [&](Head a, Head b) { return heads[a] > heads[b]; };
    std::priority_queue<Head, std::vector<Head>, decltype(later)> queue(later);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        readers.push_back(std::make_unique<Spool::Reader>(*runs[i]));
        // An empty run does not enter the queue.
        if (readers[i]->next(heads[i])) {
            queue.push(i);
        }
    }
    while (!queue.empty()) {
        const Head i = queue.top();
        queue.pop();
        // The visit comes before the next read, which overwrites heads[i]. The run is also out of
        // the queue by then, as changing the head of a queued run would upset the queue's order.
        visit(heads[i]);
        if (readers[i]->next(heads[i])) {
            queue.push(i);
        }
    }
}

// While there are more runs than one merge takes, the oldest ones are merged in groups into
// longer runs (and their files removed), so a merge never holds more than kMergeFanIn buffers.
void ScratchSort::mergeDownToFanIn() {
    // Each round turns 16 runs into one: 40 runs become 25 and then 10, which one merge can take.
    // The longer run goes to the back, so the runs not yet merged have their turn first.
    while (runs_.size() > kMergeFanIn) {
        std::vector<std::unique_ptr<Spool>> group;
        for (std::size_t i = 0; i < kMergeFanIn; ++i) {
            group.push_back(std::move(runs_[i]));
        }
        runs_.erase(runs_.begin(), runs_.begin() + kMergeFanIn);
        auto longer = std::make_unique<Spool>(folder_);
        merge(group, [&](std::string_view record) { longer->add(record); });
        longer->finish();
        runs_.push_back(std::move(longer));
    }
}

void ScratchSort::forEach(const std::function<void(std::string_view)>& visit) {
    // If the budget was not reached, everything is still in memory and no file is made.
    if (runs_.empty()) {
        sortHeld();
        for (const auto& [offset, length] : at_) {
            visit(std::string_view(held_).substr(offset, length));
        }
    } else {
        // The records still held become a last run, since the merge reads from runs only.
        if (!at_.empty()) {
            spill();
        }
        // The records sorted in memory are all in runs now: their room goes before the merge.
        held_ = {};
        at_ = {};
        mergeDownToFanIn();
        merge(runs_, visit);
    }
    held_ = {};
    at_ = {};
    // Destroying the runs removes their files, and leaves the sort empty.
    runs_.clear();
}

void ScratchSort::forEachByKey(const KeyedVisit& visit,
                               const std::function<void(const std::string& key)>& endOfKey) {
    std::string current;
    // Needed beside current because a first key that is empty would equal it and seem to be
    // already open.
    bool any = false;
    forEach([&](std::string_view record) {
        RecordReader in(record);
        const std::string_view key = in.text();
        if (!any || key != current) {
            // The previous key is closed before the first record of the new one is visited.
            if (any) {
                endOfKey(current);
            }
            current = key;
            any = true;
        }
        const unsigned tag = in.u8();
        const std::uint64_t sequence = in.u64();
        // The visitor gets the reader standing just behind the sequence, at the fields of its own
        // record.
        visit(key, tag, sequence, in);
    });
    // The last key has no follower to close it; with no records nothing is called.
    if (any) {
        endOfKey(current);
    }
}

std::string scratchFolder(const std::string& workspaceTemp) {
    if (!workspaceTemp.empty() && platform::isFolder(workspaceTemp)) {
        return workspaceTemp;
    }
    std::error_code error;
    // The form with an error code does not throw. On failure the path is empty, and freshName()
    // then uses the file name without a folder.
    return fs::temp_directory_path(error).string();
}

}  // namespace tavrin
