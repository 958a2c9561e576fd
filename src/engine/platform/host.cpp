// What the engine asks of the machine it runs on.
#include <sys/utsname.h>

#include <string>

#include "engine/platform_kind.h"

namespace tavrin {

std::string hostPlatformDescription() {
    utsname names{};
    if (uname(&names) != 0) {
        return "Unknown";
    }
#if defined(__APPLE__)
    const std::string system = "macOS";
#else
    const std::string system = names.sysname;
#endif
    return system + "-" + names.release + "-" + names.machine;
}

}  // namespace tavrin
