/*
 * Builds NTFS volumes in ordinary image files by running outside programs, and reads raw bytes
 * back so a test can compare them with what it stored. The constructor formats the image, hostFile
 * puts content where the tool can read it, and apply hands the operations over; bytesAt then looks
 * at the result by sector. A program that fails surfaces as an exception carrying its output.
 */
#include "support/ntfs_image.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

#include "support/test_support.h"

namespace tavrin::test {

NtfsImage::NtfsImage(const std::filesystem::path& folder, const std::string& name,
                     NtfsLayout layout)
    : folder_(folder), image_(folder / name), layout_(layout) {
    { std::ofstream create(image_, std::ios::binary); }
    // resize_file needs an existing file, hence the empty one made and closed above. The shift
    // counts in units of 2^20 bytes: 16 megabytes become 16,777,216 bytes.
    std::filesystem::resize_file(image_, static_cast<std::uintmax_t>(layout.megabytes) << 20);
    const CommandResult made =
        runCommand({"mkntfs", "-F", "-Q", "-q", "-s", std::to_string(layout.sectorSize), "-c",
                    std::to_string(layout.clusterSize), image_.string()});
    if (made.status != 0) {
        throw std::runtime_error("mkntfs failed: " + made.output);
    }
}

void NtfsImage::apply(const std::vector<std::string>& operations) const {
    std::vector<std::string> argv{TAVRIN_NTFS_IMAGE_TOOL, image_.string()};
    argv.insert(argv.end(), operations.begin(), operations.end());
    const CommandResult done = runCommand(argv);
    if (done.status != 0) {
        throw std::runtime_error("ntfs_image_tool failed: " + done.output);
    }
}

std::string NtfsImage::hostFile(const std::string& content) {
    const auto file = folder_ / ("host-" + std::to_string(++hostFiles_));
    writeFile(file, content);
    return file.string();
}

// The offset is the sector times the layout's sector size: sector 3 of 512 bytes starts at byte
// 1536. Near the end of the image the result is shorter than count.
std::string NtfsImage::bytesAt(std::uint64_t sector, std::size_t count) const {
    std::ifstream in(image_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(sector * static_cast<std::uint64_t>(layout_.sectorSize)));
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

namespace {

std::filesystem::path onSearchPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/bin";
    while (!rest.empty()) {
        // For "/a:/b" this tries /a, then /b; the last entry has no colon, so substr takes all
        // that remains and rest becomes empty.
        const auto colon = rest.find(':');
        const auto candidate = std::filesystem::path(rest.substr(0, colon)) / name;
        if (std::filesystem::exists(candidate)) {
            return candidate;
        }
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    throw std::runtime_error(name + " is not on the search path");
}

}  // namespace

std::filesystem::path windowsSleuthKitFolder(const std::filesystem::path& folder) {
    const auto tools = folder / "TSK";
    std::filesystem::create_directories(tools);
    // create_symlink throws when the link already exists, so a folder can be filled only once.
    for (const char* tool : {"fsstat", "ifind", "istat"}) {
        std::filesystem::create_symlink(onSearchPath(tool), tools / (std::string(tool) + ".exe"));
    }
    return tools;
}

std::string patternBytes(int seed, std::size_t size) {
    std::mt19937 random(static_cast<unsigned>(seed));
    std::string bytes(size, '\0');
    for (auto& b : bytes) {
        b = static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

}  // namespace tavrin::test
