// The readers that find where an existing archive continues (its TAR member headers, its ZIP
// central directory), on arbitrary bytes written to a scratch file. A TavrinError is the
// expected refusal; anything else is a fault.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/archive/tar_writer.h"
#include "engine/archive/zip_writer.h"
#include "engine/base/tavrin_error.h"
#include "engine/log/run_log.h"

namespace {

std::string scratchFile() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/tavrin-fuzz-continue-" + std::to_string(::getpid());
}

void writeScratch(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::abort();
    }
    if (size > 0 && std::fwrite(data, 1, size, f) != size) {
        std::abort();
    }
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = scratchFile();
    writeScratch(path, data, size);
    try {
        tavrin::TarWriter tar(path, tavrin::PlatformKind::Linux);
        (void)tar.endOfMembers();
    } catch (const tavrin::TavrinError&) {
    }
    writeScratch(path, data, size);
    try {
        tavrin::ZipWriter zip(path);
        (void)zip.memberCount();
    } catch (const tavrin::TavrinError&) {
    }
    std::remove(path.c_str());
    return 0;
}
