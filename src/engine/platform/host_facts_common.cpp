/*
 * Formats a UTC offset from its sign and whole minutes: -12600 seconds become 210 minutes and give
 * "UTC-03:30".
 */
#include <fmt/format.h>

#include "engine/platform/host_facts.h"

namespace tavrin::platform {

std::string utcOffsetText(std::int64_t secondsEast) {
    const char sign = secondsEast < 0 ? '-' : '+';
    const std::int64_t minutes = (secondsEast < 0 ? -secondsEast : secondsEast) / 60;
    return fmt::format("UTC{}{:02}:{:02}", sign, minutes / 60, minutes % 60);
}

}  // namespace tavrin::platform
