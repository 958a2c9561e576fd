// The parts of the file access that are the same on every system.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

#include "engine/platform/file_access.h"
#include "engine/platform/host_info.h"

namespace tavrin::platform {

namespace {

std::mutex gFaultMutex;
FaultInjection::Rule gFaultRule;
std::atomic<bool> gFaultActive{false};

}  // namespace

void FaultInjection::set(Rule rule) {
    std::lock_guard lock(gFaultMutex);
    gFaultRule = std::move(rule);
    gFaultActive = static_cast<bool>(gFaultRule);
}

void FaultInjection::clear() {
    set(nullptr);
}

bool FaultInjection::shouldFail(Kind kind, const std::string& path) {
    if (!gFaultActive.load(std::memory_order_relaxed)) {
        return false;
    }
    std::lock_guard lock(gFaultMutex);
    return gFaultRule && gFaultRule(kind, path);
}

bool FaultInjection::lockedByEnvironment(const std::string& path) {
    static const std::vector<std::string> paths = [] {
        std::vector<std::string> out;
        const char* value = std::getenv("TAVRIN_FAULT_LOCKED_READS");
        std::string_view rest = value ? value : "";
        while (!rest.empty()) {
            const auto bar = rest.find('|');
            out.emplace_back(rest.substr(0, bar));
            rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
        }
        return out;
    }();
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

bool EvidenceFile::lockedByFault() {
    return FaultInjection::shouldFail(FaultInjection::Kind::Lock, path_) ||
           FaultInjection::lockedByEnvironment(path_);
}

void EvidenceFile::adopt(const std::string& path, std::unique_ptr<ContentStream> stream,
                         const FileStatus& status) {
    close();
    path_ = path;
    stream_ = std::move(stream);
    status_ = status;
    failure_.clear();
    inUse_ = false;
}

long long EvidenceFile::readStream(void* buffer, std::size_t n) {
    const long long got = stream_->read(buffer, n);
    if (got < 0) {
        failure_ = stream_->failure();
    }
    return got;
}

// The entry's times as they are now; the size stays the one given, since the entry's copy of
// the size may lag behind the file's own record while a program holds it.
bool EvidenceFile::streamStatus(FileStatus& now) const {
    if (!entryStatus(path_, now)) {
        return false;
    }
    now.size = status_.size;
    return true;
}

namespace {

// The path absolute, its links followed as far as it exists, "." and ".." resolved, with no
// empty last part ("/a/b/" is "/a/b").
std::filesystem::path resolved(const std::string& text) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::weakly_canonical(
        std::filesystem::absolute(pathFromText(text), error), error);
    path = path.lexically_normal();
    return path.has_filename() || !path.has_parent_path() || path == path.root_path()
               ? path
               : path.parent_path();
}

}  // namespace

bool liesWithin(const std::string& path, const std::string& folder) {
    const std::filesystem::path inner = resolved(path);
    const std::filesystem::path outer = resolved(folder);
    auto in = inner.begin();
    for (auto out = outer.begin(); out != outer.end(); ++out, ++in) {
        if (in == inner.end() || *in != *out) {
            return false;
        }
    }
    return true;
}

bool isTreeRoot(const std::string& folder) {
    const std::filesystem::path path = resolved(folder);
    return path == path.root_path();
}

}  // namespace tavrin::platform
