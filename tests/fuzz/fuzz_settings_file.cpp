// The settings file, on arbitrary bytes: the store must report a file it cannot use and go on
// with an empty map, never fail otherwise.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/settings/settings_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir ? dir : "/tmp") + "/tavrin-fuzz-settings-" +
               std::to_string(::getpid()) + ".json";
    }();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::abort();
    }
    if (size > 0 && std::fwrite(data, 1, size, f) != size) {
        std::abort();
    }
    std::fclose(f);
    tavrin::SettingsStore store(path, [](const std::string&, const std::string&) {});
    (void)store.getEntry("-caseID-", tavrin::SettingsValue(""));
    std::remove(path.c_str());
    return 0;
}
