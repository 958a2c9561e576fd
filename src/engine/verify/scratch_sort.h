#pragma once
// What verify keeps per row, member or entry goes to scratch files instead of memory: a spool
// holds records in the order they were written and reads them back from the start, and a sort
// gives records back in byte order, sorting runs of bounded size in memory and merging them from
// the scratch files. So a check of millions of rows holds a bounded number of bytes, whatever the
// order the report, the archive and the package arrive in.
//
// Records are byte strings built with RecordWriter and read with RecordReader. A record that
// begins with RecordWriter::text(key), then a tag byte and a sequence number sorts with every
// other record of the same key, in tag and then sequence order.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/platform/output_file.h"
#include "engine/platform/read_only_file.h"

namespace tavrin {

// Appends fields to a record: numbers big-endian (so their bytes sort as the numbers do), texts
// with their length in front.
class RecordWriter {
  public:
    explicit RecordWriter(std::string& out) : out_(out) { out_.clear(); }
    RecordWriter& u8(unsigned value);
    RecordWriter& u64(std::uint64_t value);
    RecordWriter& text(std::string_view value);

  private:
    std::string& out_;
};

// Reads the fields back in the order they were written.
class RecordReader {
  public:
    explicit RecordReader(std::string_view in) : in_(in) {}
    unsigned u8();
    std::uint64_t u64();
    std::string_view text();

  private:
    std::string_view take(std::size_t n);
    std::string_view in_;
    std::size_t at_ = 0;
};

// Records written one after the other to a file of the scratch folder, then read back from the
// start by any number of readers, each with its own handle. Up to a megabyte of records stays in
// memory without a file (so a small item is verified on a full disk too); the file is made once
// they outgrow it, and removed when the spool goes. Throws std::runtime_error (naming the file)
// when the scratch cannot be written or read.
class Spool {
  public:
    explicit Spool(const std::string& folder);
    ~Spool();
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    void add(std::string_view record);
    // After the last add, before reading.
    void finish();
    std::uint64_t count() const { return count_; }

    class Reader {
      public:
        explicit Reader(const Spool& spool);
        // The next record; false at the end.
        bool next(std::string& record);

      private:
        void take(char* data, std::size_t n);

        platform::ReadOnlyFile file_;
        std::string path_;
        std::vector<char> buffer_;
        const std::vector<char>* bytes_;  // what is read: the buffer, or the spool's own memory
        std::uint64_t fileSize_ = 0;      // 0 for a spool held in memory
        std::size_t at_ = 0;              // the next byte of bytes_
        std::uint64_t next_ = 0;          // the offset of the file's byte after the buffer
    };

  private:
    void flush();

    std::string folder_;
    std::string path_;  // empty while the records are held in memory
    platform::OutputFile file_;
    std::vector<char> buffer_;
    std::uint64_t count_ = 0;
};

// Sorts records in byte order with at most `budget` bytes of them in memory at a time, and
// merges at most sixteen sorted runs at once (more are merged in groups first), so its memory
// does not grow with the number of records.
class ScratchSort {
  public:
    static constexpr std::size_t kDefaultBudget = 8 << 20;
    explicit ScratchSort(std::string folder, std::size_t budget = kDefaultBudget);
    ~ScratchSort();

    void add(std::string_view record);
    // Each record in order; once, after the last add.
    void forEach(const std::function<void(std::string_view)>& visit);

    // As forEach, for records that begin with their key, a tag and a sequence number (see
    // RecordWriter): each is visited with those read off and a reader at its further fields, and
    // `endOfKey` follows the last record of each key.
    using KeyedVisit = std::function<void(std::string_view key, unsigned tag,
                                          std::uint64_t sequence, RecordReader& rest)>;
    void forEachByKey(const KeyedVisit& visit,
                      const std::function<void(const std::string& key)>& endOfKey);

    // The most sorted runs one merge has read at once (each holds a read buffer meanwhile).
    std::size_t widestMerge() const { return widestMerge_; }

  private:
    void sortHeld();
    void spill();
    void mergeDownToFanIn();
    void merge(const std::vector<std::unique_ptr<Spool>>& runs,
               const std::function<void(std::string_view)>& visit);

    std::string folder_;
    std::size_t budget_;
    std::string held_;                                         // the records in memory
    std::vector<std::pair<std::uint64_t, std::uint32_t>> at_;  // where each begins, its length
    std::vector<std::unique_ptr<Spool>> runs_;
    std::size_t widestMerge_ = 0;
};

// Where verify puts its scratch files: the workspace's Temp folder when there is one, else the
// system's folder for temporary files.
std::string scratchFolder(const std::string& workspaceTemp);

// What the names of the scratch files begin with, then the id of the process that made them
// ("tavrin-verify-<pid>-..."): a check that starts removes those of processes that are gone.
inline constexpr std::string_view kScratchMarker = "tavrin-verify-";

}  // namespace tavrin
