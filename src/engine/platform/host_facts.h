#pragma once
// What an acquisition record says of the machine and the source: the user the program runs as,
// the local time zone, and the filesystem and volume serial (or UUID) a folder lies on, each
// empty where the system does not give it.
#include <cstdint>
#include <string>

namespace tavrin::platform {

// The user the program runs as ("alice"; the user ID as text when it has no name).
std::string userName();

// The local time zone now, with its offset from UTC: "CET (UTC+01:00)".
std::string timeZoneText();

// The offset text of a number of seconds east of UTC: "UTC+01:00", "UTC-03:30".
std::string utcOffsetText(std::int64_t secondsEast);

struct VolumeFacts {
    std::string filesystem;  // "ext4", "NTFS"
    std::string serial;      // a volume serial "1A2B-3C4D" or a filesystem UUID
};
VolumeFacts volumeFacts(const std::string& folder);

}  // namespace tavrin::platform
