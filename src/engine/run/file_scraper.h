#pragma once
// The recorder of a collection run: for each examined file in walk order, the console lines, the
// log entries and the tallies, and the file's content and record handed to the run's outputs
// (archive member, report row, package copy and entry). The same bytes feed the digest, the
// member and the copy.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "engine/base/file_record.h"
#include "engine/location/start_sector.h"
#include "engine/run/examination_job.h"
#include "engine/run/examination_recorder.h"
#include "engine/run/hash_set_matching.h"
#include "engine/run/not_collected_list.h"
#include "engine/run/run_outputs.h"
#include "engine/run/run_parameters.h"
#include "engine/run/run_services.h"

namespace tavrin {

// Why the evidence failed a file (open, read or digest), and what the system or the file said;
// no kind when it did not.
struct FileFailure {
    std::optional<GapKind> kind;
    std::string detail;
};

class FileScraper : public ExaminationRecorder {
  public:
    FileScraper(const RunParameters& params, RunCounters& counters, RunServices services,
                RunOutputs& outputs);
    ~FileScraper();

    void setSectorResolver(StartSectorResolver* resolver) { sectors_ = resolver; }
    // The digests the pipeline computes beyond MD5, which the hash sets are matched on.
    void setComputedDigests(ExtraDigests digests) { computedDigests_ = digests; }

    bool planFile(ExaminationJob& job) const override;
    bool deflatesMembers() const override { return outputs_.deflatesMembers(); }

    // The recorder's part for one job: the keyword gate's lines, the examination, the tallies.
    void record(ExaminationJob& job, ContentFeed& feed) override;

  private:
    void recordJob(ExaminationJob& job, ContentFeed& feed);
    void examine(ExaminationJob& job, ContentFeed& feed);
    bool reportUnopened(const ExaminationJob& job);
    void failFile(const ExaminationJob& job, const FileFailure& failure);
    void announce(const std::string& path);
    void listLeftOut(const std::string& path, const std::string& reason);
    void listPastBound(const ExaminationJob& job);
    void listChange(const ExaminationJob& job);
    void listThroughVolume(const ExaminationJob& job);
    void matchHashSets(ExaminationJob& job, FileRecord& record);
    // Says, once for each, why files in use cannot be read through their volume.
    void sayVolumeCause(const std::string& cause);
    FileRecord describe(const ExaminationJob& job) const;
    std::int64_t startSector(const std::string& path);
    // Lists a file whose start sector was not found; the file itself is collected. The reason is
    // printed here unless it was said once for the whole run or volume.
    void sectorNotFound(const std::string& path, const std::string& reason, bool saidOnce);
    FileFailure readOutcome(ExaminationJob& job, ContentFeed& feed);
    void writeContent(ExaminationJob& job, ContentFeed& feed);
    void faultPoint(std::string_view step, const std::string& path) const;
    void drain(ExaminationJob& job, ContentFeed& feed) noexcept;
    void reportProgress();

    const RunParameters& params_;
    RunCounters& counters_;
    RunServices services_;
    RunOutputs& outputs_;
    StartSectorResolver* sectors_ = nullptr;
    std::set<std::string> volumeCausesSaid_;
    // The entry last left out for its kind: one examined under several keywords is listed once.
    std::string lastLeftOut_;
    ExtraDigests computedDigests_;  // the digests the pipeline computes beyond MD5
};

}  // namespace tavrin
