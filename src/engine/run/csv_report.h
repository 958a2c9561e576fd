#pragma once
// The run's CSV report "<jobName>_Report.csv": a header and one row per examined file, every
// field in double quotes (quotes doubled), fields joined by a comma, every line ended by CR LF.
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/digest_choice.h"
#include "engine/base/file_record.h"
#include "engine/platform/output_file.h"

namespace tavrin {

class RunLog;

inline constexpr std::string_view kReportHashType = "MD5";
inline constexpr std::string_view kHashSetColumn = "Hash Set";
// In that column, the mark after the label of a set whose files are left out of the archive
// and the package.
inline constexpr std::string_view kLeftOutMark = " (left out)";

// Appends one CSV line to `line`: every field in double quotes (quotes doubled), joined by a
// comma, ended by CR LF.
void appendCsvLine(std::string& line, std::initializer_list<std::string_view> fields);
void appendCsvLine(std::string& line, const std::vector<std::string_view>& fields);

class CsvReportWriter {
  public:
    // Opens (replacing) the report and writes the header row, with a column after the others
    // for each extra digest and, last, "Hash Set" when the run matches hash sets. When that
    // fails, logs the error entry "CSV File Failure" and leaves the writer without a file
    // (isOpen() is false).
    CsvReportWriter(const std::string& fileName, std::string_view hashType, RunLog& log,
                    ExtraDigests extra = {}, bool hashSetColumn = false);
    ~CsvReportWriter();
    CsvReportWriter(const CsvReportWriter&) = delete;
    CsvReportWriter& operator=(const CsvReportWriter&) = delete;

    bool isOpen() const { return file_.isOpen(); }
    const std::string& failure() const { return failure_; }
    const std::string& fileName() const { return fileName_; }

    // Rows reach the file whole: each row as soon as it is written when `eachRow` is set (a
    // row then never waits in memory while its file's archive member is on disk), otherwise
    // at least once a second.
    void flushEachRow(bool eachRow) { flushEachRow_ = eachRow; }

    // Appends one row; throws OutputError when the report cannot be written.
    void writeRow(const FileRecord& record);
    // Writes the rows held in memory to the file; may be called from any thread. Throws
    // OutputError when they cannot be written.
    void flushRows();
    // Writes the rows held in memory and makes the report durable; throws OutputError.
    void sync();
    // Flushes and closes; throws OutputError when the last rows cannot be written.
    void writerClose();
    // The rows that reached the file whole (a write that failed takes its rows back out).
    std::uint64_t rowsWritten() const;
    // The report's SHA-256, taken as it was written, once writerClose() closed it whole.
    const std::optional<platform::OutputDigestValues>& digests() const { return digests_; }

  private:
    void writeLine(const std::vector<std::string_view>& fields);
    void flushLocked();

    mutable std::mutex mutex_;
    bool flushEachRow_ = false;
    std::chrono::steady_clock::time_point lastFlush_ = std::chrono::steady_clock::now();

    platform::BufferedOutput file_{1 << 20};
    ExtraDigests extra_;
    bool hashSetColumn_ = false;
    std::string fileName_;
    std::string failure_;
    std::vector<std::string_view> fields_;  // reused for every row
    std::string line_;                      // reused for every row
    std::uint64_t linesWritten_ = 0;        // whole lines in the file, the header included
    std::uint64_t pendingLines_ = 0;        // whole lines in the buffer
    std::optional<platform::OutputDigestValues> digests_;
};

}  // namespace tavrin
