#include "engine/verify/case_verifier.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <thread>
#include <unordered_map>

#include "engine/archive/archive_member_name.h"
#include "engine/archive/archive_reader.h"
#include "engine/base/json_string.h"
#include "engine/base/path_form.h"
#include "engine/base/tavrin_error.h"
#include "engine/base/text_render.h"
#include "engine/base/unicode_text.h"
#include "engine/log/run_log.h"
#include "engine/platform/file_access.h"
#include "engine/platform/file_stream.h"
#include "engine/platform/md5_digest.h"
#include "engine/platform/read_only_file.h"
#include "engine/run/collection_pipeline.h"
#include "engine/run/collection_run.h"
#include "engine/run/examination_recorder.h"
#include "engine/run/output_folder.h"
#include "engine/run/report_reader.h"
#include "engine/run/tree_walk.h"
#include "engine/settings/workspace.h"
#include "engine/vics/package_reader.h"

namespace tavrin {

namespace {

constexpr std::size_t kMaxListedProblems = 100000;  // beyond this, counted per kind only

std::string hex(const std::array<unsigned char, 16>& digest) {
    unsigned char raw[16];
    std::copy(digest.begin(), digest.end(), raw);
    return md5Text(raw);
}

// Problems of one part of the check, merged in a fixed order at the end.
struct ProblemList {
    std::vector<VerifyProblem> items;
    void add(ProblemKind kind, std::string file, std::string detail) {
        items.push_back({kind, std::move(file), std::move(detail)});
    }
};

// A report path that names a windows file: a drive or a share in front.
bool looksWindows(std::string_view path) {
    return (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
            path[1] == ':' && (path[2] == '\\' || path[2] == '/')) ||
           (path.size() >= 2 && path[0] == '\\' && path[1] == '\\');
}

struct LatestMember {
    std::uint64_t size = 0;
    std::array<unsigned char, 16> md5{};
    bool complete = false;
    std::string problem;
};

void checkArchive(ContainerFormat format, const std::string& file,
                  const std::vector<ReportRow>& rows, PlatformKind kind, bool listAll,
                  ArchiveSummary& summary, ProblemList& problems, std::string& fatal,
                  VerifyProgress* progress) {
    const std::string shown = quotedPath(file);
    platform::ReadOnlyFile archive;
    if (!archive.open(file)) {
        fatal = fmt::format("The archive {} cannot be opened: {}. Check its permissions.", file,
                            archive.failure());
        return;
    }
    // The member name each row's file was stored under.
    std::unordered_map<std::string, std::vector<std::size_t>> expected;
    std::vector<std::string> names(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        try {
            names[i] = memberName(rows[i].path, kind, format);
            expected[names[i]].push_back(i);
        } catch (const TavrinError&) {
            problems.add(ProblemKind::MemberMissing, rows[i].path,
                         "no archive member name can be formed from its path");
        }
    }
    std::unordered_map<std::string, LatestMember> latest;
    std::atomic<std::uint64_t> ignored{0};
    ArchiveScanOptions options;
    options.bytesRead = progress ? &progress->bytes : &ignored;
    options.onMember = [&](ArchiveMemberDigest&& m) {
        ++summary.members;
        if (!m.problem.empty()) {
            problems.add(
                ProblemKind::MemberDamaged, file,
                fmt::format("member {} at offset {}: {}", quotedPath(m.name), m.offset, m.problem));
        }
        auto [it, fresh] = latest.try_emplace(std::move(m.name));
        if (!fresh) {
            ++summary.superseded;
        }
        it->second = {m.size, m.md5, m.complete, std::move(m.problem)};
    };
    const FileSource source(archive);
    const ArchiveScan scan =
        format == ContainerFormat::Tar ? scanTar(source, options) : scanZip(source, options);
    for (const std::string& p : scan.problems) {
        problems.add(ProblemKind::Archive, file, p);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (names[i].empty()) {
            continue;
        }
        const ReportRow& row = rows[i];
        const auto it = latest.find(names[i]);
        if (it == latest.end()) {
            problems.add(ProblemKind::MemberMissing, row.path,
                         fmt::format("report line {}: no member {} in {}", row.line,
                                     quotedPath(names[i]), shown));
            continue;
        }
        const LatestMember& m = it->second;
        if (!m.complete) {
            continue;  // named as damaged above
        }
        const std::string digest = hex(m.md5);
        if (m.size != row.size || digest != row.md5) {
            problems.add(ProblemKind::MemberDiffers, row.path,
                         fmt::format("report line {}: member {} of {} has MD5 {} and size {}, "
                                     "the report MD5 {} and size {}",
                                     row.line, quotedPath(names[i]), shown, digest, m.size, row.md5,
                                     row.size));
            continue;
        }
        ++summary.checked;
    }
    std::vector<std::string> unlisted;
    for (const auto& [name, member] : latest) {
        if (!expected.contains(name)) {
            ++summary.unlisted;
            if (listAll) {
                unlisted.push_back(name);
            }
        }
    }
    std::sort(unlisted.begin(), unlisted.end());
    summary.unlistedNames = std::move(unlisted);
}

// Hashes a whole file; false when it cannot be read (why in `failure`).
bool hashFile(const std::string& path, std::string& digest, std::uint64_t& size,
              std::string& failure, VerifyProgress* progress) {
    platform::ReadOnlyFile file;
    if (!file.open(path)) {
        failure = file.failure();
        return false;
    }
    Md5Digest md5;
    std::vector<unsigned char> buffer(1 << 20);
    size = 0;
    for (;;) {
        const long long got = file.read(buffer.data(), buffer.size());
        if (got < 0) {
            failure = file.failure();
            return false;
        }
        if (got == 0) {
            break;
        }
        md5.update(buffer.data(), static_cast<std::size_t>(got));
        size += static_cast<std::uint64_t>(got);
        if (progress) {
            progress->bytes.fetch_add(static_cast<std::uint64_t>(got), std::memory_order_relaxed);
        }
    }
    unsigned char raw[16];
    md5.finish(raw);
    digest = md5Text(raw);
    return true;
}

std::string backslashed(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

void checkPackage(const std::string& packageFile, const std::string& itemFolder,
                  const std::string& item, const std::vector<ReportRow>& rows, PlatformKind kind,
                  bool listAll, VerifyResult& result, ProblemList& problems, std::string& fatal,
                  VerifyProgress* progress) {
    platform::FileStream in;
    if (!in.open(packageFile)) {
        fatal = fmt::format("The package {} cannot be opened: {}. Check its permissions.",
                            packageFile, in.failure());
        return;
    }
    std::unordered_map<std::string, std::size_t> rowOfPath;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rowOfPath.try_emplace(backslashed(rows[i].path), i);
    }
    const std::string filesFolder = joinPath(itemFolder, item + "_VICSFILES", kind);
    // Each copy is checked once, however many entries share it.
    std::map<std::pair<std::string, std::string>, std::uint64_t> copies;    // (class, md5) -> size
    std::map<std::pair<std::string, std::string>, std::string> firstEntry;  // shown with a copy
    const PackageScan scan = readPackage(in, item, [&](PackageEntry&& e) {
        const auto row = rowOfPath.find(e.filePath);
        if (row == rowOfPath.end()) {
            problems.add(ProblemKind::EntryWithoutRow, packageFile,
                         fmt::format("Media entry {} (MediaID {}): no report row has the path {}",
                                     e.index, e.mediaId, quotedPath(e.filePath)));
        } else {
            const ReportRow& r = rows[row->second];
            if (r.md5 != e.md5 || r.size != e.size) {
                problems.add(ProblemKind::EntryDiffers, packageFile,
                             fmt::format("Media entry {} (MediaID {}) for {} has MD5 {} and "
                                         "size {}, report line {} MD5 {} and size {}",
                                         e.index, e.mediaId, quotedPath(r.path), e.md5, e.size,
                                         r.line, r.md5, r.size));
            }
        }
        const auto key = std::make_pair(e.classFolder, e.md5);
        if (copies.try_emplace(key, e.size).second) {
            firstEntry[key] = fmt::format("Media entry {} ({})", e.index, quotedPath(e.fileName));
        }
        ++result.entries;
    });
    result.packagePresent = true;
    if (!scan.valid) {
        problems.add(ProblemKind::Package, packageFile,
                     scan.fault.empty() ? std::string("it is not a complete package") : scan.fault);
    }
    for (const std::string& p : scan.problems) {
        problems.add(ProblemKind::Package, packageFile, p);
    }
    for (const auto& [key, size] : copies) {
        const std::string copy = joinPath(joinPath(filesFolder, key.first, kind), key.second, kind);
        std::string digest;
        std::uint64_t actual = 0;
        std::string failure;
        if (!platform::pathExists(copy) && !platform::isSymbolicLink(copy)) {
            problems.add(ProblemKind::CopyMissing, copy,
                         fmt::format("the copy of {} is missing", firstEntry[key]));
            continue;
        }
        if (!hashFile(copy, digest, actual, failure, progress)) {
            problems.add(
                ProblemKind::CopyMissing, copy,
                fmt::format("the copy of {} cannot be read: {}", firstEntry[key], failure));
            continue;
        }
        if (digest != key.second || actual != size) {
            problems.add(ProblemKind::CopyDiffers, copy,
                         fmt::format("the copy of {} has MD5 {} and size {}, its entry MD5 {} "
                                     "and size {}",
                                     firstEntry[key], digest, actual, key.second, size));
            continue;
        }
        ++result.copiesChecked;
    }
    // Copies that no entry lists: a later run adds to the same folder.
    for (const char* folder : {"IMAGES", "VIDEO", "DOCUMENTS", "ARCHIVES"}) {
        std::vector<platform::DirEntry> listing;
        const std::string classFolder = joinPath(filesFolder, folder, kind);
        if (!platform::listFolder(classFolder, listing)) {
            continue;
        }
        for (const platform::DirEntry& entry : listing) {
            if (!copies.contains({folder, entry.name})) {
                ++result.copiesUnlisted;
                if (listAll) {
                    result.unlistedCopies.push_back(joinPath(classFolder, entry.name, kind));
                }
            }
        }
    }
    std::sort(result.unlistedCopies.begin(), result.unlistedCopies.end());
}

// The audit's recorder: each source file's digest, size and time against its report row.
class SourceAudit : public ExaminationRecorder {
  public:
    SourceAudit(const std::vector<ReportRow>& rows, ProblemList& problems, VerifyProgress* progress)
        : rows_(rows), problems_(problems), progress_(progress), seen_(rows.size(), false) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            rowsOfPath_[rows[i].path].push_back(i);
            if (!rows[i].keyword.empty()) {
                keywords_.insert(rows[i].keyword);
            }
        }
    }

    bool needsContent(const ExaminationJob&) const override { return false; }
    bool deflatesMembers() const override { return false; }

    void record(ExaminationJob& job, ContentFeed& feed) override {
        feed.finish(job);
        const auto it = rowsOfPath_.find(job.path);
        if (job.verdict != OpenVerdict::Opened) {
            if (it != rowsOfPath_.end()) {
                markSeen(it->second);
                problems_.add(job.verdict == OpenVerdict::OpenFailed ? ProblemKind::SourceUnreadable
                                                                     : ProblemKind::SourceMissing,
                              job.path,
                              job.verdict == OpenVerdict::OpenFailed
                                  ? std::string("it cannot be opened")
                                  : std::string("it is no longer a regular file"));
            }
            return;
        }
        ++files_;
        if (progress_) {
            progress_->files.fetch_add(1, std::memory_order_relaxed);
            progress_->bytes.fetch_add(job.status.size, std::memory_order_relaxed);
        }
        if (it == rowsOfPath_.end()) {
            if (isCandidate(job.path)) {
                problems_.add(ProblemKind::SourceNew, job.path,
                              fmt::format("not in the report (size {})", job.status.size));
            }
            return;
        }
        markSeen(it->second);
        if (job.readFailed) {
            problems_.add(ProblemKind::SourceUnreadable, job.path, "it cannot be read");
            return;
        }
        const ReportRow& row = rows_[it->second.front()];
        const std::string digest = md5Text(job.md5);
        std::string modified;
        try {
            modified = timeText(job.status.modified.seconds, job.status.modified.nanoseconds);
        } catch (const TavrinError&) {
            modified = "(out of range)";
        }
        std::vector<std::string> changes;
        if (digest != row.md5) {
            changes.push_back(fmt::format("MD5 {} (report {})", digest, row.md5));
        }
        if (job.status.size != row.size) {
            changes.push_back(fmt::format("size {} (report {})", job.status.size, row.size));
        }
        if (modified != row.modified) {
            changes.push_back(fmt::format("modified {} (report {})", modified, row.modified));
        }
        if (!changes.empty()) {
            std::string detail = "report line " + std::to_string(row.line) + ": ";
            for (std::size_t i = 0; i < changes.size(); ++i) {
                detail += (i ? ", " : "") + changes[i];
            }
            problems_.add(ProblemKind::SourceChanged, job.path, detail);
        }
    }

    void reportMissing() {
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            if (!seen_[i]) {
                const bool first = rowsOfPath_[rows_[i].path].front() == i;
                if (first) {
                    problems_.add(
                        ProblemKind::SourceMissing, rows_[i].path,
                        fmt::format("report line {}: no longer in the source", rows_[i].line));
                }
            }
        }
    }
    std::uint64_t files() const { return files_; }

  private:
    void markSeen(const std::vector<std::size_t>& indices) {
        for (const std::size_t i : indices) {
            seen_[i] = true;
        }
    }
    // With keyword filtering, the report lists only the files whose path held a keyword: a new
    // file counts when its path holds one of the keywords the report shows.
    bool isCandidate(const std::string& path) const {
        if (keywords_.empty()) {
            return true;
        }
        const std::string lower = toLowerUtf8(path);
        return std::any_of(keywords_.begin(), keywords_.end(), [&](const std::string& k) {
            return lower.find(k) != std::string::npos;
        });
    }

    const std::vector<ReportRow>& rows_;
    ProblemList& problems_;
    VerifyProgress* progress_;
    std::vector<bool> seen_;
    std::unordered_map<std::string, std::vector<std::size_t>> rowsOfPath_;
    std::set<std::string> keywords_;
    std::uint64_t files_ = 0;
};

}  // namespace

std::string problemKindText(ProblemKind kind) {
    switch (kind) {
        case ProblemKind::ReportRow:
            return "report row";
        case ProblemKind::Archive:
            return "archive damaged";
        case ProblemKind::MemberMissing:
            return "member missing";
        case ProblemKind::MemberDiffers:
            return "member differs";
        case ProblemKind::MemberDamaged:
            return "member damaged";
        case ProblemKind::Package:
            return "package malformed";
        case ProblemKind::EntryDiffers:
            return "entry differs";
        case ProblemKind::EntryWithoutRow:
            return "entry without row";
        case ProblemKind::CopyMissing:
            return "copy missing";
        case ProblemKind::CopyDiffers:
            return "copy differs";
        case ProblemKind::SourceChanged:
            return "source changed";
        case ProblemKind::SourceMissing:
            return "source missing";
        case ProblemKind::SourceUnreadable:
            return "source unreadable";
        case ProblemKind::SourceNew:
            return "source new";
    }
    return "problem";
}

std::string problemKindKey(ProblemKind kind) {
    std::string text = problemKindText(kind);
    std::replace(text.begin(), text.end(), ' ', '-');
    return text;
}

VerifyResult verifyCase(const VerifyRequest& request, VerifyProgress* progress) {
    const auto started = std::chrono::steady_clock::now();
    VerifyResult result;
    const PlatformKind kind = request.kind;
    const auto done = [&](int status) {
        result.status = status;
        result.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return result;
    };
    if (!isPlainFolderName(request.caseID, kind) || !isPlainFolderName(request.itemID, kind) ||
        request.caseID.empty()) {
        result.fatal =
            "The case and item numbers must be plain folder names, as collect "
            "requires.";
        return done(2);
    }
    const Workspace workspace = Workspace::at(request.workDirectory, kind);
    result.itemFolder =
        joinPath(joinPath(workspace.extractions, request.caseID, kind), request.itemID, kind);
    if (!platform::isFolder(result.itemFolder)) {
        result.fatal =
            fmt::format("The item folder {} does not exist. Check --case, --item and --workdir.",
                        result.itemFolder);
        return done(2);
    }
    const std::string jobName = request.caseID + "_" + request.itemID;
    result.report = joinPath(result.itemFolder, jobName + "_Report.csv", kind);

    // The report, whole, before anything is compared with it.
    std::vector<ReportRow> rows;
    ProblemList reportProblems;
    {
        platform::FileStream in;
        if (!in.open(result.report)) {
            result.fatal =
                fmt::format("The report {} cannot be read: {}.", result.report, in.failure());
            return done(2);
        }
        const ReportScan scan = readReport(in, [&](ReportRow&& row) { rows.push_back(row); });
        if (!scan.headerOk) {
            result.fatal =
                fmt::format("The report {} cannot be read: {}.", result.report, scan.headerProblem);
            return done(2);
        }
        if (in.bad()) {
            result.fatal =
                fmt::format("The report {} could not be read to its end.", result.report);
            return done(2);
        }
        result.tornReport = scan.tornLastLine;
        for (const std::string& p : scan.problems) {
            reportProblems.add(ProblemKind::ReportRow, result.report, p);
        }
    }
    result.rows = rows.size();
    // Member names follow the rules of the machine that collected.
    PlatformKind memberKind = isWindows(kind) ? kind : PlatformKind::Linux;
    if (!rows.empty() && looksWindows(rows.front().path)) {
        memberKind = PlatformKind::Windows;
    }

    if (request.source) {
        result.source = toPlatformForm(*request.source, kind);
        if (!platform::isFolder(result.source)) {
            result.fatal = fmt::format("The source folder {} does not exist or is not a folder.",
                                       result.source);
            return done(2);
        }
        const bool anyInside =
            rows.empty() || std::any_of(rows.begin(), rows.end(), [&](const ReportRow& r) {
                return r.path.starts_with(result.source);
            });
        if (!anyInside) {
            result.fatal = fmt::format(
                "None of the report's {} rows lies in {}. Give --source exactly as collect was "
                "given it; the first row is {}.",
                rows.size(), result.source, quotedPath(rows.front().path));
            return done(2);
        }
    }

    ProblemList tarProblems, zipProblems, packageProblems, sourceProblems;
    std::string tarFatal, zipFatal, packageFatal;
    std::vector<std::thread> parts;
    result.tar.file = joinPath(result.itemFolder, jobName + ".tar", kind);
    result.zip.file = joinPath(result.itemFolder, jobName + ".zip", kind);
    result.package = joinPath(result.itemFolder, request.itemID + ".json", kind);
    const auto present = [](const std::string& path) {
        return platform::pathExists(path) || platform::isSymbolicLink(path);
    };
    result.tar.present = present(result.tar.file);
    result.zip.present = present(result.zip.file);
    result.packagePresent = present(result.package);
    if (result.tar.present) {
        parts.emplace_back([&] {
            checkArchive(ContainerFormat::Tar, result.tar.file, rows, memberKind, request.listAll,
                         result.tar, tarProblems, tarFatal, progress);
        });
    }
    if (result.zip.present) {
        parts.emplace_back([&] {
            checkArchive(ContainerFormat::Zip, result.zip.file, rows, memberKind, request.listAll,
                         result.zip, zipProblems, zipFatal, progress);
        });
    }
    if (result.packagePresent) {
        parts.emplace_back([&] {
            checkPackage(result.package, result.itemFolder, request.itemID, rows, kind,
                         request.listAll, result, packageProblems, packageFatal, progress);
        });
    }
    std::exception_ptr auditFault;
    if (request.source) {
        SourceAudit audit(rows, sourceProblems, progress);
        RunParameters params;
        params.kind = kind;
        PipelineShape shape = PipelineShape::forThisMachine();
        if (request.computeThreads >= 0) {
            shape.computeThreads = static_cast<unsigned>(request.computeThreads);
        }
        platform::FileStatus itemStatus;
        FolderIdentity skip;
        if (platform::statPath(result.itemFolder, itemStatus)) {
            skip = {itemStatus.device, itemStatus.inode, true};
        }
        auditFault = runExaminations(
            params, [&](const auto& visit) { walkTree(result.source, kind, skip, visit); }, audit,
            shape);
        if (!auditFault) {
            audit.reportMissing();
            result.sourceChecked = true;
            result.sourceFiles = audit.files();
        }
    }
    for (std::thread& t : parts) {
        t.join();
    }
    if (auditFault) {
        std::rethrow_exception(auditFault);  // the archive and package checks have ended
    }
    for (const std::string* fatal : {&tarFatal, &zipFatal, &packageFatal}) {
        if (!fatal->empty()) {
            result.fatal = *fatal;
            return done(2);
        }
    }
    for (ProblemList* list :
         {&reportProblems, &tarProblems, &zipProblems, &packageProblems, &sourceProblems}) {
        for (VerifyProblem& p : list->items) {
            result.problems.push_back(std::move(p));
        }
    }
    return done(result.problems.empty() ? 0 : 1);
}

namespace {

std::map<ProblemKind, std::uint64_t> countByKind(const VerifyResult& r) {
    std::map<ProblemKind, std::uint64_t> counts;
    for (const VerifyProblem& p : r.problems) {
        ++counts[p.kind];
    }
    return counts;
}

std::string archiveLine(const char* label, const ArchiveSummary& a) {
    if (!a.present) {
        return fmt::format("{} archive: none", label);
    }
    return fmt::format(
        "{} archive: {} members read, {} rows found with their content, {} earlier members "
        "replaced by later ones, {} members of earlier runs ({})",
        label, a.members, a.checked, a.superseded, a.unlisted, a.file);
}

}  // namespace

std::vector<std::string> verifyReportLines(const VerifyResult& r, bool quiet) {
    std::vector<std::string> lines;
    if (r.status == 2) {
        lines.push_back("Verify could not check the case: " + r.fatal);
        return lines;
    }
    const auto counts = countByKind(r);
    std::string byKind;
    for (const auto& [kind, n] : counts) {
        byKind += fmt::format("{}{}: {}", byKind.empty() ? "" : ", ", problemKindText(kind), n);
    }
    lines.push_back(r.problems.empty()
                        ? std::string("Verified: everything checked agrees with the report")
                        : fmt::format("Verify found {} problem{} ({})", r.problems.size(),
                                      r.problems.size() == 1 ? "" : "s", byKind));
    if (!quiet) {
        lines.push_back(fmt::format("Report: {} rows{} ({})", r.rows,
                                    r.tornReport ? ", last line torn" : "", r.report));
        lines.push_back(archiveLine("TAR", r.tar));
        lines.push_back(archiveLine("ZIP", r.zip));
        if (r.packagePresent) {
            lines.push_back(fmt::format(
                "VICS package: {} entries, {} copies checked, {} copies no entry lists ({})",
                r.entries, r.copiesChecked, r.copiesUnlisted, r.package));
        } else {
            lines.push_back("VICS package: none");
        }
        if (r.sourceChecked) {
            lines.push_back(
                fmt::format("Source: {} files read again ({})", r.sourceFiles, r.source));
        }
    }
    std::size_t listed = 0;
    for (const VerifyProblem& p : r.problems) {
        if (++listed > kMaxListedProblems) {
            lines.push_back(
                fmt::format("... and {} more problems", r.problems.size() - kMaxListedProblems));
            break;
        }
        lines.push_back(
            fmt::format("{}: {}: {}", problemKindText(p.kind), quotedPath(p.file), p.detail));
    }
    for (const ArchiveSummary* a : {&r.tar, &r.zip}) {
        for (const std::string& name : a->unlistedNames) {
            lines.push_back(fmt::format("earlier member: {} in {}", quotedPath(name), a->file));
        }
    }
    for (const std::string& copy : r.unlistedCopies) {
        lines.push_back("unlisted copy: " + quotedPath(copy));
    }
    return lines;
}

std::string verifyReportJson(const VerifyResult& r) {
    std::string out = "{";
    const auto key = [&](std::string_view k) {
        if (out.size() > 1) {
            out += ", ";
        }
        appendJsonString(out, k);
        out += ": ";
    };
    const auto text = [&](std::string_view k, std::string_view v) {
        key(k);
        appendJsonString(out, v, InvalidByteForm::Replacement);
    };
    const auto number = [&](std::string_view k, std::uint64_t v) {
        key(k);
        out += std::to_string(v);
    };
    const auto flag = [&](std::string_view k, bool v) {
        key(k);
        out += v ? "true" : "false";
    };
    const auto list = [&](std::string_view k, const std::vector<std::string>& items) {
        key(k);
        out += "[";
        for (std::size_t i = 0; i < items.size(); ++i) {
            out += i ? ", " : "";
            appendJsonString(out, items[i], InvalidByteForm::Replacement);
        }
        out += "]";
    };
    number("status", static_cast<std::uint64_t>(r.status));
    if (r.status == 2) {
        text("error", r.fatal);
        return out + "}";
    }
    text("item_folder", r.itemFolder);
    text("report", r.report);
    number("rows", r.rows);
    flag("report_torn", r.tornReport);
    for (const auto& [name, a] :
         {std::pair<const char*, const ArchiveSummary*>{"tar", &r.tar}, {"zip", &r.zip}}) {
        key(name);
        if (!a->present) {
            out += "null";
            continue;
        }
        const std::size_t mark = out.size();
        std::string saved = out.substr(0, mark);
        out = "{";
        text("file", a->file);
        number("members", a->members);
        number("rows_checked", a->checked);
        number("superseded", a->superseded);
        number("earlier_members", a->unlisted);
        list("earlier_member_names", a->unlistedNames);
        out = saved + out + "}";
    }
    key("package");
    if (!r.packagePresent) {
        out += "null";
    } else {
        std::string saved = out;
        out = "{";
        text("file", r.package);
        number("entries", r.entries);
        number("copies_checked", r.copiesChecked);
        number("unlisted_copies", r.copiesUnlisted);
        list("unlisted_copy_paths", r.unlistedCopies);
        out = saved + out + "}";
    }
    key("source");
    if (!r.sourceChecked) {
        out += "null";
    } else {
        std::string saved = out;
        out = "{";
        text("folder", r.source);
        number("files", r.sourceFiles);
        out = saved + out + "}";
    }
    key("problem_counts");
    {
        std::string saved = out;
        out = "{";
        for (const auto& [kind, n] : countByKind(r)) {
            number(problemKindKey(kind), n);
        }
        out = saved + out + "}";
    }
    key("problems");
    out += "[";
    for (std::size_t i = 0; i < r.problems.size(); ++i) {
        const VerifyProblem& p = r.problems[i];
        out += i ? ", " : "";
        std::string saved = out;
        out = "{";
        text("kind", problemKindKey(p.kind));
        text("file", p.file);
        text("detail", p.detail);
        out = saved + out + "}";
    }
    out += "]";
    key("seconds");
    out += fmt::format("{:.3f}", r.seconds);
    return out + "}";
}

}  // namespace tavrin
