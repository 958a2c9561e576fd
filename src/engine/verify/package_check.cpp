/*
 * Streams the package's entries into a scratch sort, adds the report rows under the same path key,
 * and compares the two where they meet. The entries also leave behind the set of copies they name,
 * which is then hashed against the files on disk and used to tell listed copies from others. Both
 * sorts of input must be in before the paths are checked, and the whole package must be read
 * before any copy is judged. Problems are gathered in separate lists and joined at the end, so
 * their order does not depend on the order of the sort.
 */
#include "engine/verify/package_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <istream>
#include <map>
#include <optional>
#include <unordered_set>

#include "engine/base/path_form.h"
#include "engine/base/text_render.h"
#include "engine/platform/file_access.h"
#include "engine/verify/checked_file.h"
#include "engine/vics/file_class.h"
#include "engine/vics/package_reader.h"
#include "engine/vics/package_types.h"

namespace tavrin {

namespace {

// Brings a row's path to the form used as the sort key, so that it can equal an entry's path byte
// for byte: "a/b.jpg" becomes "a\b.jpg". The entries' own paths are taken as they are.
std::string backslashed(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

using CopyKey = std::pair<std::string, std::string>;  // (class folder, MD5)

// Good for one run: run() moves out_ away and reading the sort empties it. The input is held by
// reference, so it must outlive the object.
class PackageCheck {
  public:
    // The layout is dereferenced here, so it must be set. The rows are first needed in sortRows().
    explicit PackageCheck(const PackageCheckInput& input)
        : in_(input), layout_(*input.layout), byPath_(input.scratch) {
        out_.summary.file = layout_.package();
        out_.summary.present = true;
    }

    PackageOutcome run() {
        const std::string& file = out_.summary.file;
        CheckedFile package;
        if (!package.open(layout_.itemFolder(), file, layout_.kind())) {
            out_.fatal = cannotOpenText("package", package);
            return std::move(out_);
        }
        CheckedFileBuffer buffer(package);
        std::istream in(&buffer);
        // The callback files each entry as it is parsed, so the entries need not be held in memory
        // together.
        const PackageScan scan =
            readPackage(in, layout_.itemId(), [this](PackageEntry&& e) { take(std::move(e)); });
        // Tested before the scan is used: a file that could not be read to its end is a fatal
        // failure, not a package with a fault in its text.
        if (buffer.failed()) {
            out_.fatal = fmt::format("The package {} could not be read to its end: {}.", file,
                                     package.file().failure());
            return std::move(out_);
        }
        // The rows go in before checkPaths() reads the sort, since that reading ends it and
        // nothing can join it later.
        sortRows();
        // The record of the package's file types says which rows must have an entry.
        std::optional<PackageTypesScan> types;
        // Kept apart from out_.problems because the record is read early, while its problems are
        // shown after those of the entries and copies.
        ProblemList typesProblems;
        // A package that breaks off lacks its later entries, and looking for missing ones would
        // then blame rows that had an entry. So the types are read only for a complete package.
        if (scan.valid) {
            types = readTypes(typesProblems);
        }
        // A null pointer turns off the search for missing entries; the entries that were read are
        // still compared.
        checkPaths(types ? &*types : nullptr);
        out_.problems.append(entryProblems_.take());
        if (!scan.valid) {
            out_.problems.add(
                ProblemKind::Package, file,
                scan.fault.empty() ? std::string("it is not a complete package") : scan.fault);
        }
        for (const std::string& p : scan.problems) {
            out_.problems.add(ProblemKind::Package, file, p);
        }
        checkCopies();
        listOtherCopies();
        out_.problems.append(std::move(typesProblems));
        out_.problems.append(missingEntries_.take());
        return std::move(out_);
    }

  private:
    // Entries and rows of one path meet in the sort: the rows first, in report order, then the
    // entries in package order.
    enum Tag : unsigned { kRow = 0, kEntry = 1 };

    // Files an entry twice: in the sort, to meet its row, and in copies_, to have its copy hashed
    // later.
    void take(PackageEntry&& e) {
        // The path, tag and index come first because forEachByKey() reads these three itself. The
        // rest must keep the order in which checkPaths() reads it. A negative MediaID survives the
        // trip: -1 is stored as the largest 64-bit value and cast back to -1.
        RecordWriter(record_)
            .text(e.filePath)
            .u8(kEntry)
            .u64(e.index)
            .u64(static_cast<std::uint64_t>(e.mediaId))
            .text(e.md5)
            .u64(e.size)
            .text(e.sha1);
        byPath_.add(record_);
        const CopyKey key(e.classFolder, e.md5);
        // Only the first entry of a class and MD5 gets in, and its size is the one the copy is
        // held to. firstEntry_ is filled in the same step, so both maps have the same keys and a
        // lookup by a key of copies_ finds its text.
        if (copies_.try_emplace(key, e.size).second) {
            firstEntry_[key] = fmt::format("Media entry {} ({})", e.index, quotedPath(e.fileName));
        }
        ++out_.summary.entries;
    }

    void sortRows() {
        RowSpool::Reader rows(*in_.rows);
        ReportRow row;
        // The index counts rows in report order. As the sequence within a path it puts the
        // earliest row first, which is the one entries are compared with.
        for (std::uint64_t index = 0; rows.next(row); ++index) {
            // The path is written twice: in backslash form as the key, and further on as the
            // report has it, for the messages. The fields after the index must match the reads of
            // the kRow branch in checkPaths().
            RecordWriter(record_)
                .text(backslashed(row.path))
                .u8(kRow)
                .u64(index)
                .u64(row.line)
                .text(row.path)
                .text(row.name)
                .text(row.md5)
                .u64(row.size)
                .text(row.sha1)
                .u8(row.leftOutBySet() ? 1 : 0);
            byPath_.add(record_);
        }
    }

    // A row's fields copied out of its record. The texts a RecordReader gives are views into a
    // record that lasts only for one visit, while the rows are needed until their path ends.
    struct RowOfPath {
        std::uint64_t index = 0;
        std::uint64_t line = 0;
        std::string path;
        std::string name;
        std::string md5;
        std::uint64_t size = 0;
        std::string sha1;
        bool leftOut = false;
    };

    // Each entry against the first row of its path; without `types` (the package or its record
    // of types cannot be read) rows without their entry are not looked for.
    void checkPaths(const PackageTypesScan* types) {
        std::string path;
        std::vector<RowOfPath> rows;
        bool hasEntry = false;
        // Runs after the last record of a path, when it is certain whether an entry came. Each row
        // of a path without one gets its own problem, so two rows of the same path give two.
        const auto endOfPath = [&] {
            if (!hasEntry && types) {
                for (const RowOfPath& row : rows) {
                    // Rows left out by a set and rows of a type the package does not cover are
                    // expected to have no entry.
                    if (!row.leftOut && acceptedBy(row.name, types->extensions)) {
                        // Added under the row's index, because the paths come by in sort order and
                        // not in report order.
                        missingEntries_.add(row.index, ProblemKind::EntryMissing, row.path,
                                            fmt::format("report line {}: the package covers its "
                                                        "type, but no Media entry has its path",
                                                        row.line));
                    }
                }
            }
            // Rows carried over would be compared with the entries of the next path.
            rows.clear();
            hasEntry = false;
        };
        byPath_.forEachByKey(
            [&](std::string_view key, unsigned tag, std::uint64_t index, RecordReader& in) {
                path = key;
                // The tag byte follows the key in the record and kRow is less than kEntry, so
                // every row of a path has been collected before its first entry arrives.
                if (tag == kRow) {
                    RowOfPath& row = rows.emplace_back();
                    row.index = index;
                    row.line = in.u64();
                    row.path = in.text();
                    row.name = in.text();
                    row.md5 = in.text();
                    row.size = in.u64();
                    row.sha1 = in.text();
                    row.leftOut = in.u8() != 0;
                    return;
                }
                hasEntry = true;
                // Read in the order take() wrote them; forEachByKey() has already used up the
                // path, tag and index.
                const auto mediaId = static_cast<std::int64_t>(in.u64());
                const std::string_view md5 = in.text();
                const std::uint64_t size = in.u64();
                const std::string_view sha1 = in.text();
                // A path may have several rows, one per keyword, and the first stands for them
                // all. With no rows the null pointer marks an entry without a row.
                checkEntry(index, mediaId, md5, size, sha1, path,
                           rows.empty() ? nullptr : &rows[0]);
            },
            [&](const std::string&) { endOfPath(); });
    }

    void checkEntry(std::uint64_t index, std::int64_t mediaId, std::string_view md5,
                    std::uint64_t size, std::string_view sha1, const std::string& filePath,
                    const RowOfPath* r) {
        const std::string& file = out_.summary.file;
        // The cases run from the coarsest to the finest and exclude each other, so an entry gives
        // at most one problem. A SHA1 is compared only once MD5 and size agree.
        if (!r) {
            entryProblems_.add(
                index, ProblemKind::EntryWithoutRow, file,
                fmt::format("Media entry {} (MediaID {}): no report row has the path {}", index,
                            mediaId, quotedPath(filePath)));
        } else if (r->md5 != md5 || r->size != size) {
            entryProblems_.add(index, ProblemKind::EntryDiffers, file,
                               fmt::format("Media entry {} (MediaID {}) for {} has MD5 {} and "
                                           "size {}, report line {} MD5 {} and size {}",
                                           index, mediaId, quotedPath(r->path), md5, size, r->line,
                                           r->md5, r->size));
        } else if (!sha1.empty() && sha1 != r->sha1) {
            entryProblems_.add(
                index, ProblemKind::EntryDiffers, file,
                fmt::format("Media entry {} (MediaID {}) for {} has SHA1 {}, report line {} {}",
                            index, mediaId, quotedPath(r->path), sha1, r->line,
                            r->sha1.empty() ? std::string("has none") : "SHA1 " + r->sha1));
        }
    }

    // Each copy is checked once, however many entries share it.
    void checkCopies() {
        const PlatformKind kind = layout_.kind();
        for (const auto& [key, size] : copies_) {
            // A copy lies in its class folder and its file name is the MD5 alone, so the key is
            // enough to find it.
            const std::string copy =
                joinPath(joinPath(layout_.packageFiles(), key.first, kind), key.second, kind);
            // Asked before opening, so that a copy that is absent and one that is there but
            // unreadable get different texts.
            if (!somethingAt(copy)) {
                out_.problems.add(ProblemKind::CopyMissing, copy,
                                  fmt::format("the copy of {} is missing", firstEntry_[key]));
                continue;
            }
            CheckedFile checked;
            std::string digest;
            // Hashing starts only if the open succeeded. A failed open leaves its reason in
            // checked; if that is empty, the reason comes from the file that failed while being
            // read.
            if (!checked.open(layout_.itemFolder(), copy, kind) ||
                !md5OfFile(checked, in_.progress, digest)) {
                out_.problems.add(ProblemKind::CopyMissing, copy,
                                  fmt::format("the copy of {} cannot be read: {}", firstEntry_[key],
                                              checked.failure().empty() ? checked.file().failure()
                                                                        : checked.failure()));
                continue;
            }
            if (digest != key.second || checked.size() != size) {
                out_.problems.add(
                    ProblemKind::CopyDiffers, copy,
                    fmt::format("the copy of {} has MD5 {} and size {}, its entry "
                                "MD5 {} and size {}",
                                firstEntry_[key], digest, checked.size(), key.second, size));
                continue;
            }
            // Reached only by copies whose content and size both agree, since each problem above
            // goes on to the next copy.
            ++out_.summary.copiesChecked;
        }
    }

    // Copies that no entry lists: an earlier run's package was replaced by a later one in the
    // same folder. Each must still be a copy a run of the item wrote: named by the MD5 of a
    // report row, and holding the content of that name.
    void listOtherCopies() {
        const PlatformKind kind = layout_.kind();
        std::vector<std::pair<std::string, std::string>> others;  // (copy, its name)
        // Only these class folders are searched, and one that cannot be listed is passed over
        // without a problem here.
        for (const char* folder : {"IMAGES", "VIDEO", "DOCUMENTS", "ARCHIVES"}) {
            std::vector<platform::DirEntry> listing;
            const std::string classFolder = joinPath(layout_.packageFiles(), folder, kind);
            if (!platform::listFolder(classFolder, listing)) {
                continue;
            }
            for (const platform::DirEntry& entry : listing) {
                // Tested first, so that an unfinished copy is not judged by its name as if that
                // were an MD5.
                if (entry.name.starts_with(kTemporaryCopyPrefix)) {
                    out_.problems.add(ProblemKind::RecordIncomplete,
                                      joinPath(classFolder, entry.name, kind),
                                      "a copy a killed run left: the next run into the item "
                                      "removes it");
                } else if (!copies_.contains({folder, entry.name})) {
                    others.emplace_back(joinPath(classFolder, entry.name, kind), entry.name);
                }
            }
        }
        // The candidates are collected first so that one pass over the report's rows answers for
        // all of them.
        const std::unordered_set<std::string> rowDigests = digestsAmongRows(others);
        for (const auto& [copy, name] : others) {
            if (!isEarlierCopy(copy, name, rowDigests)) {
                continue;
            }
            ++out_.summary.copiesUnlisted;
            // The count is kept either way; the paths, which may be many, only when the caller
            // asks for them.
            if (in_.listAll) {
                out_.summary.unlistedCopies.push_back(copy);
            }
        }
        std::sort(out_.summary.unlistedCopies.begin(), out_.summary.unlistedCopies.end());
    }

    // The names of those copies that are the MD5 of some report row.
    std::unordered_set<std::string> digestsAmongRows(
        const std::vector<std::pair<std::string, std::string>>& copies) const {
        std::unordered_set<std::string> wanted;
        for (const auto& [copy, name] : copies) {
            wanted.insert(name);
        }
        std::unordered_set<std::string> found;
        // With no names to look for, the pass over the rows is spared.
        if (wanted.empty()) {
            return found;
        }
        RowSpool::Reader rows(*in_.rows);
        ReportRow row;
        while (rows.next(row)) {
            // Only digests that are also file names are kept, so memory grows with the unlisted
            // copies and not with the report.
            if (wanted.contains(row.md5)) {
                found.insert(row.md5);
            }
        }
        return found;
    }

    // Whether a copy no entry lists is one an earlier run wrote; a problem names it otherwise.
    bool isEarlierCopy(const std::string& copy, const std::string& name,
                       const std::unordered_set<std::string>& rowDigests) {
        // The cheap test comes first: a file whose name belongs to no row is reported without
        // being hashed.
        if (!rowDigests.contains(name)) {
            out_.problems.add(ProblemKind::CopyDiffers, copy,
                              "no package entry and no report row has this MD5: no run of this "
                              "item wrote it");
            return false;
        }
        CheckedFile checked;
        std::string digest;
        if (!checked.open(layout_.itemFolder(), copy, layout_.kind()) ||
            !md5OfFile(checked, in_.progress, digest)) {
            out_.problems.add(
                ProblemKind::CopyDiffers, copy,
                "an earlier copy that cannot be read: " +
                    (checked.failure().empty() ? checked.file().failure() : checked.failure()));
            return false;
        }
        // The name is known to be a row's MD5 by now; this holds the content to it.
        if (digest != name) {
            out_.problems.add(
                ProblemKind::CopyDiffers, copy,
                fmt::format("an earlier copy whose content has MD5 {}, not its name", digest));
            return false;
        }
        return true;
    }

    // The record of the package's file types; nothing, with the problem in `problems`, when it
    // is missing or cannot be read.
    std::optional<PackageTypesScan> readTypes(ProblemList& problems) const {
        // The problems go to the caller's list and not into out_, which lets run() place them
        // after the others.
        const std::string record = layout_.packageTypes();
        const std::string& file = out_.summary.file;
        if (!somethingAt(record)) {
            // A missing record is reported against the package, since there is no other file to
            // name; an unreadable one is reported against itself.
            problems.add(ProblemKind::Package, file,
                         fmt::format("the record of its file types {} is missing, so report "
                                     "rows without their entry cannot be found",
                                     record));
            return std::nullopt;
        }
        std::string text;
        const std::string fault =
            readSmallFile(layout_.itemFolder(), record, layout_.kind(), kMaxPackageTypesSize, text);
        // The text is parsed only if it was read. Otherwise the default value stands in, and the
        // read's own fault is the one shown.
        PackageTypesScan types = fault.empty() ? readPackageTypes(text) : PackageTypesScan{};
        if (!fault.empty() || !types.valid) {
            problems.add(ProblemKind::Package, record,
                         "the record of the package's file types cannot be read: " +
                             (fault.empty() ? types.fault : fault));
            return std::nullopt;
        }
        return types;
    }

    const PackageCheckInput& in_;
    const CaseLayout& layout_;
    PackageOutcome out_;
    ScratchSort byPath_;
    // One buffer serves the records of take() and sortRows(), which do not overlap.
    std::string record_;
    OrderedProblems entryProblems_;              // by entry
    OrderedProblems missingEntries_;             // by report row
    std::map<CopyKey, std::uint64_t> copies_;    // (class, md5) -> size
    std::map<CopyKey, std::string> firstEntry_;  // shown with a copy
};

}  // namespace

// The checker lives for this call only, and its scratch sort is released with it.
PackageOutcome checkPackage(const PackageCheckInput& input) {
    return PackageCheck(input).run();
}

}  // namespace tavrin
