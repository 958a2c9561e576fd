#include "engine/verify/archive_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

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

// A member's name with its content, as the set of accounted members holds it.
std::string contentKey(std::string_view name, std::string_view md5, std::uint64_t size) {
    return fmt::format("{}\n{}\n{}", name, md5, size);
}

struct LatestMember {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::array<unsigned char, 16> md5{};
    std::string sha1;  // when the report holds them
    std::string sha256;
    bool complete = false;
};

// The digest beyond MD5 in which the member differs from the row; empty when none does.
std::string differingDigest(const ReportRow& row, const LatestMember& m) {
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
        : in_(input), shown_(quotedPath(input.file)) {
        out_.summary.file = input.file;
        out_.summary.present = true;
    }

    ArchiveOutcome run() {
        CheckedFile archive;
        if (!archive.open(in_.itemFolder, in_.file, in_.folderKind)) {
            out_.fatal = cannotOpenText("archive", archive);
            return std::move(out_);
        }
        nameRows();
        std::atomic<std::uint64_t> ignored{0};
        ArchiveScanOptions options;
        options.bytesRead = in_.progress ? &in_.progress->bytes : &ignored;
        options.onMember = [this](ArchiveMemberDigest&& m) { take(std::move(m)); };
        options.digests = digestsHeldBy(*in_.rows);  // every digest a row holds is checked
        const FileSource source(archive.file());
        const ArchiveScan scan = in_.format == ContainerFormat::Tar ? scanTar(source, options)
                                                                    : scanZip(source, options);
        for (const std::string& p : scan.problems) {
            out_.problems.add(ProblemKind::Archive, in_.file, p);
        }
        checkRows();
        accountForLatest();
        std::sort(out_.summary.unlistedNames.begin(), out_.summary.unlistedNames.end());
        return std::move(out_);
    }

  private:
    // The member name each row's file was stored under; the rows' and kept rows' contents.
    void nameRows() {
        const std::vector<ReportRow>& rows = *in_.rows;
        names_.resize(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            try {
                names_[i] = memberName(rows[i].path, in_.memberKind, in_.format);
                expected_.insert(names_[i]);
                accounted_.insert(contentKey(names_[i], rows[i].md5, rows[i].size));
            } catch (const TavrinError&) {
                out_.problems.add(ProblemKind::MemberMissing, rows[i].path,
                                  "no archive member name can be formed from its path");
            }
        }
        for (const ReportRow& row : *in_.keptRows) {
            try {
                accounted_.insert(contentKey(memberName(row.path, in_.memberKind, in_.format),
                                             row.md5, row.size));
            } catch (const TavrinError&) {
                // A kept row without a member name accounts for no member.
            }
        }
    }

    void take(ArchiveMemberDigest&& m) {
        ++out_.summary.members;
        if (!m.problem.empty()) {
            out_.problems.add(
                ProblemKind::MemberDamaged, in_.file,
                fmt::format("member {} at offset {}: {}", quotedPath(m.name), m.offset, m.problem));
        }
        auto [it, fresh] = latest_.try_emplace(std::move(m.name));
        if (!fresh) {
            ++out_.summary.superseded;
            hidden(it->first, it->second);
        }
        it->second = {m.offset, m.size, m.md5, std::move(m.sha1), std::move(m.sha256), m.complete};
    }

    // An earlier member that a later one of the same name replaces: some report must list its
    // content, or it is a member planted where no reader of the latest members looks.
    void hidden(const std::string& name, const LatestMember& earlier) {
        if (!earlier.complete) {
            return;  // named as damaged already
        }
        const std::string digest = hex(earlier.md5);
        if (accounted_.contains(contentKey(name, digest, earlier.size))) {
            if (in_.listAll) {
                out_.summary.hiddenNames.push_back(
                    fmt::format("{} at offset {}", quotedPath(name), earlier.offset));
            }
            return;
        }
        out_.problems.add(ProblemKind::MemberUnlisted, in_.file,
                          fmt::format("member {} at offset {} (MD5 {}, size {}) is replaced by a "
                                      "later member of the same name, and no report lists it",
                                      quotedPath(name), earlier.offset, digest, earlier.size));
    }

    void checkRows() {
        const std::vector<ReportRow>& rows = *in_.rows;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (names_[i].empty()) {
                continue;
            }
            const ReportRow& row = rows[i];
            const auto it = latest_.find(names_[i]);
            if (it == latest_.end() && row.leftOutBySet()) {
                continue;  // a known file the run left out of the archive on purpose
            }
            if (it == latest_.end()) {
                out_.problems.add(ProblemKind::MemberMissing, row.path,
                                  fmt::format("report line {}: no member {} in {}", row.line,
                                              quotedPath(names_[i]), shown_));
                continue;
            }
            const LatestMember& m = it->second;
            if (!m.complete) {
                continue;  // named as damaged above
            }
            const std::string digest = hex(m.md5);
            if (m.size != row.size || digest != row.md5) {
                out_.problems.add(
                    ProblemKind::MemberDiffers, row.path,
                    fmt::format("report line {}: member {} of {} has MD5 {} and size {}, the "
                                "report MD5 {} and size {}",
                                row.line, quotedPath(names_[i]), shown_, digest, m.size, row.md5,
                                row.size));
                continue;
            }
            if (const std::string differs = differingDigest(row, m); !differs.empty()) {
                out_.problems.add(ProblemKind::MemberDiffers, row.path,
                                  fmt::format("report line {}: member {} of {} has {}", row.line,
                                              quotedPath(names_[i]), shown_, differs));
                continue;
            }
            ++out_.summary.checked;
        }
    }

    // Members of names the report does not list: of an earlier run when a kept report lists
    // them with their content, else planted.
    void accountForLatest() {
        std::vector<const std::pair<const std::string, LatestMember>*> planted;
        for (const auto& named : latest_) {
            const auto& [name, member] = named;
            if (expected_.contains(name) || !member.complete) {
                continue;
            }
            if (accounted_.contains(contentKey(name, hex(member.md5), member.size))) {
                ++out_.summary.unlisted;
                if (in_.listAll) {
                    out_.summary.unlistedNames.push_back(name);
                }
                continue;
            }
            planted.push_back(&named);
        }
        std::sort(planted.begin(), planted.end(),
                  [](const auto* a, const auto* b) { return a->second.offset < b->second.offset; });
        for (const auto* named : planted) {
            const auto& [name, member] = *named;
            out_.problems.add(
                ProblemKind::MemberUnlisted, in_.file,
                fmt::format("member {} at offset {} (MD5 {}, size {}): neither the "
                            "report nor a kept earlier report lists it",
                            quotedPath(name), member.offset, hex(member.md5), member.size));
        }
    }

    const ArchiveCheckInput& in_;
    const std::string shown_;
    ArchiveOutcome out_;
    std::vector<std::string> names_;
    std::unordered_set<std::string> expected_;
    std::unordered_set<std::string> accounted_;
    std::unordered_map<std::string, LatestMember> latest_;
};

}  // namespace

ArchiveOutcome checkArchive(const ArchiveCheckInput& input) {
    return ArchiveCheck(input).run();
}

}  // namespace tavrin
