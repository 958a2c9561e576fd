#pragma once
// A list of the end-of-run summary (failures, what was not collected, files that changed...)
// whose memory does not grow with the run: it keeps its first entries, counts the rest, and,
// when asked, writes the rest to a spool file as they come, to be read back one by one (the
// command line's JSON summary lists every entry). Every entry reaches the log as it happens,
// so the summary can show the first ones and say how many more there were.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/platform/output_file.h"

namespace tavrin {

// How many entries of each list are kept in memory.
inline constexpr std::size_t kListedInMemory = 1000;

// The entries of a list beyond those kept in memory, written to a file as they come and read
// back in the same order. The file is made at the first entry and removed with the spool. A
// spool that cannot be written keeps its failure and takes no more entries.
class ListSpool {
  public:
    explicit ListSpool(std::string path);
    ~ListSpool();
    ListSpool(const ListSpool&) = delete;
    ListSpool& operator=(const ListSpool&) = delete;

    const std::string& path() const { return path_; }
    // Appends one entry, field by field.
    void add(std::span<const std::string_view> fields);
    // Reads the entries back in order, each as `count` fields; false when not all of them could
    // be (failure() says why).
    bool readBack(std::size_t count, const std::function<void(std::vector<std::string>&)>& visit);
    std::uint64_t entries() const { return entries_; }
    // Why entries are missing from the spool; empty when none are.
    const std::string& failure() const { return failure_; }

  private:
    bool fail(std::string_view action, const std::string& reason);

    std::string path_;
    platform::BufferedOutput file_;
    bool made_ = false;  // the file exists (and is ours to remove)
    std::uint64_t entries_ = 0;
    std::string record_;  // reused for every entry
    std::string failure_;
};

// How an entry type is written to a spool and read back: its fields as text. Specialised for
// each type a list holds.
template <typename T>
struct SpooledFields;

template <>
struct SpooledFields<std::string> {
    static constexpr std::size_t count = 1;
    static std::array<std::string_view, 1> of(const std::string& entry) { return {entry}; }
    static std::string entry(std::vector<std::string>& fields) { return std::move(fields[0]); }
};

template <typename T>
class BoundedList {
  public:
    using value_type = T;
    using const_iterator = typename std::vector<T>::const_iterator;
    using iterator = const_iterator;

    BoundedList() = default;
    BoundedList(std::initializer_list<T> entries) {
        for (const T& entry : entries) {
            push_back(entry);
        }
    }

    void push_back(T entry) {
        ++total_;
        if (kept_.size() < kListedInMemory) {
            kept_.push_back(std::move(entry));
        } else if (spool_) {
            const auto fields = SpooledFields<T>::of(entry);
            spool_->add(fields);
        }
    }

    // Every entry the list was given, kept or not.
    std::size_t size() const { return total_; }
    bool empty() const { return total_ == 0; }
    // The entries kept in memory (the first ones), and how many came after them.
    const std::vector<T>& kept() const { return kept_; }
    std::size_t more() const { return total_ - kept_.size(); }
    const_iterator begin() const { return kept_.begin(); }
    const_iterator end() const { return kept_.end(); }
    const T& front() const { return kept_.front(); }
    const T& operator[](std::size_t i) const { return kept_[i]; }

    // Entries past those in memory go to a spool file at `path` from now on.
    void spoolTo(std::string path) { spool_ = std::make_unique<ListSpool>(std::move(path)); }
    // Empties the list; a spool is emptied too (its file removed) and takes the next entries.
    void clear() {
        kept_.clear();
        total_ = 0;
        if (spool_) {
            spoolTo(spool_->path());
        }
    }
    // Why the spool lacks entries past those in memory: none were spooled, or it failed. Empty
    // when every entry can be visited.
    std::string spoolFailure() const {
        if (more() == 0) {
            return {};
        }
        return !spool_ ? std::string("entries past the first ones were not kept")
                       : spool_->failure();
    }

    // Visits every entry in order: those in memory, then those read back from the spool. False
    // when not all of them could be visited.
    template <typename Visit>
    bool forEach(Visit&& visit) const {
        for (const T& entry : kept_) {
            visit(entry);
        }
        if (more() == 0) {
            return true;
        }
        if (!spool_) {
            return false;
        }
        const bool whole =
            spool_->readBack(SpooledFields<T>::count, [&](std::vector<std::string>& fields) {
                const T entry = SpooledFields<T>::entry(fields);
                visit(entry);
            });
        return whole && spool_->entries() == more();
    }

    bool operator==(const BoundedList& other) const {
        return total_ == other.total_ && kept_ == other.kept_;
    }
    bool operator==(const std::vector<T>& entries) const {
        return total_ == entries.size() && kept_ == entries;
    }

  private:
    std::vector<T> kept_;
    std::size_t total_ = 0;
    std::unique_ptr<ListSpool> spool_;
};

}  // namespace tavrin
