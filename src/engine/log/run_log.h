#pragma once
// The day's run log: "<YYYY-MM-DD>_Tavrin.log" in the Logs folder, opened for appending.
// Every entry is "<local date> <HH:MM:SS>,<ms> <message>"; no level is written. A message with
// line breaks continues on the next lines without a prefix. Entries from several threads are
// written whole and never interleave; so are those of several programs running at once, which
// all append to the same day's log (entries are buffered whole and flushed in single appends).
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>
#include <thread>

#include "engine/platform/output_file.h"

namespace tavrin {

// The kind of an entry. The entry layout has no level field, so the file does not show it; the
// level only names, at the call, what the entry is.
enum class LogLevel { Info, Warning, Error };

class RunLog {
  public:
    RunLog() = default;
    ~RunLog();
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    // The file name for a local date, "2024-03-07_Tavrin.log".
    static std::string fileNameFor(int year, int month, int day);
    // The file name for today's local date.
    static std::string todaysFileName();

    // Opens (appending, creating if needed) the log file, which other running programs may
    // append to as well; false when it cannot be opened.
    bool open(const std::filesystem::path& file);
    bool isOpen() const { return file_ != nullptr && file_->isOpen(); }
    const std::filesystem::path& path() const { return path_; }

    void info(std::string_view message) { write(LogLevel::Info, message); }
    void warning(std::string_view message) { write(LogLevel::Warning, message); }
    void error(std::string_view message) { write(LogLevel::Error, message); }
    void write(LogLevel level, std::string_view message);

    // An exception entry: the message at error level, followed by the kind of the failure
    // being handled, its text and where it arose. Call it inside a catch block.
    void exception(std::string_view message,
                   std::source_location caughtAt = std::source_location::current());
    // The description lines of the failure now being handled (used by the entry above).
    static std::string describeCurrentException(std::source_location caughtAt);

    // Pushes buffered entries to the file (done at least once a second while entries come,
    // and at the end of every run).
    void flush();
    // Flushes and makes the file durable (at the end of a run).
    void sync();
    // Why an entry could not be written or made durable: the first failure since the log was
    // opened, empty while all is well. A log that cannot be written is reported once, by the
    // run's summary, never entry by entry.
    std::string failure() const;

  private:
    void keepFlushing();
    void noteFailure(bool ok, std::string_view what);

    mutable std::mutex failureMutex_;
    std::string failure_;

    std::mutex mutex_;
    std::condition_variable stopping_;
    std::unique_ptr<platform::BufferedOutput> file_;
    std::filesystem::path path_;
    bool unflushed_ = false;
    bool stop_ = false;
    std::thread flusher_;  // pushes waiting entries to the file twice a second
};

}  // namespace tavrin
