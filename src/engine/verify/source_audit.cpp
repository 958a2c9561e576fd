#include "engine/verify/source_audit.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <set>
#include <tuple>
#include <unordered_map>

#include "engine/base/tavrin_error.h"
#include "engine/base/text_render.h"
#include "engine/base/unicode_text.h"
#include "engine/location/volume_file_reader.h"
#include "engine/log/run_log.h"
#include "engine/platform/file_access.h"
#include "engine/run/collection_pipeline.h"
#include "engine/run/examination_recorder.h"
#include "engine/run/run_parameters.h"
#include "engine/run/tree_walk.h"
#include "engine/run/walk_boundary.h"

namespace tavrin {

namespace {

std::string reasonOf(const ExaminationJob& job) {
    return job.failure.empty() ? std::string() : " (" + job.failure + ")";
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

    bool planFile(ExaminationJob&) const override { return false; }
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
                                  ? "it cannot be opened" + reasonOf(job)
                                  : std::string("it is no longer a regular file"));
            } else if (job.verdict == OpenVerdict::OpenFailed && isCandidate(job.path)) {
                // Not read, so the audit cannot say the source agrees with the report.
                problems_.add(
                    ProblemKind::SourceUnreadable, job.path,
                    "it cannot be opened" + reasonOf(job) + ", and the report does not list it");
            }
            return;
        }
        if (job.readsAgain) {
            return;  // a lock broke its read off: it is read again through its volume
        }
        ++files_;
        if (progress_) {
            progress_->files.fetch_add(1, std::memory_order_relaxed);
            progress_->bytes.fetch_add(job.bytesRead, std::memory_order_relaxed);
        }
        if (it == rowsOfPath_.end()) {
            if (isCandidate(job.path)) {
                problems_.add(ProblemKind::SourceNew, job.path,
                              fmt::format("not in the report (size {})", job.bytesRead));
            }
            return;
        }
        markSeen(it->second);
        if (job.readFailed) {
            problems_.add(ProblemKind::SourceUnreadable, job.path,
                          "it cannot be read" + reasonOf(job));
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
        // The first digest the row holds that differs (MD5 is always there).
        const std::string sha1 = digestText(job.sha1, sizeof job.sha1);
        const std::string sha256 = digestText(job.sha256, sizeof job.sha256);
        for (const auto& [name, now, reported] :
             {std::tuple{"MD5", &digest, &row.md5}, std::tuple{"SHA1", &sha1, &row.sha1},
              std::tuple{"SHA256", &sha256, &row.sha256}}) {
            if (!reported->empty() && *now != *reported) {
                changes.push_back(fmt::format("{} {} (report {})", name, *now, *reported));
                break;
            }
        }
        if (job.bytesRead != row.size) {
            changes.push_back(fmt::format("size {} (report {})", job.bytesRead, row.size));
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

SourceOutcome auditSource(const SourceAuditInput& input) {
    SourceOutcome out;
    SourceAudit audit(*input.rows, out.problems, input.progress);
    RunParameters params;
    params.kind = input.kind;
    PipelineShape shape = PipelineShape::forThisMachine();
    shape.extraDigests = digestsHeldBy(*input.rows);  // every digest a row holds is checked
    if (input.computeThreads >= 0) {
        shape.computeThreads = static_cast<unsigned>(input.computeThreads);
    }
    // The source is walked as the run walked it: pseudo filesystems below it not entered, their
    // files read to their end, the program's own folders left out.
    WalkBoundary boundary(platform::mountedFilesystems(), false);
    if (!input.tavData.empty()) {
        boundary.leaveOut(input.tavData, "the program's own TavData folder");
    }
    boundary.leaveOut(input.itemFolder, "the case folder");
    for (const std::string& folder : input.notEntered) {
        boundary.leaveOut(folder, "not entered by the run");
    }
    shape.readsToEnd = [&](const platform::FileStatus& status) {
        return boundary.onPseudoFilesystem(status);
    };
    // Files another program holds are read as the run read them: through their volume.
    RunLog unlogged;
    std::unique_ptr<VolumeFileReader> volumeReader;
    if (isWindows(input.kind) && !input.heldFiles) {
        volumeReader = std::make_unique<VolumeFileReader>(
            StartSectorSettings{input.kind, {}, input.source, std::nullopt, {}, {}}, unlogged);
    }
    shape.heldFiles = input.heldFiles ? input.heldFiles : volumeReader.get();
    std::vector<std::pair<std::string, std::string>> unlisted;
    const std::exception_ptr fault = runExaminations(
        params,
        [&](const auto& visit) {
            walkTree(input.source, input.kind, boundary.gate({}), visit, {},
                     [&](const std::string& folder, const std::string& reason) {
                         unlisted.push_back({folder, reason});
                     });
        },
        audit, shape);
    if (fault) {
        std::rethrow_exception(fault);
    }
    audit.reportMissing();
    // The walk's thread has ended: the folders it could not list are problems too.
    for (const auto& [folder, reason] : unlisted) {
        out.problems.add(ProblemKind::SourceUnreadable, folder,
                         "the folder cannot be listed (" + reason + "): its files are not checked");
    }
    out.summary.checked = true;
    out.summary.folder = input.source;
    out.summary.files = audit.files();
    return out;
}

}  // namespace tavrin
