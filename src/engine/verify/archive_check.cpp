#include "engine/verify/archive_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "engine/archive/archive_member_name.h"
#include "engine/archive/archive_reader.h"
#include "engine/base/tavrin_error.h"
#include "engine/base/text_render.h"
#include "engine/verify/checked_file.h"

namespace tavrin {

namespace {

std::string hex(const std::array<unsigned char, 16>& digest) {
    unsigned char raw[16];
    std::copy(digest.begin(), digest.end(), raw);
    return md5Text(raw);
}

// What meets in the sort, in this order within a member name: the kept rows' contents, the
// rows, the members.
enum Tag : unsigned { kKeptRow = 0, kRow = 1, kMember = 2 };

struct RowOfName {
    std::uint64_t index = 0;  // its position in the report
    std::uint64_t line = 0;
    std::string path;
    std::string md5;
    std::uint64_t size = 0;
    std::string sha1;
    std::string sha256;
    bool leftOut = false;
};

struct MemberOfName {
    std::uint64_t index = 0;  // its position in the archive
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::string md5;
    std::string sha1;  // when the report holds them
    std::string sha256;
    bool complete = false;
};

// Everything of one member name.
struct NameGroup {
    std::string name;
    std::vector<std::pair<std::string, std::uint64_t>> contents;  // (MD5, size) of every row
    std::vector<RowOfName> rows;
    // The members of the name come after its rows (by tag), in archive order: each replaces the
    // one before, so only the latest is kept, however many a hostile archive repeats.
    std::optional<MemberOfName> latest;

    bool accounts(const MemberOfName& m) const {
        return std::find(contents.begin(), contents.end(), std::pair(m.md5, m.size)) !=
               contents.end();
    }
};

// The digest beyond MD5 in which the member differs from the row; empty when none does.
std::string differingDigest(const RowOfName& row, const MemberOfName& m) {
    if (!row.sha1.empty() && row.sha1 != m.sha1) {
        return fmt::format("SHA1 {}, the report SHA1 {}", m.sha1, row.sha1);
    }
    if (!row.sha256.empty() && row.sha256 != m.sha256) {
        return fmt::format("SHA256 {}, the report SHA256 {}", m.sha256, row.sha256);
    }
    return {};
}

class ArchiveCheck {
  public:
    explicit ArchiveCheck(const ArchiveCheckInput& input)
        : in_(input), shown_(quotedPath(input.file)), byName_(input.scratch) {
        out_.summary.file = input.file;
        out_.summary.present = true;
    }

    ArchiveOutcome run() {
        CheckedFile archive;
        if (!archive.open(in_.itemFolder, in_.file, in_.folderKind)) {
            out_.fatal = cannotOpenText("archive", archive);
            return std::move(out_);
        }
        sortRows();
        std::atomic<std::uint64_t> ignored{0};
        ArchiveScanOptions options;
        options.bytesRead = in_.progress ? &in_.progress->bytes : &ignored;
        options.onMember = [this](ArchiveMemberDigest&& m) { take(std::move(m)); };
        options.digests = in_.digests;  // every digest a row holds is checked
        const FileSource source(archive.file());
        const ArchiveScan scan = in_.format == ContainerFormat::Tar ? scanTar(source, options)
                                                                    : scanZip(source, options);
        ProblemList damage;
        for (const std::string& p : scan.problems) {
            damage.add(ProblemKind::Archive, in_.file, p);
        }
        checkNames();
        out_.problems.append(scanProblems_.take());
        out_.problems.append(std::move(damage));
        out_.problems.append(rowProblems_.take());
        out_.problems.append(planted_.take());
        std::sort(out_.summary.unlistedNames.begin(), out_.summary.unlistedNames.end());
        std::sort(hidden_.begin(), hidden_.end());
        for (auto& [index, text] : hidden_) {
            out_.summary.hiddenNames.push_back(std::move(text));
        }
        return std::move(out_);
    }

  private:
    // The rows and kept rows go to the sort under the member name each row's file was stored
    // under.
    void sortRows() {
        ReportRow row;
        RowSpool::Reader rows(*in_.rows);
        for (std::uint64_t index = 0; rows.next(row); ++index) {
            std::string name;
            try {
                name = memberName(row.path, in_.memberKind, in_.format);
            } catch (const TavrinError&) {
                out_.problems.add(ProblemKind::MemberMissing, row.path,
                                  "no archive member name can be formed from its path");
                continue;
            }
            RecordWriter(record_)
                .text(name)
                .u8(kRow)
                .u64(index)
                .u64(row.line)
                .text(row.path)
                .text(row.md5)
                .u64(row.size)
                .text(row.sha1)
                .text(row.sha256)
                .u8(row.leftOutBySet() ? 1 : 0);
            byName_.add(record_);
        }
        RowSpool::Reader kept(*in_.keptRows);
        for (std::uint64_t index = 0; kept.next(row); ++index) {
            try {
                const std::string name = memberName(row.path, in_.memberKind, in_.format);
                RecordWriter(record_).text(name).u8(kKeptRow).u64(index).text(row.md5).u64(
                    row.size);
                byName_.add(record_);
            } catch (const TavrinError&) {
                // A kept row without a member name accounts for no member.
            }
        }
    }

    void take(ArchiveMemberDigest&& m) {
        const std::uint64_t index = out_.summary.members++;
        if (!m.problem.empty()) {
            scanProblems_.add(
                2 * index, ProblemKind::MemberDamaged, in_.file,
                fmt::format("member {} at offset {}: {}", quotedPath(m.name), m.offset, m.problem));
        }
        RecordWriter(record_)
            .text(m.name)
            .u8(kMember)
            .u64(index)
            .u64(m.offset)
            .u64(m.size)
            .text(hex(m.md5))
            .text(m.sha1)
            .text(m.sha256)
            .u8(m.complete ? 1 : 0);
        byName_.add(record_);
    }

    void checkNames() {
        NameGroup group;
        byName_.forEachByKey(
            [&](std::string_view key, unsigned tag, std::uint64_t index, RecordReader& in) {
                group.name = key;
                if (tag == kKeptRow) {
                    const std::string_view md5 = in.text();
                    group.contents.emplace_back(md5, in.u64());
                } else if (tag == kRow) {
                    RowOfName& row = group.rows.emplace_back();
                    row.index = index;
                    row.line = in.u64();
                    row.path = in.text();
                    row.md5 = in.text();
                    row.size = in.u64();
                    row.sha1 = in.text();
                    row.sha256 = in.text();
                    row.leftOut = in.u8() != 0;
                    group.contents.emplace_back(row.md5, row.size);
                } else {
                    MemberOfName m;
                    m.index = index;
                    m.offset = in.u64();
                    m.size = in.u64();
                    m.md5 = in.text();
                    m.sha1 = in.text();
                    m.sha256 = in.text();
                    m.complete = in.u8() != 0;
                    if (group.latest) {
                        ++out_.summary.superseded;
                        hidden(group, *group.latest, m.index);
                    }
                    group.latest = std::move(m);
                }
            },
            [&](const std::string&) {
                checkName(group);
                group = {};
            });
    }

    void checkName(const NameGroup& group) {
        if (group.rows.empty() && !group.latest) {
            return;
        }
        const MemberOfName* latest = group.latest ? &*group.latest : nullptr;
        for (const RowOfName& row : group.rows) {
            checkRow(group.name, row, latest);
        }
        if (group.rows.empty() && latest && latest->complete) {
            accountFor(group, *latest);
        }
    }

    // An earlier member that a later one of the same name replaces: some report must list its
    // content, or it is a member planted where no reader of the latest members looks.
    void hidden(const NameGroup& group, const MemberOfName& earlier, std::uint64_t laterIndex) {
        if (!earlier.complete) {
            return;  // named as damaged already
        }
        if (group.accounts(earlier)) {
            if (in_.listAll) {
                hidden_.emplace_back(
                    laterIndex,
                    fmt::format("{} at offset {}", quotedPath(group.name), earlier.offset));
            }
            return;
        }
        scanProblems_.add(
            2 * laterIndex + 1, ProblemKind::MemberUnlisted, in_.file,
            fmt::format("member {} at offset {} (MD5 {}, size {}) is replaced by a later member of "
                        "the same name, and no report lists it",
                        quotedPath(group.name), earlier.offset, earlier.md5, earlier.size));
    }

    void checkRow(const std::string& name, const RowOfName& row, const MemberOfName* m) {
        if (!m && row.leftOut) {
            return;  // a known file the run left out of the archive on purpose
        }
        if (!m) {
            rowProblems_.add(row.index, ProblemKind::MemberMissing, row.path,
                             fmt::format("report line {}: no member {} in {}", row.line,
                                         quotedPath(name), shown_));
            return;
        }
        if (!m->complete) {
            return;  // named as damaged
        }
        if (m->size != row.size || m->md5 != row.md5) {
            rowProblems_.add(row.index, ProblemKind::MemberDiffers, row.path,
                             fmt::format("report line {}: member {} of {} has MD5 {} and size {}, "
                                         "the report MD5 {} and size {}",
                                         row.line, quotedPath(name), shown_, m->md5, m->size,
                                         row.md5, row.size));
            return;
        }
        if (const std::string differs = differingDigest(row, *m); !differs.empty()) {
            rowProblems_.add(row.index, ProblemKind::MemberDiffers, row.path,
                             fmt::format("report line {}: member {} of {} has {}", row.line,
                                         quotedPath(name), shown_, differs));
            return;
        }
        ++out_.summary.checked;
    }

    // A member of a name the report does not list: of an earlier run when a kept report lists
    // it with its content, else planted.
    void accountFor(const NameGroup& group, const MemberOfName& member) {
        if (group.accounts(member)) {
            ++out_.summary.unlisted;
            if (in_.listAll) {
                out_.summary.unlistedNames.push_back(group.name);
            }
            return;
        }
        planted_.add(member.offset, ProblemKind::MemberUnlisted, in_.file,
                     fmt::format("member {} at offset {} (MD5 {}, size {}): neither the "
                                 "report nor a kept earlier report lists it",
                                 quotedPath(group.name), member.offset, member.md5, member.size));
    }

    const ArchiveCheckInput& in_;
    const std::string shown_;
    ArchiveOutcome out_;
    ScratchSort byName_;
    std::string record_;
    OrderedProblems scanProblems_;  // by member: damaged, then replaced without a report
    OrderedProblems rowProblems_;   // by report row
    OrderedProblems planted_;       // by offset
    std::vector<std::pair<std::uint64_t, std::string>> hidden_;  // with listAll
};

}  // namespace

ArchiveOutcome checkArchive(const ArchiveCheckInput& input) {
    return ArchiveCheck(input).run();
}

}  // namespace tavrin
