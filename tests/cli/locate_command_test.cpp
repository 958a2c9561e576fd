// The locate command's work, on NTFS images built for each test.
#include "cli/locate_command.h"

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <sstream>

#include "support/ntfs_image.h"
#include "support/test_support.h"

namespace tavrin::cli {
namespace {

using test::NtfsImage;
using test::patternBytes;
using test::TempDir;

// Covers three layouts: a photo of 9000 bytes with clusters of its own, a text small enough to sit
// in its MFT record, and a file whose start was never written.
TEST(Locate, PrintsEachPathWithItsStartSector) {
    TempDir dir;
    NtfsImage image(dir.path(), "volume.img", {512, 4096, 8});
    const std::string photo = patternBytes(21, 9000);
    image.apply({"mkdir", "Bilder", "append", "Bilder/Über uns.jpg", image.hostFile(photo),
                 "append", "tiny.txt", image.hostFile("tiny\n"), "writeat", "sparse.bin", "65536",
                 image.hostFile(photo)});
    std::ostringstream out;
    std::ostringstream err;
    const int status =
        runLocate({image.pathText(), {"Bilder/Über uns.jpg", "/sparse.bin", "tiny.txt"}, false, {}},
                  out, err);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(err.str(), "");
    const auto lines = test::splitLines(out.str());
    ASSERT_EQ(lines.size(), 3U);
    const std::string photoPrefix = "Bilder/Über uns.jpg\t";
    ASSERT_EQ(lines[0].rfind(photoPrefix, 0), 0U);
    // The number after the tab counts sectors of the image, so reading 512 bytes there must give
    // back the start of the photo.
    const std::uint64_t sector = std::stoull(lines[0].substr(photoPrefix.size()));
    EXPECT_EQ(image.bytesAt(sector, 512), photo.substr(0, 512));
    // Writing at offset 65536 leaves the start of the file a hole with no sector behind it, which
    // is printed as 0. The leading slash is accepted and the path is echoed as it was given.
    EXPECT_EQ(lines[1], "/sparse.bin\t0");
    // Five bytes stay resident in the MFT, so the sector is that of the file's record, which
    // begins with the signature FILE.
    const std::uint64_t entry = std::stoull(lines[2].substr(std::string("tiny.txt\t").size()));
    EXPECT_EQ(image.bytesAt(entry, 4), "FILE");
}

// The missing path comes first, so the line for a.bin shows that a failure does not end the loop,
// while the status still stays 1.
TEST(Locate, FailingPathsAreReportedAndSetTheStatus) {
    TempDir dir;
    NtfsImage image(dir.path(), "volume.img", {512, 1024, 4});
    image.apply({"append", "a.bin", image.hostFile(patternBytes(1, 3000))});
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(runLocate({image.pathText(), {"missing.txt", "a.bin"}, false, {}}, out, err), 1);
    EXPECT_EQ(test::splitLines(out.str()).size(), 1U);
    EXPECT_EQ(out.str().rfind("a.bin\t", 0), 0U);
    EXPECT_EQ(err.str().rfind("missing.txt: ", 0), 0U);
    EXPECT_NE(err.str().find("File not found"), std::string::npos);
}

TEST(Locate, VolumeThatIsNotNtfsOrUnreadableFailsEveryPath) {
    TempDir dir;
    const auto fat = dir / "fat.img";
    test::writeFile(fat, "");
    // mkfs.fat takes its size from the file, so the empty file is grown to 4 MiB first.
    std::filesystem::resize_file(fat, 4U << 20);
    ASSERT_EQ(test::runCommand({"mkfs.fat", fat.string()}).status, 0);
    for (const std::string& volume : {fat.string(), (dir / "none.img").string()}) {
        std::ostringstream out;
        std::ostringstream err;
        // $FAT1 is a name the Sleuth Kit itself gives to the first table of a FAT volume, so this
        // lookup could succeed if the file system type were not checked.
        EXPECT_EQ(runLocate({volume, {"$FAT1", "b"}, false, {}}, out, err), 1);
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(test::splitLines(err.str()).size(), 2U) << err.str();
    }
}

TEST(Locate, VerboseShowsTheToolSteps) {
    TempDir dir;
    NtfsImage image(dir.path(), "volume.img", {512, 1024, 4});
    image.apply({"append", "a.bin", image.hostFile(patternBytes(1, 3000))});
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(runLocate({image.pathText(), {"a.bin"}, true, {}}, out, err), 0);
    EXPECT_NE(err.str().find("File System Detected: NTFS"), std::string::npos);
    EXPECT_NE(err.str().find("ifind -a -n \"a.bin\""), std::string::npos);
}

TEST(Locate, SubcommandParsesVolumeAndPaths) {
    TempDir dir;
    NtfsImage image(dir.path(), "volume.img", {512, 1024, 4});
    image.apply({"append", "a.bin", image.hostFile(patternBytes(1, 3000))});
    CLI::App app("tavrin-cli");
    // Starts at a value no run here returns, so the 1 below proves that parsing ran the command
    // and wrote through the reference.
    int exitStatus = -1;
    addLocateCommand(app, exitStatus);
    // Kept in a named string because argv holds only a pointer into it.
    const std::string volume = image.pathText();
    std::vector<const char*> argv{"tavrin-cli",   "locate", "--volume",
                                  volume.c_str(), "a.bin",  "gone.bin"};
    // The subcommand writes to the process's own streams, not to streams passed in, so both are
    // captured around the parse.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    app.parse(static_cast<int>(argv.size()), argv.data());
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(exitStatus, 1);
    EXPECT_EQ(out.rfind("a.bin\t", 0), 0U);
    EXPECT_EQ(err.rfind("gone.bin: ", 0), 0U);

    // Without --volume the parse itself must throw, before any path is looked up.
    CLI::App missingVolume("tavrin-cli");
    addLocateCommand(missingVolume, exitStatus);
    std::vector<const char*> bad{"tavrin-cli", "locate", "a.bin"};
    EXPECT_THROW(missingVolume.parse(static_cast<int>(bad.size()), bad.data()), CLI::ParseError);
}

}  // namespace
}  // namespace tavrin::cli
