#include <sstream>

#include "engine/platform/mount_table.h"

namespace tavrin::platform {

namespace {

// Undoes the \ooo escapes the kernel writes for blanks, tabs, new lines and backslashes.
std::string unescapeOctal(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool escape =
            text[i] == '\\' && i + 3 < text.size() &&
            text.substr(i + 1, 3).find_first_not_of("01234567") == std::string_view::npos;
        if (escape) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 3)), nullptr, 8));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// glibc's makedev: how st_dev encodes a major and minor number.
std::uint64_t makeDevice(std::uint64_t major, std::uint64_t minor) {
    return ((major & 0xfffff000ULL) << 32) | ((major & 0xfffULL) << 8) |
           ((minor & 0xffffff00ULL) << 12) | (minor & 0xffULL);
}

}  // namespace

// A line: ID, parent ID, major:minor, root, mount point, options, optional fields, "-", type,
// source, super options.
std::vector<MountEntry> parseMountInfo(std::string_view text) {
    std::vector<MountEntry> entries;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string id, parent, numbers, root, mountPoint, field;
        if (!(fields >> id >> parent >> numbers >> root >> mountPoint)) {
            continue;
        }
        while (fields >> field && field != "-") {
        }
        std::string type;
        const std::size_t colon = numbers.find(':');
        if (field != "-" || !(fields >> type) || colon == std::string::npos) {
            continue;
        }
        try {
            const std::uint64_t major = std::stoull(numbers.substr(0, colon));
            const std::uint64_t minor = std::stoull(numbers.substr(colon + 1));
            entries.push_back({unescapeOctal(mountPoint), type, makeDevice(major, minor)});
        } catch (const std::exception&) {
            // not a number: the line is left out
        }
    }
    return entries;
}

}  // namespace tavrin::platform
