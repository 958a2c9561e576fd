#pragma once
// Scratch files and folders a process names after itself, "<stem><marker><process id>-<rest>", so
// that what a killed process left can be told from what a living one still uses: the next start
// removes an entry of its folder only when the name carries the marker and the process of that
// id no longer runs on this machine. Nothing else of the folder is touched.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::platform {

// "<marker><id>-": what a scratch name of this process carries after its stem.
std::string scratchTag(std::string_view marker);

// The id of the process a scratch name carries after `marker`, when it carries one.
std::optional<std::uint64_t> scratchOwner(std::string_view name, std::string_view marker);

// Removes (whole, for a folder) every entry of `folder` whose name carries `marker` and the id of
// a process that is gone. Returns the names removed; an entry that cannot be removed is left.
std::vector<std::string> removeGoneScratch(const std::string& folder, std::string_view marker);

}  // namespace tavrin::platform
