/*
 * Appends timestamped entries to a shared log file through a buffer, and has a background thread
 * push that buffer out. write() builds an entry and hands it to the buffer under mutex_; info(),
 * warning(), error() and exception() all end there. open() starts the flusher thread on its first
 * success, and the destructor stops and joins it. Write errors do not reach the code that logs:
 * noteFailure() keeps the first one for failure() to report.
 */
#include "engine/log/run_log.h"

#include <cxxabi.h>
#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <typeinfo>

#include "engine/base/tavrin_error.h"
#include "engine/platform/host_info.h"

namespace tavrin {

namespace {

constexpr std::size_t kLogBuffer = 64 * 1024;

long long nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// "2024-03-07 14:05:09,123 " in local time.
std::string timestampPrefix(long long ms) {
    // Seconds and milliseconds come from one reading of the clock, so they agree: 1709820309123
    // splits into 1709820309 and 123, which at UTC prints as 2024-03-07 14:05:09,123.
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    platform::localTime(seconds, local);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02},{:03} ", local.tm_year + 1900,
                       local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                       static_cast<int>(ms % 1000));
}

std::string demangle(const char* name) {
    int status = 0;
    // The result is allocated with malloc, or null on failure. free() accepts null, so one call
    // below serves both cases, after the text has been copied.
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string out = status == 0 && readable ? readable : name;
    std::free(readable);
    return out;
}

std::string whereText(const std::source_location& at) {
    return fmt::format("{} ({}:{})", at.function_name(), at.file_name(), at.line());
}

}  // namespace

RunLog::~RunLog() {
    {
        // Setting stop_ under the mutex keeps the flusher from missing it between its test and its
        // sleep. The lock is released before join(), because the flusher needs it to wake and
        // leave.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    stopping_.notify_all();
    if (flusher_.joinable()) {
        flusher_.join();
    }
}

// A killed process loses at most the entries of the last half second.
void RunLog::keepFlushing() {
    std::unique_lock lock(mutex_);
    // The mutex is released during the wait and held again afterwards, so the flush below cannot
    // meet a write. A timeout gives false and runs the body; stop_ gives true and ends the loop.
    while (!stopping_.wait_for(lock, std::chrono::milliseconds(500), [&] { return stop_; })) {
        if (unflushed_ && file_) {
            noteFailure(file_->flush(), "write");
            unflushed_ = false;
        }
    }
}

// Callers hold mutex_, which guards the path_ and file_ read here. failureMutex_ is taken second;
// keep that order, or two threads could block each other.
void RunLog::noteFailure(bool ok, std::string_view what) {
    if (ok) {
        return;
    }
    std::lock_guard lock(failureMutex_);
    if (failure_.empty()) {
        failure_ = fmt::format("cannot {} the log {}: {}", what, platform::pathText(path_),
                               file_ ? file_->failure() : std::string("it is not open"));
    }
}

std::string RunLog::failure() const {
    std::lock_guard lock(failureMutex_);
    return failure_;
}

std::string RunLog::fileNameFor(int year, int month, int day) {
    return fmt::format("{:04}-{:02}-{:02}_Tavrin.log", year, month, day);
}

std::string RunLog::todaysFileName() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    platform::localTime(now, local);
    return fileNameFor(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

bool RunLog::open(const std::filesystem::path& file) {
    std::lock_guard lock(mutex_);
    auto opened = std::make_unique<platform::BufferedOutput>(kLogBuffer);
    if (!opened->open(platform::pathText(file), platform::OutputFile::Mode::SharedAppend)) {
        return false;
    }
    // Replaced only after the new file has opened, so a failed open() leaves an earlier log in
    // use.
    file_ = std::move(opened);
    path_ = file;
    if (!flusher_.joinable()) {
        flusher_ = std::thread([this] { keepFlushing(); });
    }
    return true;
}

void RunLog::write(LogLevel, std::string_view message) {
    // The whole entry is built before the lock is taken, so threads wait for each other only while
    // it is handed to the buffer.
    std::string entry = timestampPrefix(nowMs());
    entry.append(message);
    entry.push_back('\n');
    std::lock_guard lock(mutex_);
    if (!file_) {
        return;
    }
    noteFailure(file_->write(entry.data(), entry.size()), "write");
    unflushed_ = true;
}

std::string RunLog::describeCurrentException(std::source_location caughtAt) {
    const std::exception_ptr current = std::current_exception();
    if (!current) {
        return fmt::format("Failure: none being handled\n  caught in: {}", whereText(caughtAt));
    }
    try {
        // Rethrowing is the way to recover the type of the failure. The TavrinError handler comes
        // first because it alone can add where the failure was raised.
        std::rethrow_exception(current);
    } catch (const TavrinError& e) {
        return fmt::format("Failure: {}: {}\n  raised in: {}\n  caught in: {}",
                           demangle(typeid(e).name()), e.what(), whereText(e.where()),
                           whereText(caughtAt));
    } catch (const std::exception& e) {
        return fmt::format("Failure: {}: {}\n  caught in: {}", demangle(typeid(e).name()), e.what(),
                           whereText(caughtAt));
    } catch (...) {
        return fmt::format("Failure: unknown kind\n  caught in: {}", whereText(caughtAt));
    }
}

void RunLog::exception(std::string_view message, std::source_location caughtAt) {
    // Joined into one entry and written by a single call, so no other thread's entry can fall
    // between the message and its description.
    std::string entry(message);
    entry.push_back('\n');
    entry += describeCurrentException(caughtAt);
    write(LogLevel::Error, entry);
}

void RunLog::flush() {
    std::lock_guard lock(mutex_);
    if (file_) {
        noteFailure(file_->flush(), "write");
        unflushed_ = false;
    }
}

void RunLog::sync() {
    std::lock_guard lock(mutex_);
    if (file_) {
        noteFailure(file_->sync(), "make durable");
        unflushed_ = false;
    }
}

}  // namespace tavrin
