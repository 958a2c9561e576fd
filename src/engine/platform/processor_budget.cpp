/*
 * Works out a thread budget from processor counts and Linux control group quotas. cgroupCpuQuota
 * goes through the cgroup text line by line and reads the quota files of the named groups and
 * their ancestors, while keepTighter retains the smallest ratio with the file it came from.
 * budgetFrom then takes the lowest of online count, affinity count and rounded quota. A quota file
 * that is absent or does not parse counts as no quota and does not stop the search.
 */
#include "engine/platform/processor_budget.h"

#include <fmt/format.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace tavrin::platform {

namespace {

// Keeps at most the first 4096 bytes. Reaching the end of the file early is the normal case, and
// gcount() then gives the length to keep.
std::optional<std::string> readSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string text;
    text.resize(4096);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// Takes digits with an optional minus, after dropping trailing newlines and blanks: "100000\n"
// gives 100000. More than 18 characters are refused, so value cannot overflow a 64-bit long long.
std::optional<long long> parseInteger(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    if (text.empty() || text.size() > 18) {
        return std::nullopt;
    }
    long long value = 0;
    const bool negative = text.front() == '-';
    for (const char c : text.substr(negative ? 1 : 0)) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

std::optional<double> quotaOf(long long quota, long long period) {
    if (quota <= 0 || period <= 0) {
        return std::nullopt;  // -1 (v1) or "max" (v2): no quota
    }
    return static_cast<double>(quota) / static_cast<double>(period);
}

std::optional<double> cfsQuota(const std::string& folder) {
    const auto quota = readSmallFile(folder + "/cpu.cfs_quota_us");
    const auto period = readSmallFile(folder + "/cpu.cfs_period_us");
    if (!quota || !period) {
        return std::nullopt;
    }
    const auto q = parseInteger(*quota);
    const auto p = parseInteger(*period);
    return q && p ? quotaOf(*q, *p) : std::nullopt;
}

// "/a/b/c" -> "/a/b/c", "/a/b", "/a", "": the group and each one above it.
std::vector<std::string> groupAndAncestors(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    std::vector<std::string> groups;
    for (;;) {
        // The root is stored as "" so that appending "/cpu.max" gives a single slash. The loop
        // ends on it, after "/a" has been cut to "/".
        groups.push_back(path == "/" ? "" : path);
        const std::size_t slash = path.rfind('/');
        if (path.empty() || path == "/" || slash == std::string::npos) {
            break;
        }
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
    return groups;
}

// A path from the file must not climb out of the cgroup filesystem.
bool isPlainGroupPath(std::string_view path) {
    return !path.empty() && path.front() == '/' && path.find("/..") == std::string_view::npos;
}

void keepTighter(std::optional<CpuQuota>& best, std::optional<double> processors,
                 const std::string& source) {
    // Strictly less, so on a tie the source found first stays; within one path that is the
    // innermost group.
    if (processors && (!best || *processors < best->processors)) {
        best = CpuQuota{*processors, source};
    }
}

std::string processorsText(double n) {
    return fmt::format("{:g} {}", n, n == 1 ? "processor" : "processors");
}

}  // namespace

// "150000 100000\n" splits at the blank into 150000 and 100000 and gives 1.5; parseInteger drops
// the newline.
std::optional<double> cpuMaxQuota(std::string_view text) {
    const std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos || text.substr(0, blank) == "max") {
        return std::nullopt;
    }
    const auto quota = parseInteger(text.substr(0, blank));
    const auto period = parseInteger(text.substr(blank + 1));
    return quota && period ? quotaOf(*quota, *period) : std::nullopt;
}

std::optional<CpuQuota> cgroupCpuQuota(const std::string& cgroupRoot, std::string_view cgroupText) {
    std::optional<CpuQuota> best;
    std::istringstream lines{std::string(cgroupText)};
    for (std::string line; std::getline(lines, line);) {
        // "<id>:<controllers>:<path>"
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) {
            continue;
        }
        const std::string controllers = line.substr(first + 1, second - first - 1);
        // Everything after the second colon is the path, further colons included.
        const std::string path = line.substr(second + 1);
        if (!isPlainGroupPath(path)) {
            continue;
        }
        // The v2 entry has the form "0::/path", id 0 with no controllers. Its groups lie directly
        // under the root, without a controller folder between.
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            for (const std::string& group : groupAndAncestors(path)) {
                const std::string file = cgroupRoot + group + "/cpu.max";
                if (const auto text = readSmallFile(file)) {
                    keepTighter(best, cpuMaxQuota(*text), file);
                }
            }
            continue;
        }
        std::istringstream names(controllers);
        bool cpu = false;
        for (std::string name; std::getline(names, name, ',');) {
            // Whole names are compared, so "cpuacct" or "cpuset" alone does not count as cpu.
            cpu = cpu || name == "cpu";
        }
        if (!cpu) {
            continue;
        }
        // The v1 cpu controller is mounted as "cpu,cpuacct" or "cpu" (often both, one a link).
        for (const std::string& mount : {controllers, std::string("cpu")}) {
            for (const std::string& group : groupAndAncestors(path)) {
                const std::string folder = cgroupRoot + "/" + mount + group;
                // When controllers is just "cpu", both mounts name the same folder; the second
                // reading changes nothing, because a tie keeps the first.
                keepTighter(best, cfsQuota(folder), folder + "/cpu.cfs_quota_us");
            }
        }
    }
    return best;
}

ProcessorBudget budgetFrom(unsigned online, unsigned inAffinity,
                           const std::optional<CpuQuota>& quota) {
    // A count of 0, which hardware_concurrency() gives when it cannot tell, becomes 1.
    online = std::max(1u, online);
    ProcessorBudget budget{online, processorsText(online)};
    if (inAffinity > 0 && inAffinity < budget.count) {
        budget = {inAffinity, fmt::format("{} of {} in the process's affinity mask", inAffinity,
                                          processorsText(online))};
    }
    if (quota) {
        // With 8 online, 4 in the mask and a quota of 2.5, the count goes from 8 to 4 to 3. A
        // quota of 0.5 gives 1.
        const auto capped = static_cast<unsigned>(std::max(1.0, std::ceil(quota->processors)));
        if (capped < budget.count) {
            budget = {capped, fmt::format("a CPU quota of {} ({})",
                                          processorsText(quota->processors), quota->source)};
        }
    }
    return budget;
}

}  // namespace tavrin::platform
