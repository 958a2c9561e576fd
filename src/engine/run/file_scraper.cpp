#include "engine/run/file_scraper.h"

#include <fmt/format.h>

#include <algorithm>

#include "engine/base/output.h"
#include "engine/base/tavrin_error.h"
#include "engine/base/text_render.h"
#include "engine/log/run_log.h"
#include "engine/platform/output_file.h"

namespace tavrin {

namespace {

constexpr double kBannerSeconds = 2.0;
constexpr double kProgressSeconds = 3.0;
constexpr double kDurableSeconds = 1.0;

OpenVerdict verdictOfLink(const std::string& path) {
    return platform::pathExists(path) ? OpenVerdict::Link : OpenVerdict::Missing;
}

}  // namespace

// A folder listing that says "regular file" needs no status call before the open; the open
// itself never follows a final link and never blocks on a FIFO. Devices, pipes and sockets are
// never opened at all.
bool openExamination(ExaminationJob& job, platform::EvidenceFile& file) {
    using platform::EntryKind;
    const std::string& path = job.path;
    if (job.hint == EntryKind::Link || job.hint == EntryKind::LinkToFolder) {
        job.verdict = verdictOfLink(path);
        return false;
    }
    if (job.hint == EntryKind::Other) {
        job.verdict = platform::pathExists(path) ? OpenVerdict::NotRegular : OpenVerdict::Missing;
        return false;
    }
    if (job.hint != EntryKind::File && platform::pathExists(path) &&
        !platform::isSymbolicLink(path) && !platform::isRegularFile(path)) {
        job.verdict = OpenVerdict::NotRegular;
        return false;
    }
    switch (file.open(path)) {
        case platform::OpenResult::Opened:
            job.verdict = OpenVerdict::Opened;
            job.status = file.status();
            return true;
        case platform::OpenResult::Missing:
            job.verdict = OpenVerdict::Missing;
            return false;
        case platform::OpenResult::IsLink:
            job.verdict = OpenVerdict::Link;
            return false;
        case platform::OpenResult::NotRegular:
            job.verdict = OpenVerdict::NotRegular;
            return false;
        case platform::OpenResult::Failed:
            break;
    }
    job.verdict = OpenVerdict::OpenFailed;
    return false;
}

void ContentDigester::begin(std::uint64_t size, bool piecesElsewhere) {
    md5_.reset();
    size_ = size;
    offset_ = 0;
    piecesElsewhere_ = piecesElsewhere;
    if (deflater_) {
        deflater_->reset();
    }
}

void ContentDigester::add(Block& block) {
    md5_.update(block.data.data(), block.size);
    if (progress_) {
        progress_->bytesDone += block.size;
    }
    offset_ += block.size;
    if (deflater_ && !piecesElsewhere_) {
        block.packed.clear();
        deflater_->compress(block.data.data(), block.size, block.packed);
        // The same pieces a piece thread would make: a full flush at every piece boundary
        // before the end.
        if (inPieces(size_) && offset_ % pieceSize_ == 0 && offset_ < size_) {
            deflater_->endPiece(block.packed);
        }
    }
}

void ContentDigester::finish(ExaminationJob& job) {
    md5_.finish(job.md5);
    if (deflater_ && !piecesElsewhere_) {
        job.deflateTail.clear();
        job.deflated = deflater_->finish(job.deflateTail);
    }
}

std::size_t ContentDigester::pieceRead(std::uint64_t offset, std::uint64_t remaining,
                                       std::size_t blockSize, std::uint64_t pieceSize) {
    const std::uint64_t toBoundary = pieceSize - offset % pieceSize;
    return static_cast<std::size_t>(std::min<std::uint64_t>({remaining, blockSize, toBoundary}));
}

void ContentDigester::abandon() {
    if (deflater_) {
        deflater_->reset();
    }
}

FileScraper::FileScraper(const RunParameters& params, RunCounters& counters, RunServices services,
                         CsvReportWriter& report)
    : params_(params),
      counters_(counters),
      services_(services),
      report_(report),
      lastDurable_(steadySeconds()) {}

FileScraper::~FileScraper() = default;

bool FileScraper::needsContent(const ExaminationJob& job) const {
    return archive_ || (package_ && package_->accepts(job.name));
}

void FileScraper::countFailure(const std::string& path) {
    ++counters_.filesFailed;
    counters_.failedFiles.push_back(path);
}

// Logs why a file was not examined; false when it was opened.
bool FileScraper::reportUnopened(const ExaminationJob& job) {
    RunLog& log = services_.log;
    switch (job.verdict) {
        case OpenVerdict::Opened:
            return false;
        case OpenVerdict::Missing:
            log.warning(bracketWarning(job.path, "Path does NOT exist"));
            break;
        case OpenVerdict::Link:
            log.warning(bracketWarning(job.path, "Skipped Link NOT a File"));
            break;
        case OpenVerdict::NotRegular:
            log.warning(bracketWarning(job.path, "Skipped NOT a File"));
            break;
        case OpenVerdict::OpenFailed:
            // No silent misses: a file that cannot be opened is also counted and listed.
            log.warning("Open Failed: " + job.path);
            countFailure(job.path);
            break;
    }
    return true;
}

void FileScraper::listPastBound(const std::string& path) {
    const std::uint64_t bound = params_.pseudoReadLimit;
    const std::string reason = fmt::format(
        "longer than the read bound of {} for a file of a pseudo filesystem: not collected "
        "(raise the bound to collect it)",
        bound % (1 << 20) == 0 ? fmt::format("{} MiB", bound >> 20)
                               : fmt::format("{} bytes", bound));
    const std::string line = fmt::format("Not collected: {} -- {}", path, reason);
    services_.out.print(line);
    services_.log.warning(line);
    counters_.notCollected.push_back({path, reason});
}

// A file that changed while read is recorded with the bytes read; the examiner is told apart
// from the read failures.
void FileScraper::listChange(const ExaminationJob& job) {
    const std::string detail =
        !job.readToEnd && job.bytesRead < job.statedSize
            ? fmt::format("it ended after {} of its {} bytes", job.bytesRead, job.statedSize)
        : job.sizeAfter != job.statedSize
            ? fmt::format("its size went from {} to {} bytes while it was read", job.statedSize,
                          job.sizeAfter)
            : std::string("its modified time changed while it was read");
    const std::string line = bracketWarning(
        job.path, fmt::format("changed while collected: {}; recorded as read, {} bytes", detail,
                              job.bytesRead));
    services_.out.print(line);
    services_.log.warning(line);
    counters_.changedFiles.push_back(job.path);
}

void FileScraper::announce(const std::string& path) {
    const double now = services_.clock();
    if (now - counters_.lastBannerTime > kBannerSeconds) {
        counters_.lastBannerTime = now;
        const std::string rule(32, '=');
        services_.out.print(rule);
        services_.out.print("Processing File: " + path);
        services_.out.print(rule);
    }
}

FileRecord FileScraper::describe(const ExaminationJob& job) const {
    const platform::FileStatus& s = job.status;
    FileRecord record;
    record.path = job.path;
    record.name = job.name;
    record.size = s.size;
    record.modified = timeText(s.modified.seconds, s.modified.nanoseconds);
    record.accessed = timeText(s.accessed.seconds, s.accessed.nanoseconds);
    record.created = timeText(s.created.seconds, s.created.nanoseconds);
    record.keyword = job.keyword;
    record.mode = s.mode;
    return record;
}

void FileScraper::reportProgress() {
    ++counters_.progress;
    const double now = services_.clock();
    if (now - counters_.lastProgressTime > kProgressSeconds) {
        counters_.lastProgressTime = now;
        const std::int64_t percent =
            counters_.count > 0 ? 100 * counters_.progress / counters_.count : 0;
        services_.out.print(
            fmt::format("{} of {} files sifted.", counters_.filesRead, counters_.count));
        services_.out.setStatus(fmt::format("Collecting Files: {} {}%", params_.sourceId, percent));
    }
}

void FileScraper::faultPoint(std::string_view step, const std::string& path) const {
    if (services_.faultHook) {
        services_.faultHook(step, path);
    }
}

// Writes the content into the archive member and the package copy; counts the bytes.
void FileScraper::writeContent(ExaminationJob& job, ContentFeed& feed, std::uint64_t& bytes) {
    while (Block* block = feed.next(job)) {
        try {
            faultPoint("read", job.path);
            bytes += block->size;
            if (memberOpen_) {
                archive_->write({block->data.data(), block->size}, block->packed);
            }
            if (copy_) {
                copy_->write(block->data.data(), block->size);
            }
        } catch (...) {
            feed.release(job, block);
            throw;
        }
        feed.release(job, block);
    }
}

// Takes the rest of a job's content after a failure, so its blocks go back to the pool.
void FileScraper::drain(ExaminationJob& job, ContentFeed& feed) noexcept {
    try {
        while (Block* block = feed.next(job)) {
            feed.release(job, block);
        }
        feed.finish(job);
    } catch (...) {
        // The job is failed already; what remains is only memory.
    }
}

void FileScraper::abandonMember() noexcept {
    if (memberOpen_) {
        archive_->abort();
        memberOpen_ = false;
    }
    copy_.reset();  // removes the copy's temporary file
}

// The file's start sector; 0 when none is found, and the file is then listed apart with the
// reason. A start sector that cannot be found leaves the file collected.
std::int64_t FileScraper::startSector(const std::string& path) {
    if (!sectors_) {
        return 0;
    }
    try {
        faultPoint("sector", path);
        const StartSectorResult sector = sectors_->getStartSector(path);
        if (sector.found()) {
            return static_cast<std::int64_t>(sector.sector);
        }
        sectorNotFound(path, sector.notFound, sector.saidOnce);
    } catch (const std::exception& e) {
        sectorNotFound(path, e.what(), false);
    }
    return 0;
}

void FileScraper::sectorNotFound(const std::string& path, const std::string& reason,
                                 bool saidOnce) {
    if (!saidOnce) {
        const std::string line = fmt::format("Start sector not found: {} ({})", path, reason);
        services_.out.print(line);
        services_.log.warning(line);
    }
    counters_.sectorsNotFound.push_back({path, reason});
}

// The evidence's part of the file's outcome: its content read to the end into the (still
// open) member and copy, and its digest. The evidence failure, empty when the content is
// whole; a dropped job comes back without a failure and with job.dropped set.
FileFailure FileScraper::readOutcome(ExaminationJob& job, ContentFeed& feed) {
    std::uint64_t bytes = 0;
    try {
        if (archive_) {
            archive_->begin(job.path, job.status);
            memberOpen_ = true;
        }
        if (package_) {
            copy_ = package_->beginCopy(job.name);
        }
        writeContent(job, feed, bytes);
    } catch (const OutputError&) {
        throw;
    } catch (const std::exception& e) {
        return {"Read Failed", e.what()};
    }
    if (job.dropped || job.readFailed) {
        return job.dropped ? FileFailure{} : FileFailure{"Read Failed", {}};
    }
    feed.finish(job);
    if (job.dropped) {
        return {};
    }
    try {
        faultPoint("digest", job.path);
    } catch (const std::exception& e) {
        return {"Digest Failed", e.what()};
    }
    return {};
}

// Commits a whole outcome to every output, in the order that lets a failure take the file back
// out: the package copy, the archive member, the report row, the package entry. Only the run's
// own output can fail here; the run then stops.
void FileScraper::commit(ExaminationJob& job, const FileRecord& record) {
    std::optional<std::string> newCopy;
    bool memberFinished = false;
    try {
        if (package_) {
            faultPoint("copy", record.path);
            const std::optional<std::string> destination = package_->copyDestination(record);
            const bool existed = destination && platform::pathExists(*destination);
            const std::unique_ptr<PackageCopy> copy = std::move(copy_);
            package_->finishCopy(record, copy.get());
            newCopy = existed ? std::nullopt : destination;
        }
        if (memberOpen_) {
            faultPoint("member", record.path);
            memberOpen_ = false;
            if (job.bytesRead < job.status.size) {
                archive_->shorten(job.bytesRead);  // ended early, or read to its end
            }
            archive_->finish(job.deflateTail, job.deflated);
            memberFinished = true;
        }
    } catch (const std::exception& e) {
        abandonMember();
        if (newCopy) {
            platform::removeFile(*newCopy);
        }
        throw asOutputFailure(e, record.path, "was taken out of the archive and the package");
    }
    try {
        faultPoint("row", record.path);
        report_.writeRow(record);
    } catch (const std::exception& e) {
        throw asOutputFailure(e, record.path, takeBack(memberFinished, newCopy));
    }
    try {
        if (package_) {
            faultPoint("entry", record.path);
            package_->addEntry(record);
        }
    } catch (const std::exception& e) {
        if (package_) {
            package_->abandonDocument(e.what());
        }
        throw asOutputFailure(e, record.path, "has no package entry; no package is written");
    }
}

// A file whose report row could not be written leaves the outputs it is already in: its new
// package copy and its finished member. What became of it, for the stop message.
std::string FileScraper::takeBack(bool memberFinished, const std::optional<std::string>& newCopy) {
    if (newCopy) {
        platform::removeFile(*newCopy);
    }
    if (memberFinished) {
        try {
            archive_->takeBack();
        } catch (const std::exception& e) {
            return fmt::format("is in the archive but has no report row ({})", e.what());
        }
    }
    std::string takenFrom = memberFinished ? "the archive" : "";
    if (newCopy) {
        takenFrom += memberFinished ? " and the package" : "the package";
    }
    return takenFrom.empty() ? "has no report row"
                             : "has no report row and was taken out of " + takenFrom;
}

// About once a second, between files: the archive complete and durable (a ZIP's checkpoint) with
// the report rows of its members, so a power cut loses at most the last second's files, and
// loses them from both.
void FileScraper::durablePoint() {
    // Real time, whatever clock the banner and progress lines are given.
    const double now = steadySeconds();
    if (now - lastDurable_ < kDurableSeconds) {
        return;
    }
    if (archive_) {
        archive_->sync();
    }
    report_.sync();
    lastDurable_ = steadySeconds();
    ++counters_.durablePoints;
    counters_.syncSeconds += lastDurable_ - now;
}

OutputError FileScraper::asOutputFailure(const std::exception& e, const std::string& path,
                                         std::string_view state) const {
    return OutputError(fmt::format("{} (while recording {}, which {})", e.what(), path, state));
}

void FileScraper::failFile(const ExaminationJob& job, const FileFailure& failure) {
    services_.log.warning(
        fmt::format("{}: {}{}", failure.kind, job.path,
                    failure.detail.empty() ? std::string() : " (" + failure.detail + ")"));
    countFailure(job.path);
}

void FileScraper::examine(ExaminationJob& job, ContentFeed& feed) {
    try {
        faultPoint("open", job.path);
    } catch (const std::exception& e) {
        drain(job, feed);
        failFile(job, {"Open Failed", e.what()});
        return;
    }
    if (reportUnopened(job)) {
        return;
    }
    try {
        announce(job.path);
        FileRecord record;
        FileFailure failure;
        try {
            record = describe(job);
        } catch (const std::exception& e) {
            failure = {"Read Failed", e.what()};
        }
        if (failure.kind.empty()) {
            failure = readOutcome(job, feed);
        }
        if (job.dropped || !failure.kind.empty()) {
            abandonMember();
            drain(job, feed);
            if (!job.dropped) {
                failFile(job, failure);
            }
            return;
        }
        if (job.pastBound) {  // not collected, and not a failure: listed apart
            abandonMember();
            listPastBound(job.path);
            return;
        }
        record.size = job.bytesRead;
        record.md5 = md5Text(job.md5);
        record.sector = startSector(job.path);
        commit(job, record);
        durablePoint();
        ++counters_.filesRead;
        if (job.changed) {
            listChange(job);
        }
        reportProgress();
    } catch (...) {
        // Only the run's own output fails past the outcome: the run stops on it.
        abandonMember();
        drain(job, feed);
        throw;
    }
}

void FileScraper::record(ExaminationJob& job, ContentFeed& feed) {
    if (services_.stopping()) {
        // A stop leaves out what the reader had already taken up.
        drain(job, feed);
        return;
    }
    RunProgress* progress = services_.progress;
    if (progress) {
        const bool reads =
            job.kind == ExaminationJob::Kind::Examine && job.verdict == OpenVerdict::Opened;
        progress->currentSize = reads ? (job.readToEnd ? job.statedSize : job.status.size) : 0;
        progress->setCurrentFile(job.path);
    }
    recordJob(job, feed);
    if (!job.dropped) {
        ++counters_.examined;
    } else if (counters_.droppedFile.empty()) {
        counters_.droppedFile = job.path;  // the file the stop left unfinished
    }
    if (progress) {
        progress->bytesBeforeCurrent += progress->currentSize.load();
        progress->currentSize = 0;
        ++progress->examinationsDone;
        if (job.kind == ExaminationJob::Kind::NoKeywordMatch) {
            ++progress->keywordSkipped;
        }
    }
}

void FileScraper::recordJob(ExaminationJob& job, ContentFeed& feed) {
    if (job.kind == ExaminationJob::Kind::NoKeywordMatch) {
        services_.log.warning(bracketWarning(job.path, "Skipped, NO Keyword Match"));
        services_.out.print("");
        return;
    }
    if (job.announceMatch) {
        services_.out.print("Found Keyword Match in: " + job.path);
        services_.out.print("Keyword: " + job.keyword);
    }
    examine(job, feed);
    ++counters_.counter;
    if (job.announceMatch) {
        services_.log.info(fmt::format("File Counter: {}", counters_.counter));
    }
}

}  // namespace tavrin
