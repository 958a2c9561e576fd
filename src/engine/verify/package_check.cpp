#include "engine/verify/package_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <istream>
#include <map>
#include <unordered_map>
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

std::string backslashed(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

using CopyKey = std::pair<std::string, std::string>;  // (class folder, MD5)

class PackageCheck {
  public:
    explicit PackageCheck(const PackageCheckInput& input)
        : in_(input), layout_(*input.layout), rows_(*input.rows) {
        out_.summary.file = layout_.package();
        out_.summary.present = true;
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            rowOfPath_.try_emplace(backslashed(rows_[i].path), i);
        }
        hasEntry_.assign(rows_.size(), false);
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
        const PackageScan scan =
            readPackage(in, layout_.itemId(), [this](PackageEntry&& e) { take(std::move(e)); });
        if (buffer.failed()) {
            out_.fatal = fmt::format("The package {} could not be read to its end: {}.", file,
                                     package.file().failure());
            return std::move(out_);
        }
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
        if (scan.valid) {
            checkEveryRowHasItsEntry();
        }
        return std::move(out_);
    }

  private:
    void take(PackageEntry&& e) {
        const std::string& file = out_.summary.file;
        const auto row = rowOfPath_.find(e.filePath);
        if (row == rowOfPath_.end()) {
            out_.problems.add(
                ProblemKind::EntryWithoutRow, file,
                fmt::format("Media entry {} (MediaID {}): no report row has the path {}", e.index,
                            e.mediaId, quotedPath(e.filePath)));
        } else {
            hasEntry_[row->second] = true;
            const ReportRow& r = rows_[row->second];
            if (r.md5 != e.md5 || r.size != e.size) {
                out_.problems.add(ProblemKind::EntryDiffers, file,
                                  fmt::format("Media entry {} (MediaID {}) for {} has MD5 {} and "
                                              "size {}, report line {} MD5 {} and size {}",
                                              e.index, e.mediaId, quotedPath(r.path), e.md5, e.size,
                                              r.line, r.md5, r.size));
            } else if (!e.sha1.empty() && e.sha1 != r.sha1) {
                out_.problems.add(
                    ProblemKind::EntryDiffers, file,
                    fmt::format("Media entry {} (MediaID {}) for {} has SHA1 {}, report line {} {}",
                                e.index, e.mediaId, quotedPath(r.path), e.sha1, r.line,
                                r.sha1.empty() ? std::string("has none") : "SHA1 " + r.sha1));
            }
        }
        const CopyKey key(e.classFolder, e.md5);
        if (copies_.try_emplace(key, e.size).second) {
            firstEntry_[key] = fmt::format("Media entry {} ({})", e.index, quotedPath(e.fileName));
        }
        ++out_.summary.entries;
    }

    // Each copy is checked once, however many entries share it.
    void checkCopies() {
        const PlatformKind kind = layout_.kind();
        for (const auto& [key, size] : copies_) {
            const std::string copy =
                joinPath(joinPath(layout_.packageFiles(), key.first, kind), key.second, kind);
            if (!somethingAt(copy)) {
                out_.problems.add(ProblemKind::CopyMissing, copy,
                                  fmt::format("the copy of {} is missing", firstEntry_[key]));
                continue;
            }
            CheckedFile checked;
            std::string digest;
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
            ++out_.summary.copiesChecked;
        }
    }

    // Copies that no entry lists: an earlier run's package was replaced by a later one in the
    // same folder. Each must still be a copy a run of the item wrote: named by the MD5 of a
    // report row, and holding the content of that name.
    void listOtherCopies() {
        const PlatformKind kind = layout_.kind();
        std::unordered_set<std::string> rowDigests;
        for (const ReportRow& row : rows_) {
            rowDigests.insert(row.md5);
        }
        for (const char* folder : {"IMAGES", "VIDEO", "DOCUMENTS", "ARCHIVES"}) {
            std::vector<platform::DirEntry> listing;
            const std::string classFolder = joinPath(layout_.packageFiles(), folder, kind);
            if (!platform::listFolder(classFolder, listing)) {
                continue;
            }
            for (const platform::DirEntry& entry : listing) {
                if (copies_.contains({folder, entry.name})) {
                    continue;
                }
                const std::string copy = joinPath(classFolder, entry.name, kind);
                if (!isEarlierCopy(copy, entry.name, rowDigests)) {
                    continue;
                }
                ++out_.summary.copiesUnlisted;
                if (in_.listAll) {
                    out_.summary.unlistedCopies.push_back(copy);
                }
            }
        }
        std::sort(out_.summary.unlistedCopies.begin(), out_.summary.unlistedCopies.end());
    }

    // Whether a copy no entry lists is one an earlier run wrote; a problem names it otherwise.
    bool isEarlierCopy(const std::string& copy, const std::string& name,
                       const std::unordered_set<std::string>& rowDigests) {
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
        if (digest != name) {
            out_.problems.add(
                ProblemKind::CopyDiffers, copy,
                fmt::format("an earlier copy whose content has MD5 {}, not its name", digest));
            return false;
        }
        return true;
    }

    // The record of the package's file types says which rows must have an entry.
    void checkEveryRowHasItsEntry() {
        const std::string record = layout_.packageTypes();
        const std::string& file = out_.summary.file;
        if (!somethingAt(record)) {
            out_.problems.add(ProblemKind::Package, file,
                              fmt::format("the record of its file types {} is missing, so report "
                                          "rows without their entry cannot be found",
                                          record));
            return;
        }
        std::string text;
        const std::string fault =
            readSmallFile(layout_.itemFolder(), record, layout_.kind(), kMaxPackageTypesSize, text);
        const PackageTypesScan types = fault.empty() ? readPackageTypes(text) : PackageTypesScan{};
        if (!fault.empty() || !types.valid) {
            out_.problems.add(ProblemKind::Package, record,
                              "the record of the package's file types cannot be read: " +
                                  (fault.empty() ? types.fault : fault));
            return;
        }
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            const ReportRow& row = rows_[i];
            const std::size_t first = rowOfPath_.at(backslashed(row.path));
            if (hasEntry_[first] || row.leftOutBySet() || !acceptedBy(row.name, types.extensions)) {
                continue;
            }
            out_.problems.add(ProblemKind::EntryMissing, row.path,
                              fmt::format("report line {}: the package covers its type, but no "
                                          "Media entry has its path",
                                          row.line));
        }
    }

    const PackageCheckInput& in_;
    const CaseLayout& layout_;
    const std::vector<ReportRow>& rows_;
    PackageOutcome out_;
    std::unordered_map<std::string, std::size_t> rowOfPath_;
    std::vector<bool> hasEntry_;
    std::map<CopyKey, std::uint64_t> copies_;    // (class, md5) -> size
    std::map<CopyKey, std::string> firstEntry_;  // shown with a copy
};

}  // namespace

PackageOutcome checkPackage(const PackageCheckInput& input) {
    return PackageCheck(input).run();
}

}  // namespace tavrin
