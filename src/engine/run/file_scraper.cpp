#include "engine/run/file_scraper.h"

#include <fmt/format.h>

#include <algorithm>

#include "engine/base/output.h"
#include "engine/base/tavrin_error.h"
#include "engine/base/text_render.h"
#include "engine/log/run_log.h"

namespace tavrin {

namespace {

constexpr double kBannerSeconds = 2.0;
constexpr double kProgressSeconds = 3.0;

}  // namespace

FileScraper::FileScraper(const RunParameters& params, RunCounters& counters, RunServices services,
                         RunOutputs& outputs)
    : params_(params), counters_(counters), services_(services), outputs_(outputs) {
    if (services_.hashSets) {
        counters_.hashSets.clear();
        for (const HashSetSpec& spec : services_.hashSets->specs()) {
            const auto& leaveOut = params_.leaveOutSets;
            counters_.hashSets.push_back(
                {spec.label, 0,
                 std::find(leaveOut.begin(), leaveOut.end(), spec.label) != leaveOut.end()});
        }
    }
}

FileScraper::~FileScraper() = default;

bool FileScraper::planFile(ExaminationJob& job) const {
    job.plan = outputs_.planFile(job);
    return job.plan.needsContent();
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
            listLeftOut(job.path, "a symbolic link: not followed");
            break;
        case OpenVerdict::NotRegular:
            log.warning(bracketWarning(job.path, "Skipped NOT a File"));
            listLeftOut(job.path, "not a regular file (a FIFO, socket or device): not read");
            break;
        case OpenVerdict::OpenFailed:
            if (!job.volumeCause.empty()) {
                sayVolumeCause(job.volumeCause);
            }
            // No silent misses: a file that cannot be opened is also counted and listed.
            failFile(job, {GapKind::OpenFailed, job.failure});
            break;
    }
    return true;
}

// An entry of the source left out for its kind is listed once, however many keywords its path
// holds.
void FileScraper::listLeftOut(const std::string& path, const std::string& reason) {
    if (lastLeftOut_ != path) {
        outputs_.leftOut(path, GapKind::LeftOut, reason);
        lastLeftOut_ = path;
    }
}

void FileScraper::listPastBound(const ExaminationJob& job) {
    const std::uint64_t bound = params_.pseudoReadLimit;
    const std::string boundText = bound % (1 << 20) == 0 ? fmt::format("{} MiB", bound >> 20)
                                                         : fmt::format("{} bytes", bound);
    const std::string reason =
        job.failure.empty()
            ? fmt::format(
                  "longer than the read bound of {} for a file of a pseudo filesystem: not "
                  "collected (raise the bound to collect it)",
                  boundText)
            : fmt::format(
                  "its end could not be read at the read bound of {} for a file of a pseudo "
                  "filesystem ({}): not collected",
                  boundText, job.failure);
    const std::string& path = job.path;
    const std::string line = fmt::format("Not collected: {} -- {}", path, reason);
    services_.out.print(line);
    services_.log.warning(line);
    outputs_.leftOut(path, GapKind::LeftOut, reason);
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

// A file another program held, read through its volume: the bytes on disk when read. A size
// that differs from the one its MFT entry records is named.
void FileScraper::listThroughVolume(const ExaminationJob& job) {
    const std::uint64_t given = job.bytesRead + job.volumeExtra;
    const std::string note =
        given == job.statedSize
            ? std::string()
            : fmt::format("the volume gave {} bytes, but its MFT entry records {}", given,
                          job.statedSize);
    const std::string line = note.empty()
                                 ? "Read through the volume: " + job.path
                                 : fmt::format("Read through the volume: {} ({})", job.path, note);
    services_.out.print(line);
    services_.log.warning(line);
    counters_.readThroughVolume.push_back({job.path, note});
}

// The sets the file is in name it in its row; a file of a set left out keeps only its row.
void FileScraper::matchHashSets(ExaminationJob& job, FileRecord& record) {
    const HashSets* sets = services_.hashSets;
    if (!sets) {
        return;
    }
    const SetMatch match = matchSets(*sets, params_.leaveOutSets, job, computedDigests_);
    if (match.sets.empty()) {
        return;
    }
    record.hashSets = match.column;
    for (const std::uint16_t set : match.sets) {
        ++counters_.hashSets[set].matches;
    }
    if (match.leftOut) {
        outputs_.abandon();
        job.plan = {};
        ++counters_.filesLeftOut;
    }
    if (match.ofInterest) {
        const std::string line =
            fmt::format("Known file of interest: {} (hash set {})", job.path, match.column);
        services_.out.print(line);
        services_.log.warning(line);
        counters_.filesOfInterest.push_back({job.path, match.column});
    }
}

void FileScraper::sayVolumeCause(const std::string& cause) {
    if (volumeCausesSaid_.insert(cause).second) {
        const std::string line = "Files in use will not be read through the volume: " + cause;
        services_.out.print(line);
        services_.log.warning(line);
    }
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

// Writes the content into the archive member and the package copy.
void FileScraper::writeContent(ExaminationJob& job, ContentFeed& feed) {
    while (Block* block = feed.next(job)) {
        try {
            faultPoint("read", job.path);
            outputs_.write(*block);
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
    // The log has every file; the console only those whose reason was not said once for all.
    const std::string line = fmt::format("Start sector not found: {} ({})", path, reason);
    if (!saidOnce) {
        services_.out.print(line);
    }
    services_.log.warning(line);
    counters_.sectorsNotFound.push_back({path, reason});
}

// The evidence's part of the file's outcome: its content read to the end into the (still
// open) member and copy, and its digest. The evidence failure, empty when the content is
// whole; a dropped job comes back without a failure and with job.dropped set.
FileFailure FileScraper::readOutcome(ExaminationJob& job, ContentFeed& feed) {
    try {
        outputs_.begin(job);
        writeContent(job, feed);
    } catch (const OutputError&) {
        throw;
    } catch (const std::exception& e) {
        return {GapKind::ReadFailed, e.what()};
    }
    if (job.dropped || job.readFailed) {
        return job.dropped ? FileFailure{} : FileFailure{GapKind::ReadFailed, job.failure};
    }
    feed.finish(job);
    if (job.dropped) {
        return {};
    }
    try {
        faultPoint("digest", job.path);
    } catch (const std::exception& e) {
        return {GapKind::DigestFailed, e.what()};
    }
    return {};
}

void FileScraper::failFile(const ExaminationJob& job, const FileFailure& failure) {
    const GapKind kind = failure.kind.value_or(GapKind::ReadFailed);
    services_.log.warning(
        fmt::format("{}: {}{}", gapKindText(kind), job.path,
                    failure.detail.empty() ? std::string() : " (" + failure.detail + ")"));
    outputs_.fileFailed(job.path, kind, failure.detail);
}

void FileScraper::examine(ExaminationJob& job, ContentFeed& feed) {
    try {
        faultPoint("open", job.path);
    } catch (const std::exception& e) {
        drain(job, feed);
        failFile(job, {GapKind::OpenFailed, e.what()});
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
            failure = {GapKind::ReadFailed, e.what()};
        }
        if (!failure.kind) {
            failure = readOutcome(job, feed);
        }
        if (job.dropped || failure.kind) {
            outputs_.abandon();
            drain(job, feed);
            // A file a lock broke off is examined again through its volume: not a failure.
            if (!job.dropped && !job.readsAgain) {
                failFile(job, failure);
            }
            return;
        }
        if (job.pastBound) {  // not collected, and not a failure: listed apart
            outputs_.abandon();
            listPastBound(job);
            return;
        }
        record.size = job.bytesRead;
        record.md5 = md5Text(job.md5);
        matchHashSets(job, record);
        if (params_.digests.sha1) {
            record.sha1 = digestText(job.sha1, sizeof job.sha1);
        }
        if (params_.digests.sha256) {
            record.sha256 = digestText(job.sha256, sizeof job.sha256);
        }
        record.sector = startSector(job.path);
        outputs_.commit(job, record);
        ++counters_.filesRead;
        if (job.throughVolume) {
            listThroughVolume(job);
        }
        if (job.changed) {
            listChange(job);
        }
        reportProgress();
    } catch (...) {
        // Only the run's own output fails past the outcome: the run stops on it.
        outputs_.abandon();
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
    if (job.readsAgain) {
        return;  // its examination through the volume follows and counts
    }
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
