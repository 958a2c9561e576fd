// The machine and volume facts of an acquisition record: the Windows half.
#if defined(_WIN32)
#include <windows.h>
// windows.h first: the system headers below need its types.
#include <fmt/format.h>

#include <string>

#include "engine/platform/host_facts.h"
#include "engine/platform/windows_support.h"

namespace tavrin::platform {

using win::narrow;
using win::wide;

// Asks Win32 for the user's name, the time zone in force and the file system behind a folder. A
// failed call is not raised as an error: it comes back as empty text or as a VolumeFacts nobody
// filled in. The functions share no state and can be called in any order.
std::string userName() {
    wchar_t name[257] = {};
    DWORD size = 257;
    return GetUserNameW(name, &size) ? narrow(name) : std::string();
}

std::string timeZoneText() {
    TIME_ZONE_INFORMATION zone{};
    const DWORD kind = GetTimeZoneInformation(&zone);
    if (kind == TIME_ZONE_ID_INVALID) {
        return "";
    }
    const bool daylight = kind == TIME_ZONE_ID_DAYLIGHT;
    const LONG bias = zone.Bias + (daylight ? zone.DaylightBias : zone.StandardBias);
    const std::string name = narrow(daylight ? zone.DaylightName : zone.StandardName);
    // Windows gives the bias in minutes as UTC minus local time, so the sign is turned and minutes
    // become seconds: Bias -60 with DaylightBias -60 gives -120, passed on as 7200.
    const std::string offset = utcOffsetText(-static_cast<std::int64_t>(bias) * 60);
    return name.empty() ? offset : name + " (" + offset + ")";
}

VolumeFacts volumeFacts(const std::string& folder) {
    VolumeFacts facts;
    wchar_t root[MAX_PATH + 1] = {};
    if (!GetVolumePathNameW(wide(folder).c_str(), root, MAX_PATH + 1)) {
        return facts;
    }
    DWORD serial = 0;
    wchar_t filesystem[MAX_PATH + 1] = {};
    if (GetVolumeInformationW(root, nullptr, 0, &serial, nullptr, nullptr, filesystem,
                              MAX_PATH + 1)) {
        facts.filesystem = narrow(filesystem);
        // Zero padding keeps both halves four digits wide: 0x00ABCDEF becomes "00AB-CDEF".
        facts.serial = fmt::format("{:04X}-{:04X}", serial >> 16, serial & 0xFFFF);
    }
    return facts;
}

}  // namespace tavrin::platform
#endif
