// Files read through their volume with the host's Sleuth Kit tools, on an NTFS image that holds
// each file at the path it has on the host (so the host file stands for the folder's entry the
// reader checks), mapped as the volume of every drive.
#include "engine/location/volume_file_reader.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/log/run_log.h"
#include "support/ntfs_image.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using test::NtfsImage;
using test::patternBytes;
using test::TempDir;

constexpr std::size_t kCluster = 1024;

// Everything the stream gives, or its failure after "FAILED: ".
std::string readAll(platform::ContentStream& stream) {
    std::string out;
    char buffer[3000];  // not a multiple of a cluster
    for (;;) {
        const long long got = stream.read(buffer, sizeof buffer);
        if (got < 0) {
            return "FAILED: " + stream.failure();
        }
        if (got == 0) {
            return out;
        }
        out.append(buffer, static_cast<std::size_t>(got));
    }
}

class VolumeFileReaderTest : public ::testing::Test {
  protected:
    VolumeFileReaderTest() : image(dir.path(), "volume.img", {512, static_cast<int>(kCluster), 4}) {
        fs::create_directories(dir / "Evidence");
        // The image's folders are the host path's, from its root down.
        std::string inVolume;
        std::vector<std::string> operations;
        for (const auto& part : fs::relative(dir / "Evidence", "/")) {
            inVolume += (inVolume.empty() ? "" : "/") + part.string();
            operations.insert(operations.end(), {"mkdir", inVolume});
        }
        image.apply(operations);
        evidence = inVolume;
    }

    // The file on the image and, unless onlyOnVolume, on the host.
    std::string place(const std::string& name, const std::string& bytes,
                      bool onlyOnVolume = false) {
        image.apply({"append", evidence + "/" + name, image.hostFile(bytes)});
        const fs::path host = dir / "Evidence" / name;
        if (!onlyOnVolume) {
            test::writeFile(host, bytes);
        }
        return host.string();
    }

    StartSectorSettings settings(const std::string& volume, const std::string& tools = "") {
        StartSectorSettings s;
        s.platform = PlatformKind::Windows;
        s.tools = SleuthKitTools{tools, ""};
        s.driveVolumes = {{"*", volume}};
        return s;
    }

    TempDir dir;
    NtfsImage image;
    std::string evidence;
    RunLog log;
};

TEST_F(VolumeFileReaderTest, GivesEachShapeOfFileWholeWithTheSizeItsEntryRecords) {
    const std::string tiny = "resident text of a tiny file\n";
    const std::string first = patternBytes(2, 2 * kCluster);
    const std::string second = patternBytes(3, 3 * kCluster + 17);
    const std::string tinyPath = place("tiny.txt", tiny);
    const std::string fragPath = place("frag.bin", first);
    place("spacer.bin", patternBytes(7, kCluster));
    image.apply({"append", evidence + "/frag.bin", image.hostFile(second)});
    test::writeFile(fragPath, first + second);
    const std::string tail = patternBytes(6, 2 * kCluster);
    image.apply(
        {"writeat", evidence + "/sparse.bin", std::to_string(16 * kCluster), image.hostFile(tail)});
    const std::string sparsePath = (dir / "Evidence" / "sparse.bin").string();
    test::writeFile(sparsePath, "stands for the folder's entry");

    VolumeFileReader reader(settings(image.pathText()), log);
    for (const auto& [path, bytes] : std::vector<std::pair<std::string, std::string>>{
             {tinyPath, tiny},
             {fragPath, first + second},
             {sparsePath, std::string(16 * kCluster, '\0') + tail}}) {
        VolumeOpen opened = reader.open(path);
        ASSERT_TRUE(opened.stream) << path << ": " << opened.failure;
        EXPECT_EQ(opened.status.size, bytes.size()) << path;
        EXPECT_TRUE(readAll(*opened.stream) == bytes) << path;
    }
}

// The volume may still show a file that is gone: a file without its folder's entry is never
// read from an MFT entry that may already hold another file's data.
TEST_F(VolumeFileReaderTest, AFileDeletedBeforeOrWhileItIsReadIsNamedNotRead) {
    const std::string before = place("before.bin", patternBytes(1, 5000), true);
    const std::string during = place("during.bin", patternBytes(2, 5000));
    VolumeFileReader reader(settings(image.pathText()), log);
    const VolumeOpen gone = reader.open(before);
    EXPECT_FALSE(gone.stream);
    EXPECT_EQ(gone.failure, "it was deleted before it could be read through the volume");
    EXPECT_EQ(gone.sharedCause, "");

    VolumeOpen opened = reader.open(during);
    ASSERT_TRUE(opened.stream) << opened.failure;
    fs::remove(during);
    EXPECT_EQ(readAll(*opened.stream),
              "FAILED: it was deleted while it was read through the volume");

    const std::string unknown = (dir / "Evidence" / "not-on-the-volume.bin").string();
    test::writeFile(unknown, "x");
    const VolumeOpen missing = reader.open(unknown);
    EXPECT_FALSE(missing.stream);
    EXPECT_EQ(missing.failure.rfind("ifind found no MFT entry", 0), 0U) << missing.failure;
}

TEST_F(VolumeFileReaderTest, CausesThatHoldForTheWholeVolumeAreShared) {
    const std::string path = place("held.bin", "held");
    const auto fat = dir / "fat.img";
    fs::resize_file((test::writeFile(fat, ""), fat), 4U << 20);
    ASSERT_EQ(test::runCommand({"mkfs.fat", fat.string()}).status, 0);
    for (const auto& [volume, tools, cause] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {fat.string(), "",
              "the volume " + fat.string() +
                  " holds FAT12, and only NTFS volumes are read this way"},
             {image.pathText(), (dir / "none").string(),
              "the Sleuth Kit's tools cannot be started"}}) {
        VolumeFileReader reader(settings(volume, tools), log);
        const VolumeOpen opened = reader.open(path);
        EXPECT_FALSE(opened.stream);
        EXPECT_EQ(opened.sharedCause.rfind(cause, 0), 0U) << opened.sharedCause;
        EXPECT_EQ(opened.failure, opened.sharedCause);
    }
}

}  // namespace
}  // namespace tavrin
