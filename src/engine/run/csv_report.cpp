/*
 * Turns file records into rows of quoted CSV and counts the lines that have reached the file. A
 * row goes from writeRow to writeLine, which formats it into a reused string, hands it to the
 * buffered output and counts it as pending; a successful flush moves the pending count to the
 * written one. One mutex guards the buffer and both counts. writerClose comes last: it finishes
 * the digests and counts the remaining lines.
 */
#include "engine/run/csv_report.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "engine/base/tavrin_error.h"
#include "engine/base/text_render.h"
#include "engine/log/run_log.h"

namespace tavrin {

namespace {

// A field a"b comes out as "a""b" and an empty one as "". Commas and line ends pass through
// unchanged, since the outer quotes keep them inside the field.
void appendQuoted(std::string& line, std::string_view field) {
    line.push_back('"');
    for (const char c : field) {
        if (c == '"') {
            line.push_back('"');
        }
        line.push_back(c);
    }
    line.push_back('"');
}

}  // namespace

void appendCsvLine(std::string& line, std::initializer_list<std::string_view> fields) {
    appendCsvLine(line, std::vector<std::string_view>(fields));
}

void appendCsvLine(std::string& line, const std::vector<std::string_view>& fields) {
    bool first = true;
    for (const std::string_view field : fields) {
        if (!first) {
            line.push_back(',');
        }
        first = false;
        appendQuoted(line, field);
    }
    line += "\r\n";
}

CsvReportWriter::CsvReportWriter(const std::string& fileName, std::string_view hashType,
                                 RunLog& log, ExtraDigests extra, bool hashSetColumn)
    : extra_(extra), hashSetColumn_(hashSetColumn), fileName_(fileName) {
    if (!file_.open(fileName, platform::OutputFile::Mode::Replace)) {
        failure_ = file_.failure();
        log.error("CSV File Failure");
        return;
    }
    // Turned on before the header is written, so the digests take in the file from its first byte.
    file_.followDigests();
    try {
        std::vector<std::string_view> header{"Path",          "File",          "Size",
                                             "Modified Time", "Accessed Time", "Created Time",
                                             hashType,        "Sector",        "Keyword"};
        for (const std::string_view column : extra.columns()) {
            header.push_back(column);
        }
        if (hashSetColumn) {
            header.push_back(kHashSetColumn);
        }
        writeLine(header);
        flushRows();
    } catch (const TavrinError& e) {
        failure_ = e.what();
        file_.close();
        log.error("CSV File Failure");
    }
}

CsvReportWriter::~CsvReportWriter() = default;

void CsvReportWriter::writeLine(const std::vector<std::string_view>& fields) {
    std::lock_guard lock(mutex_);
    if (!file_.isOpen()) {
        throw OutputError(fmt::format("the report {} is not open", fileName_));
    }
    line_.clear();
    appendCsvLine(line_, fields);
    // With room for 1000 bytes, 950 held and a line of 100, the 950 go out first and the line then
    // starts an empty buffer.
    if (file_.buffered() + line_.size() > file_.capacity()) {
        flushLocked();  // so that every line reaching the file is counted
    }
    if (!file_.write(line_.data(), line_.size())) {
        pendingLines_ = 0;
        throw OutputError(
            fmt::format("cannot write to the report {}: {}", fileName_, file_.failure()));
    }
    ++pendingLines_;
    if (file_.buffered() == 0) {  // a line too long for the buffer went straight to the file
        linesWritten_ += std::exchange(pendingLines_, 0);
    }
    // The age is checked only when a line is written, so rows held during a pause wait for the
    // next row, flushRows, sync or writerClose.
    if (flushEachRow_ || std::chrono::steady_clock::now() - lastFlush_ >= std::chrono::seconds(1)) {
        flushLocked();
    }
}

// The caller must hold mutex_, which is not recursive; that is why writeLine calls this and not
// flushRows. A closed file is passed over without a throw.
void CsvReportWriter::flushLocked() {
    lastFlush_ = std::chrono::steady_clock::now();
    if (file_.isOpen() && !file_.flush()) {
        pendingLines_ = 0;  // taken back: the file ends after its last whole line
        throw OutputError(
            fmt::format("cannot write to the report {}: {}", fileName_, file_.failure()));
    }
    linesWritten_ += std::exchange(pendingLines_, 0);
}

void CsvReportWriter::flushRows() {
    std::lock_guard lock(mutex_);
    flushLocked();
}

void CsvReportWriter::sync() {
    std::lock_guard lock(mutex_);
    flushLocked();
    if (file_.isOpen() && !file_.sync()) {
        throw OutputError(
            fmt::format("cannot make the report {} durable: {}", fileName_, file_.failure()));
    }
}

void CsvReportWriter::writeRow(const FileRecord& r) {
    const std::string size = sizeText(r.size);
    const std::string sector = fmt::format("{}", r.sector);
    // The fields are views, so size and sector need named strings that live until writeLine
    // returns. The order must match the header built in the constructor, optional columns
    // included.
    fields_.assign(
        {r.path, r.name, size, r.modified, r.accessed, r.created, r.md5, sector, r.keyword});
    if (extra_.sha1) {
        fields_.push_back(r.sha1);
    }
    if (extra_.sha256) {
        fields_.push_back(r.sha256);
    }
    if (hashSetColumn_) {
        fields_.push_back(r.hashSets);
    }
    writeLine(fields_);
}

void CsvReportWriter::writerClose() {
    std::lock_guard lock(mutex_);
    if (!file_.isOpen()) {
        return;
    }
    // Taken out first and added to the total only after a good close, so lines whose last write
    // failed are not counted.
    const std::size_t pending = std::exchange(pendingLines_, 0);
    try {
        digests_ = file_.finishDigests();
    } catch (const std::exception& e) {
        file_.close();
        throw OutputError(fmt::format("cannot finish the report {}: {}", fileName_, e.what()));
    }
    if (!file_.close()) {
        throw OutputError(
            fmt::format("cannot finish the report {}: {}", fileName_, file_.failure()));
    }
    linesWritten_ += pending;
}

std::uint64_t CsvReportWriter::rowsWritten() const {
    std::lock_guard lock(mutex_);
    // The header is one of the lines, so 4 lines are 3 rows; the test keeps the unsigned count
    // from wrapping at zero.
    return linesWritten_ > 0 ? linesWritten_ - 1 : 0;
}

}  // namespace tavrin
