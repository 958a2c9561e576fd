/*
 * Examines one entry at a time: opens it, reads its content once, and passes each block to the
 * digest, the sinks and the package copy before the report row is written. examine drives the
 * other methods and decides how a file ends: skipped with a log line, counted as a failure, or
 * counted as read. The open file, read buffer, digest and copy are members reused from file to
 * file, so one examination must end before the next begins on the same scraper.
 */
#include "engine/file_scraper.h"

#include <fmt/format.h>

#include "engine/output.h"
#include "engine/run_log.h"
#include "engine/text_render.h"

namespace tavrin {

namespace {

// Sets both the buffer's size and the most that readContent asks for at once, so a read cannot run
// past the buffer.
constexpr std::size_t kReadBlock = 1 << 20;
constexpr double kBannerSeconds = 2.0;
constexpr double kProgressSeconds = 3.0;

}  // namespace

FileScraper::FileScraper(const RunParameters& params, RunCounters& counters,
                         RunServices services, CSVWriter& report)
    : params_(params), counters_(counters), services_(services), report_(report),
      buffer_(kReadBlock) {}

FileScraper::~FileScraper() = default;

void FileScraper::countFailure(const std::string& path) {
    ++counters_.read_fail_count;
    counters_.read_fail_list.push_back(path);
}

// Opens the file, or logs why it is not examined. A folder listing that says "regular file"
// needs no status call before the open; the open itself never follows a final link.
bool FileScraper::open(const std::string& path, platform::EntryKind hint) {
    RunLog& log = services_.log;
    if (hint == platform::EntryKind::Link || hint == platform::EntryKind::LinkToFolder) {
        log.warning(bracketWarning(path, platform::pathExists(path) ? "Skipped Link NOT a File"
                                                                     : "Path does NOT exist"));
        return false;
    }
    if (hint == platform::EntryKind::Other) {  // devices, pipes and sockets are never opened
        log.warning(bracketWarning(path, platform::pathExists(path) ? "Skipped NOT a File"
                                                                     : "Path does NOT exist"));
        return false;
    }
    // Covers hints that settle nothing, so that devices and pipes are still not opened. A missing
    // path or a link falls through on purpose: file_.open then tells which it was, and the
    // matching line is logged.
    if (hint != platform::EntryKind::File && platform::pathExists(path) &&
        !platform::isSymbolicLink(path) && !platform::isRegularFile(path)) {
        log.warning(bracketWarning(path, "Skipped NOT a File"));
        return false;
    }
    // Missing paths, links and non-regular entries are logged as skips and do not count as read
    // failures; only Failed goes on to countFailure.
    switch (file_.open(path)) {
        case platform::OpenResult::Opened:
            return true;
        case platform::OpenResult::Missing:
            log.warning(bracketWarning(path, "Path does NOT exist"));
            return false;
        case platform::OpenResult::IsLink:
            log.warning(bracketWarning(path, "Skipped Link NOT a File"));
            return false;
        case platform::OpenResult::NotRegular:
            log.warning(bracketWarning(path, "Skipped NOT a File"));
            return false;
        case platform::OpenResult::Failed:
            break;
    }
    // A file that cannot be opened is logged, counted and listed: no silent misses.
    log.warning("Open Failed: " + path);
    countFailure(path);
    return false;
}

// Limits the banner to one in more than two seconds, however many small files pass. After a banner
// at 10.0, a file at 12.0 prints nothing and one at 12.1 does.
void FileScraper::announce(const std::string& path) {
    const double now = services_.clock();
    if (now - counters_.prev_time0 > kBannerSeconds) {
        counters_.prev_time0 = now;
        const std::string rule(32, '=');
        services_.out.print(rule);
        services_.out.print("Processing File: " + path);
        services_.out.print(rule);
    }
}

FileRecord FileScraper::describe(const Examination& file) const {
    const platform::FileStatus& s = file.status;
    FileRecord record;
    record.path = file.path;
    record.name = file.name;
    record.size = sizeText(s.size);
    record.modified = timeText(s.modified.seconds, s.modified.nanoseconds);
    record.accessed = timeText(s.accessed.seconds, s.accessed.nanoseconds);
    record.created = timeText(s.created.seconds, s.created.nanoseconds);
    record.keyword = file.keyword;
    return record;
}

// Reads exactly the size the open file reported, into the digest and every sink. False when
// the content cannot be read to its end (a failure, or a file that shrank while read).
bool FileScraper::readContent() {
    // The size is fixed at the start, so bytes added during the read are left out. A size of
    // 2,500,000 is read as 1,048,576 twice and then 402,848, unless a read returns less, in which
    // case the loop asks again. An empty file reads nothing and succeeds.
    std::uint64_t remaining = file_.status().size;
    while (remaining > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kReadBlock));
        const long long got = file_.read(buffer_.data(), want);
        if (got <= 0) {
            return false;
        }
        const auto size = static_cast<std::size_t>(got);
        digest_.update(buffer_.data(), size);
        for (ExaminationSink* sink : sinks_) {
            sink->write(buffer_.data(), size);
        }
        if (copy_) {
            copy_->write(buffer_.data(), size);
        }
        remaining -= size;
    }
    return true;
}

// Runs inside examine's catch block, so an exception must not leave it; noexcept would end the
// program. It can also reach sinks whose begin has not run, when an earlier step threw, so abort
// must cope with that.
void FileScraper::abortSinks() noexcept {
    for (ExaminationSink* sink : sinks_) {
        sink->abort();
    }
    copy_.reset();  // removes the copy's temporary file
}

void FileScraper::reportProgress() {
    ++counters_.progress;
    const double now = services_.clock();
    if (now - counters_.prev_time > kProgressSeconds) {
        counters_.prev_time = now;
        // Multiplying before dividing keeps the whole-number result useful: 1 of 3 gives 100 / 3 =
        // 33, while 1 / 3 first would give 0.
        const std::int64_t percent = counters_.count > 0 ? 100 * counters_.progress / counters_.count : 0;
        services_.out.print(fmt::format("{} of {} files sifted.", counters_.read_success_count,
                                        counters_.count));
        services_.out.setStatus(fmt::format("Collecting Files: {} {}%", params_.sourceID, percent));
    }
}

void FileScraper::examine(const std::string& path, const std::string& name,
                          const std::string& keyword, platform::EntryKind hint) {
    if (!open(path, hint)) {
        return;
    }
    RunLog& log = services_.log;
    const Examination file{path, name, keyword, file_.status()};
    bool contentRead = false;
    try {
        announce(path);
        FileRecord record = describe(file);
        digest_.reset();
        for (ExaminationSink* sink : sinks_) {
            sink->begin(file);
        }
        if (package_) {
            copy_ = package_->beginCopy(name);
        }
        contentRead = readContent();
        if (!contentRead) {
            abortSinks();
            file_.close();
            log.warning("Read Failed: " + path);
            countFailure(path);
            return;
        }
        for (ExaminationSink* sink : sinks_) {
            sink->finish();
        }
        unsigned char digest[16];
        digest_.finish(digest);
        record.md5 = md5Text(digest);
        ++counters_.read_success_count;
        file_.close();
        report_.writeCSVRow(record);
        if (package_) {
            // Moving the copy into a local leaves copy_ empty for the next file and keeps the copy
            // alive until updateJSON has returned.
            const std::unique_ptr<PackageCopy> copy = std::move(copy_);
            package_->updateJSON(record.path, record.name, record.size, record.modified,
                                 record.accessed, record.created, record.sector, record.md5,
                                 copy.get(), file.status.mode);
        }
        reportProgress();
    } catch (...) {
        copy_.reset();
        // Sinks are aborted only while the content is incomplete; after that, some may already
        // have been finished.
        if (!contentRead) {
            abortSinks();
        }
        file_.close();
        log.exception("Scrapper failed to collect " + path);
        log.warning("Read Failed: " + path);
        countFailure(path);
    }
}

}  // namespace tavrin
