#include "engine/run/csv_report.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "engine/base/run_log.h"
#include "engine/base/tavrin_error.h"
#include "engine/base/text_render.h"

namespace tavrin {

namespace {

constexpr std::size_t kReportBuffer = 1 << 20;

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

CSVWriter::CSVWriter(const std::string& fileName, std::string_view hashType, RunLog& log)
    : fileName_(fileName) {
    file_ = std::fopen(fileName.c_str(), "wb");
    if (!file_) {
        failure_ = std::strerror(errno);
        log.error("CSV File Failure");
        return;
    }
    std::setvbuf(file_, nullptr, _IOFBF, kReportBuffer);
    try {
        writeLine({"Path", "File", "Size", "Modified Time", "Accessed Time", "Created Time",
                   hashType, "Sector", "Keyword"});
    } catch (const TavrinError& e) {
        failure_ = e.what();
        std::fclose(file_);
        file_ = nullptr;
        log.error("CSV File Failure");
    }
}

CSVWriter::~CSVWriter() {
    if (file_) {
        std::fclose(file_);
    }
}

void CSVWriter::writeLine(std::initializer_list<std::string_view> fields) {
    if (!file_) {
        throw TavrinError(fmt::format("the report {} is not open", fileName_));
    }
    line_.clear();
    bool first = true;
    for (const std::string_view field : fields) {
        if (!first) {
            line_.push_back(',');
        }
        first = false;
        appendQuoted(line_, field);
    }
    line_ += "\r\n";
    if (std::fwrite(line_.data(), 1, line_.size(), file_) != line_.size()) {
        throw TavrinError(
            fmt::format("cannot write to the report {}: {}", fileName_, std::strerror(errno)));
    }
}

void CSVWriter::writeCSVRow(const FileRecord& r) {
    const std::string size = sizeText(r.size);
    const std::string sector = fmt::format("{}", r.sector);
    writeLine({r.path, r.name, size, r.modified, r.accessed, r.created, r.md5, sector, r.keyword});
}

void CSVWriter::writerClose() {
    if (!file_) {
        return;
    }
    const bool flushed = std::fflush(file_) == 0;
    const int err = errno;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!flushed || !closed) {
        throw TavrinError(fmt::format("cannot finish the report {}: {}", fileName_,
                                      std::strerror(flushed ? errno : err)));
    }
}

}  // namespace tavrin
