// Facts that do not depend on the system the program runs on.
#include <fmt/format.h>

#include "engine/base/resource_path.h"
#include "engine/platform/host_info.h"
#include "engine/platform/program_file.h"

namespace tavrin::platform {

std::filesystem::path pathFromText(const std::string& text) {
    // char8_t makes the path take the bytes as UTF-8; from a plain std::string, Windows would
    // decode them with the active code page.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Clang defines __GNUC__ as well, so it has to be tested first or it would be reported as GCC.
std::string compilerDescription() {
#if defined(__clang__)
    return fmt::format("Clang {}", __clang_version__);
#elif defined(__GNUC__)
    return fmt::format("GCC {}.{}.{}", __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__);
#else
    return "an unknown compiler";
#endif
}

std::string programFolder() {
    const std::string file = programFile();
    return file.empty() ? std::string() : pathText(pathFromText(file).parent_path());
}

std::string addSleuthKitFolderToSearchPath(PlatformKind kind, const std::string& baseFolder) {
    if (!isWindows(kind)) {
        return {};
    }
    const std::string folder = sleuthKitFolderFor(kind, baseFolder);
    appendToSearchPath(folder);
    return folder;
}

}  // namespace tavrin::platform
