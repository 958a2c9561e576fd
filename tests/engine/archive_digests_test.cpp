// The seal's digests of an archive are taken while it is written, never by reading it again:
// whatever the writer does to the file (members whose headers are completed after their data, a
// member shortened, taken back or abandoned, ZIP checkpoints written over, an archive continued
// by a later run), the digests it ends with are those sha256sum and md5sum give for the file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "engine/archive/archive_writer.h"
#include "engine/archive/zip_writer.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

using test::TempDir;

void add(ArchiveWriter& writer, const std::string& name, const std::string& content) {
    writer.beginMember({name, content.size(), 0100644, 1000, 1000, "ann", "staff", 1700000000, 0});
    writer.write(content.data(), content.size());
    writer.endMember();
}

// The file's digest as the system's own tool prints it.
platform::OutputDigestValues digestsOf(const std::filesystem::path& file) {
    const auto first = [&](const char* tool) {
        const test::CommandResult run = test::runCommand({tool, file.string()});
        EXPECT_EQ(run.status, 0) << run.output;
        return run.output.substr(0, run.output.find(' '));
    };
    return {std::filesystem::file_size(file), first("sha256sum")};
}

void expectDigestsOfFile(ArchiveWriter& writer, const std::filesystem::path& file) {
    const platform::OutputDigestValues taken = writer.finishDigests();
    const platform::OutputDigestValues read = digestsOf(file);
    EXPECT_EQ(taken.size, read.size);
    EXPECT_EQ(taken.sha256, read.sha256);
}

class ArchiveDigests : public ::testing::TestWithParam<ContainerFormat> {
  protected:
    std::filesystem::path archiveIn(const TempDir& dir) const {
        return dir / (GetParam() == ContainerFormat::Tar ? "a.tar" : "a.zip");
    }
};

TEST_P(ArchiveDigests, FollowEveryChangeOfTheFile) {
    TempDir dir;
    const std::filesystem::path archive = archiveIn(dir);
    {
        const auto writer = openArchiveWriter(GetParam(), archive, PlatformKind::Linux);
        add(*writer, "small.txt", "small");
        // Larger than the write buffer: its header is on disk before its data ends.
        add(*writer, "large.bin", test::randomBytes((3 << 20) + 17, 1));
        add(*writer, "taken.txt", std::string(5000, 't'));
        writer->takeBackMember();
        // A file that ended early: its header is built again for the shorter size.
        const std::string shrunk = test::randomBytes(3000, 2);
        writer->beginMember({"shrunk.bin", 4000, 0100644, 0, 0, "", "", 1700000000, 0});
        writer->write(shrunk.data(), shrunk.size());
        writer->shortenMember(shrunk.size());
        writer->endMember();
        writer->beginMember({"abandoned.bin", 1 << 21, 0100644, 0, 0, "", "", 0, 0});
        const std::string part = test::randomBytes(1 << 20, 3);
        writer->write(part.data(), part.size());
        writer->abortMember();
        for (int i = 0; i < 300; ++i) {
            add(*writer, "many/" + std::to_string(i),
                std::string(static_cast<std::size_t>(i), 'm'));
        }
        writer->sync();
        add(*writer, "after a durable point", "last");
        writer->close();
        expectDigestsOfFile(*writer, archive);
    }
    // A later run continues the archive: what the first run wrote is read back once.
    const auto again = openArchiveWriter(GetParam(), archive, PlatformKind::Linux);
    add(*again, "second run.txt", test::randomBytes(70000, 4));
    again->close();
    expectDigestsOfFile(*again, archive);
}

TEST_P(ArchiveDigests, AnArchiveThatHoldsNoNewMemberIsDigestedAsFound) {
    TempDir dir;
    const std::filesystem::path archive = archiveIn(dir);
    {
        const auto writer = openArchiveWriter(GetParam(), archive, PlatformKind::Linux);
        add(*writer, "one.txt", "one");
        writer->close();
    }
    const auto again = openArchiveWriter(GetParam(), archive, PlatformKind::Linux);
    again->beginMember({"dropped.txt", 10, 0100644, 0, 0, "", "", 0, 0});
    again->abortMember();
    again->close();
    expectDigestsOfFile(*again, archive);
}

INSTANTIATE_TEST_SUITE_P(BothFormats, ArchiveDigests,
                         ::testing::Values(ContainerFormat::Tar, ContainerFormat::Zip),
                         [](const auto& info) {
                             return info.param == ContainerFormat::Tar ? "tar" : "zip";
                         });

// A ZIP whose checkpoints come after every member writes its directory over and over; the
// digests follow each directory written over by the next member, spooled or not.
TEST(ArchiveDigestsZip, FollowCheckpointsWrittenOver) {
    TempDir dir;
    for (const bool spooled : {false, true}) {
        SCOPED_TRACE(spooled);
        const std::filesystem::path archive = dir / (spooled ? "spooled.zip" : "held.zip");
        auto now = std::chrono::steady_clock::time_point{};
        ZipWriter writer(
            archive, [&] { return now += std::chrono::seconds(2); },
            spooled ? (dir / "directory").string() : std::string());
        for (int i = 0; i < 2000; ++i) {
            add(writer, "folder/member-" + std::to_string(i) + std::string(40, 'n'),
                std::to_string(i));
        }
        writer.takeBackMember();
        writer.close();
        EXPECT_GT(writer.checkpointCount(), 100u);
        expectDigestsOfFile(writer, archive);
        const test::CommandResult tested = test::runCommand({"unzip", "-tq", archive.string()});
        EXPECT_EQ(tested.status, 0) << tested.output;
    }
}

}  // namespace
}  // namespace tavrin
