#pragma once
// NTFS image files for the start-sector tests, built without mounting: mkntfs makes the empty
// volume, ntfs_image_tool (on libntfs-3g) adds folders, files, named streams, sparse ranges and
// fragments. Files hold deterministic content so a test can find their bytes in the image.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tavrin::test {

struct NtfsLayout {
    int sectorSize;
    int clusterSize;
    int megabytes;
};

class NtfsImage {
  public:
    // Makes an empty NTFS volume in folder/name; throws when mkntfs fails.
    NtfsImage(const std::filesystem::path& folder, const std::string& name, NtfsLayout layout);

    const std::filesystem::path& path() const { return image_; }
    std::string pathText() const { return image_.string(); }
    const NtfsLayout& layout() const { return layout_; }

    // Runs ntfs_image_tool with these operations; throws with its output when it fails.
    void apply(const std::vector<std::string>& operations) const;
    // A host file holding content, to be named in an operation.
    std::string hostFile(const std::string& content);

    // count bytes of the image from the start of sector.
    std::string bytesAt(std::uint64_t sector, std::size_t count) const;

  private:
    std::filesystem::path folder_;
    std::filesystem::path image_;
    NtfsLayout layout_;
    int hostFiles_ = 0;
};

// folder/TSK holding fsstat.exe, ifind.exe and istat.exe: the host's Sleuth Kit tools under
// the names they have on windows. Returns that folder.
std::filesystem::path windowsSleuthKitFolder(const std::filesystem::path& folder);

// size bytes that differ from file to file (seed) and from block to block.
std::string patternBytes(int seed, std::size_t size);

}  // namespace tavrin::test
