// A member of more than 4 GiB in a ZIP archive that begins more than 4 GiB into its file: the
// sizes, the offsets and the directory's own place all need the ZIP64 fields. The input and the
// data in front of the archive are sparse files of zeros, so the test costs little disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>

#include "engine/archive/archive_writer.h"
#include "engine/archive/zip_writer.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

using test::runCommand;
using test::runPython;
using test::TempDir;

constexpr std::uint64_t kFourGiB = 4ull << 30;

void sparseFile(const std::filesystem::path& file, std::string_view start, std::uint64_t size) {
    test::writeFile(file, start);
    std::filesystem::resize_file(file, size);
}

// Feeds a file's content through write(), as a collection run reads it.
void addFile(ArchiveWriter& writer, const std::filesystem::path& file, const std::string& name) {
    const std::uint64_t size = std::filesystem::file_size(file);
    writer.beginMember({name, size, 0100600, 0, 0, "root", "root", 1700000000, 0});
    const int fd = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::vector<char> buffer(1 << 20);
    ssize_t n;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) {
        writer.write(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    writer.endMember();
}

TEST(Zip64Large, SizesAndOffsetsBeyondFourGiB) {
    TempDir dir;
    const std::filesystem::path archive = dir / "2024-117_HD01.zip";
    const std::uint64_t before = kFourGiB + 4096;
    sparseFile(archive, "data in front that is not a ZIP archive\n", before);
    const std::filesystem::path big = dir / "big.bin";
    const std::uint64_t bigSize = kFourGiB + (1 << 20) + 5;
    sparseFile(big, "", bigSize);
    const std::filesystem::path small = dir / "small.txt";
    test::writeFile(small, "small file after the large one\n");

    {
        const auto writer = openArchiveWriter(ContainerFormat::Zip, archive, PlatformKind::Linux);
        addFile(*writer, big, "evidence/big.bin");
        addFile(*writer, small, "evidence/small.txt");
    }
    {
        // A second session reads the ZIP64 end records and goes on.
        ZipWriter writer(archive);
        EXPECT_EQ(writer.memberCount(), 2u);
        addFile(writer, small, "evidence/again.txt");
    }

    static const char* script = R"(
import sys, zipfile, struct
with zipfile.ZipFile(sys.argv[1]) as z, open(sys.argv[1], 'rb') as raw:
    for i in z.infolist():
        raw.seek(i.header_offset)
        local = raw.read(30)
        name_len, extra_len = struct.unpack('<HH', local[26:30])
        raw.seek(name_len, 1)
        extra = raw.read(extra_len)
        tags = []
        pos = 0
        while pos < len(extra):
            tag, size = struct.unpack('<HH', extra[pos:pos + 4])
            tags.append(hex(tag))
            pos += 4 + size
        print(i.filename, i.file_size, i.compress_size, i.header_offset, i.extract_version,
              struct.unpack('<I', local[22:26])[0] == 0xFFFFFFFF, tags)
    print('testzip', z.testzip())
)";
    // Both readers inflate all 4 GiB; they run side by side.
    auto unzip = std::async(std::launch::async, [&] {
        return runCommand({"unzip", "-t", archive.string()});
    });
    const auto python = runPython(script, {archive.string()});
    EXPECT_EQ(python.status, 0) << python.output;
    const auto lines = test::splitLines(python.output);
    ASSERT_EQ(lines.size(), 4u) << python.output;
    // The large member: sizes in the ZIP64 field of its local header, offset beyond 4 GiB.
    EXPECT_TRUE(lines[0].starts_with("evidence/big.bin " + std::to_string(bigSize) + " "))
        << lines[0];
    EXPECT_NE(lines[0].find(" " + std::to_string(before) + " 45 True ['0x1', '0x5455']"),
              std::string::npos)
        << lines[0];
    EXPECT_TRUE(lines[1].starts_with("evidence/small.txt 31 ")) << lines[1];
    EXPECT_NE(lines[1].find(" 45 False ['0x5455']"), std::string::npos) << lines[1];
    EXPECT_TRUE(lines[2].starts_with("evidence/again.txt 31 ")) << lines[2];
    EXPECT_EQ(lines[3], "testzip None");

    const auto tested = unzip.get();
    EXPECT_EQ(tested.status, 0) << tested.output;
    EXPECT_NE(tested.output.find("No errors detected"), std::string::npos) << tested.output;
}

}  // namespace
}  // namespace tavrin
