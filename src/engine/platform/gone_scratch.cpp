/*
 * Finds scratch entries by the process id in their names and deletes those whose process is gone.
 * scratchTag() writes the id and scratchOwner() parses it back, so both must keep the same form.
 */
#include "engine/platform/gone_scratch.h"

#include <fmt/format.h>

#include <charconv>
#include <filesystem>
#include <system_error>

#include "engine/platform/file_access.h"
#include "engine/platform/host_info.h"

namespace tavrin::platform {

std::string scratchTag(std::string_view marker) {
    return fmt::format("{}{}-", marker, processId());
}

std::optional<std::uint64_t> scratchOwner(std::string_view name, std::string_view marker) {
    const std::size_t at = name.find(marker);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view rest = name.substr(at + marker.size());
    std::uint64_t id = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), id);
    // The end is tested before `*end` is read, as the view may stop there. With marker ".tmp",
    // "a.tmp412-x" gives 412, while "a.tmp412" and "a.tmp-x" give nothing.
    if (error != std::errc() || end == rest.data() || end == rest.data() + rest.size() ||
        *end != '-') {
        return std::nullopt;
    }
    return id;
}

std::vector<std::string> removeGoneScratch(const std::string& folder, std::string_view marker) {
    std::vector<DirEntry> entries;
    std::vector<std::string> removed;
    if (!listFolder(folder, entries)) {
        return removed;
    }
    for (const DirEntry& entry : entries) {
        const std::optional<std::uint64_t> owner = scratchOwner(entry.name, marker);
        // An id the system has given to a new process counts as alive, so that leftover stays.
        if (!owner || *owner == processId() || processIsAlive(*owner)) {
            continue;
        }
        std::error_code error;
        std::filesystem::remove_all(pathFromText(folder + "/" + entry.name), error);
        if (!error) {
            removed.push_back(entry.name);
        }
    }
    return removed;
}

}  // namespace tavrin::platform
