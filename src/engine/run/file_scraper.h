#pragma once
// The examination of one file for a run, in three stages: the reader opens it once, takes its
// status from the open file and reads its content once; the compute stage digests those bytes
// (and deflates them for a ZIP member); the recorder writes everything anyone can observe: the
// console lines, the log entries, the archive member, the report row, the package entry and
// copy, and the tallies. The same bytes feed the digest, the member and the copy.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/archive/archive_sink.h"
#include "engine/base/tavrin_error.h"
#include "engine/location/start_sector.h"
#include "engine/platform/md5_digest.h"
#include "engine/run/collection_run.h"
#include "engine/run/csv_report.h"
#include "engine/run/examination_job.h"
#include "engine/run/examination_recorder.h"
#include "engine/vics/vics_package.h"

namespace tavrin {

// The reader's part: opens the job's file (classifying what is not a regular file without
// logging anything: the recorder logs in walk order). True when the file is open.
bool openExamination(ExaminationJob& job, platform::EvidenceFile& file);

// The compute stage's part, one per compute thread: reused for job after job.
class ContentDigester {
  public:
    // `progress`, when given, counts every byte digested. A ZIP member larger than pieceSize is
    // deflated in pieces of that many bytes (see ZipDeflater); blocks must then end at piece
    // boundaries (pieceRead).
    explicit ContentDigester(bool deflate, RunProgress* progress = nullptr,
                             std::uint64_t pieceSize = kPieceSize)
        : deflate_(deflate), progress_(progress), pieceSize_(pieceSize) {}
    // Starts a file of `size` bytes. With piecesElsewhere its pieces are deflated by piece
    // threads, and finish leaves job.deflated to the caller.
    void begin(std::uint64_t size = 0, bool piecesElsewhere = false);
    void add(Block& block);
    void finish(ExaminationJob& job);
    void abandon();

    // Whether a file of `size` bytes is deflated in more than one piece.
    bool inPieces(std::uint64_t size) const { return deflate_ && size > pieceSize_; }
    // How many bytes to read next at `offset` of a file with `remaining` bytes still to read:
    // at most blockSize, and never past a piece boundary, so that every block lies within one
    // piece whatever the block size.
    static std::size_t pieceRead(std::uint64_t offset, std::uint64_t remaining,
                                 std::size_t blockSize, std::uint64_t pieceSize);

  private:
    bool deflate_;
    RunProgress* progress_;
    std::uint64_t pieceSize_;
    std::uint64_t size_ = 0;
    std::uint64_t offset_ = 0;
    bool piecesElsewhere_ = false;
    Md5Digest md5_;
    std::unique_ptr<ZipDeflater> deflater_ = deflate_ ? std::make_unique<ZipDeflater>() : nullptr;
};

// Why the evidence failed a file: "Open Failed", "Read Failed", "Digest Failed", and what the
// system or the file said; an empty kind when it did not.
struct FileFailure {
    std::string kind;
    std::string detail;
};

class FileScraper : public ExaminationRecorder {
  public:
    FileScraper(const RunParameters& params, RunCounters& counters, RunServices services,
                CsvReportWriter& report);
    ~FileScraper();

    void setArchive(ArchiveSink* archive) { archive_ = archive; }
    void setPackage(VicsPackage* package) { package_ = package; }
    void setSectorResolver(StartSectorResolver* resolver) { sectors_ = resolver; }

    // Whether the recorder needs the content of this job (for the archive or a package copy).
    bool needsContent(const ExaminationJob& job) const override;
    bool deflatesMembers() const override { return archive_ && archive_->deflatesElsewhere(); }

    // The recorder's part for one job: the keyword gate's lines, the examination, the tallies.
    void record(ExaminationJob& job, ContentFeed& feed) override;

  private:
    void recordJob(ExaminationJob& job, ContentFeed& feed);
    void examine(ExaminationJob& job, ContentFeed& feed);
    bool reportUnopened(const ExaminationJob& job);
    void countFailure(const std::string& path);
    void failFile(const ExaminationJob& job, const FileFailure& failure);
    void announce(const std::string& path);
    void listPastBound(const std::string& path);
    void listChange(const ExaminationJob& job);
    FileRecord describe(const ExaminationJob& job) const;
    std::int64_t startSector(const std::string& path);
    // Lists a file whose start sector was not found; the file itself is collected. The reason is
    // printed here unless it was said once for the whole run or volume.
    void sectorNotFound(const std::string& path, const std::string& reason, bool saidOnce);
    FileFailure readOutcome(ExaminationJob& job, ContentFeed& feed);
    void writeContent(ExaminationJob& job, ContentFeed& feed, std::uint64_t& bytes);
    void commit(ExaminationJob& job, const FileRecord& record);
    std::string takeBack(bool memberFinished, const std::optional<std::string>& newCopy);
    void durablePoint();
    OutputError asOutputFailure(const std::exception& e, const std::string& path,
                                std::string_view state) const;
    void faultPoint(std::string_view step, const std::string& path) const;
    void drain(ExaminationJob& job, ContentFeed& feed) noexcept;
    void reportProgress();
    void abandonMember() noexcept;

    const RunParameters& params_;
    RunCounters& counters_;
    RunServices services_;
    CsvReportWriter& report_;
    ArchiveSink* archive_ = nullptr;
    VicsPackage* package_ = nullptr;
    StartSectorResolver* sectors_ = nullptr;
    std::unique_ptr<PackageCopy> copy_;  // the package copy of the file being recorded
    bool memberOpen_ = false;
    double lastDurable_ = 0;  // the clock at the last durable point
};

}  // namespace tavrin
