#include "engine/verify/source_audit.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <set>
#include <tuple>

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

// What meets in the sort under a path: its report rows in report order, then the files the
// audit read under it in the order they were read.
enum Tag : unsigned { kRow = 0, kFile = 1 };

// What the audit learnt of one source file.
enum class FileOutcome : unsigned { OpenFailed, NotRegular, ReadFailed, Read };

// The audit's recorder: each source file's digest, size and time go to the sort, to be held
// against the report rows of its path once every file has been read.
class SourceAudit : public ExaminationRecorder {
  public:
    SourceAudit(const SourceAuditInput& input, ProblemList& problems)
        : in_(input), problems_(problems), progress_(input.progress), byPath_(input.scratch) {
        if (input.keywords) {
            keywords_ = *input.keywords;
        }
    }

    bool planFile(ExaminationJob&) const override { return false; }
    bool deflatesMembers() const override { return false; }

    void record(ExaminationJob& job, ContentFeed& feed) override {
        feed.finish(job);
        if (job.verdict != OpenVerdict::Opened) {
            add(job, job.verdict == OpenVerdict::OpenFailed ? FileOutcome::OpenFailed
                                                            : FileOutcome::NotRegular);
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
        add(job, job.readFailed ? FileOutcome::ReadFailed : FileOutcome::Read);
    }

    // Every file read against the rows of its path, once the walk has ended.
    void compare() {
        RowSpool::Reader rows(*in_.rows);
        ReportRow row;
        for (std::uint64_t index = 0; rows.next(row); ++index) {
            RecordWriter(record_)
                .text(row.path)
                .u8(kRow)
                .u64(index)
                .u64(row.line)
                .text(row.md5)
                .text(row.sha1)
                .text(row.sha256)
                .u64(row.size)
                .text(row.modified);
            byPath_.add(record_);
        }
        std::string path;
        std::optional<RowOfPath> first;  // the first row of the path
        bool seen = false;
        const auto endOfPath = [&] {
            if (first && !seen) {
                missing_.add(first->index, ProblemKind::SourceMissing, path,
                             fmt::format("report line {}: no longer in the source", first->line));
            }
            first.reset();
            seen = false;
        };
        byPath_.forEachByKey(
            [&](std::string_view key, unsigned tag, std::uint64_t index, RecordReader& in) {
                path = key;
                if (tag == kRow) {
                    if (!first) {
                        first = RowOfPath{index,
                                          in.u64(),
                                          std::string(in.text()),
                                          std::string(in.text()),
                                          std::string(in.text()),
                                          in.u64(),
                                          std::string(in.text())};
                    }
                    return;
                }
                seen = seen || first.has_value();
                compareFile(index, path, in, first ? &*first : nullptr);
            },
            [&](const std::string&) { endOfPath(); });
        problems_.append(read_.take());
        problems_.append(missing_.take());
    }

    std::uint64_t files() const { return files_; }

  private:
    struct RowOfPath {
        std::uint64_t index = 0;
        std::uint64_t line = 0;
        std::string md5;
        std::string sha1;
        std::string sha256;
        std::uint64_t size = 0;
        std::string modified;
    };

    void add(const ExaminationJob& job, FileOutcome outcome) {
        std::string modified;
        if (outcome == FileOutcome::Read) {
            try {
                modified = timeText(job.status.modified.seconds, job.status.modified.nanoseconds);
            } catch (const TavrinError&) {
                modified = "(out of range)";
            }
        }
        RecordWriter(record_)
            .text(job.path)
            .u8(kFile)
            .u64(fileCount_++)
            .u8(static_cast<unsigned>(outcome))
            .u8(isCandidate(job.path) ? 1 : 0)
            .text(reasonOf(job))
            .u64(job.bytesRead)
            .text(outcome == FileOutcome::Read ? md5Text(job.md5) : std::string())
            .text(outcome == FileOutcome::Read && in_.digests.sha1
                      ? digestText(job.sha1, sizeof job.sha1)
                      : std::string())
            .text(outcome == FileOutcome::Read && in_.digests.sha256
                      ? digestText(job.sha256, sizeof job.sha256)
                      : std::string())
            .text(modified);
        byPath_.add(record_);
    }

    void compareFile(std::uint64_t index, const std::string& path, RecordReader& in,
                     const RowOfPath* row) {
        const auto outcome = static_cast<FileOutcome>(in.u8());
        const bool candidate = in.u8() != 0;
        const std::string reason(in.text());
        const std::uint64_t bytesRead = in.u64();
        if (outcome == FileOutcome::OpenFailed || outcome == FileOutcome::NotRegular) {
            if (row) {
                read_.add(index,
                          outcome == FileOutcome::OpenFailed ? ProblemKind::SourceUnreadable
                                                             : ProblemKind::SourceMissing,
                          path,
                          outcome == FileOutcome::OpenFailed
                              ? "it cannot be opened" + reason
                              : std::string("it is no longer a regular file"));
            } else if (outcome == FileOutcome::OpenFailed && candidate) {
                // Not read, so the audit cannot say the source agrees with the report.
                read_.add(index, ProblemKind::SourceUnreadable, path,
                          "it cannot be opened" + reason + ", and the report does not list it");
            }
            return;
        }
        if (!row) {
            if (candidate) {
                read_.add(index, ProblemKind::SourceNew, path,
                          fmt::format("not in the report (size {})", bytesRead));
            }
            return;
        }
        if (outcome == FileOutcome::ReadFailed) {
            read_.add(index, ProblemKind::SourceUnreadable, path, "it cannot be read" + reason);
            return;
        }
        const std::string digest(in.text());
        const std::string sha1(in.text());
        const std::string sha256(in.text());
        const std::string modified(in.text());
        std::vector<std::string> changes;
        // The first digest the row holds that differs (MD5 is always there).
        for (const auto& [name, now, reported] :
             {std::tuple{"MD5", &digest, &row->md5}, std::tuple{"SHA1", &sha1, &row->sha1},
              std::tuple{"SHA256", &sha256, &row->sha256}}) {
            if (!reported->empty() && *now != *reported) {
                changes.push_back(fmt::format("{} {} (report {})", name, *now, *reported));
                break;
            }
        }
        if (bytesRead != row->size) {
            changes.push_back(fmt::format("size {} (report {})", bytesRead, row->size));
        }
        if (modified != row->modified) {
            changes.push_back(fmt::format("modified {} (report {})", modified, row->modified));
        }
        if (!changes.empty()) {
            std::string detail = "report line " + std::to_string(row->line) + ": ";
            for (std::size_t i = 0; i < changes.size(); ++i) {
                detail += (i ? ", " : "") + changes[i];
            }
            read_.add(index, ProblemKind::SourceChanged, path, detail);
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

    const SourceAuditInput& in_;
    ProblemList& problems_;
    VerifyProgress* progress_;
    ScratchSort byPath_;
    std::string record_;
    std::set<std::string> keywords_;
    OrderedProblems read_;     // by file read
    OrderedProblems missing_;  // by report row
    std::uint64_t fileCount_ = 0;
    std::uint64_t files_ = 0;
};

}  // namespace

SourceOutcome auditSource(const SourceAuditInput& input) {
    SourceOutcome out;
    SourceAudit audit(input, out.problems);
    RunParameters params;
    params.kind = input.kind;
    PipelineShape shape = PipelineShape::forThisMachine();
    shape.extraDigests = input.digests;  // every digest a row holds is checked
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
    audit.compare();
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
