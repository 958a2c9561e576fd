// The member completed last is taken back out of either archive, once, and only until the next
// one begins; what remains is read whole by python (and, for a ZIP, by Info-ZIP).
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/archive/archive_writer.h"
#include "engine/base/tavrin_error.h"
#include "engine/base/text_render.h"
#include "engine/platform/digest.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

using test::TempDir;

struct Item {
    std::string name;
    std::string content;
};

void add(ArchiveWriter& writer, const Item& item) {
    writer.beginMember(
        {item.name, item.content.size(), 0100644, 1000, 1000, "ann", "staff", 1700000000, 0});
    writer.write(item.content.data(), item.content.size());
    writer.endMember();
}

// Every member's name and content, one "name size md5" line each, in order.
std::string membersOf(const std::filesystem::path& archive) {
    const test::CommandResult read = test::runPython(R"(
import hashlib, sys, tarfile, zipfile
if sys.argv[1].endswith('.zip'):
    z = zipfile.ZipFile(sys.argv[1])
    assert z.testzip() is None
    got = [(i.filename, z.read(i)) for i in z.infolist()]
else:
    t = tarfile.open(sys.argv[1])
    got = [(m.name, t.extractfile(m).read()) for m in t]
for name, data in got:
    print(name, len(data), hashlib.md5(data).hexdigest().upper())
)",
                                                     {archive.string()});
    EXPECT_EQ(read.status, 0) << read.output;
    return read.output;
}

std::string expected(const std::vector<Item>& items) {
    std::string lines;
    for (const Item& item : items) {
        Md5Digest md5;
        md5.update(item.content.data(), item.content.size());
        unsigned char digest[16];
        md5.finish(digest);
        lines +=
            item.name + " " + std::to_string(item.content.size()) + " " + md5Text(digest) + "\n";
    }
    return lines;
}

class ArchiveTakeBack : public ::testing::TestWithParam<ContainerFormat> {};

TEST_P(ArchiveTakeBack, TheLastMemberLeavesTheArchive) {
    const ContainerFormat format = GetParam();
    TempDir dir;
    const std::filesystem::path archive =
        dir / (format == ContainerFormat::Tar ? "a.tar" : "a.zip");
    const auto writer = openArchiveWriter(format, archive, PlatformKind::Linux);
    EXPECT_THROW(writer->takeBackMember(), TavrinError);  // nothing completed yet
    const Item first{"first.txt", std::string(3000, 'f')};
    // A long name: a TAR member of several headers is cut back to its first.
    const Item taken{std::string(120, 'n') + "/taken.txt", test::randomBytes(9000, 3)};
    add(*writer, first);
    const auto kept = std::filesystem::file_size(archive);
    add(*writer, taken);
    writer->takeBackMember();
    EXPECT_EQ(membersOf(archive), expected({first}));
    EXPECT_EQ(std::filesystem::file_size(archive), kept);
    EXPECT_THROW(writer->takeBackMember(), TavrinError);  // only the last one
    const Item second{"second.txt", "second"};
    add(*writer, second);
    writer->beginMember({taken.name, 5, 0100644, 0, 0, "", "", 0, 0});
    EXPECT_THROW(writer->takeBackMember(), TavrinError);  // one is open
    writer->abortMember();
    EXPECT_THROW(writer->takeBackMember(), TavrinError);  // a member began after it
    writer->close();
    EXPECT_EQ(membersOf(archive), expected({first, second}));
    if (format == ContainerFormat::Zip) {
        const test::CommandResult tested = test::runCommand({"unzip", "-t", archive.string()});
        EXPECT_EQ(tested.status, 0) << tested.output;
    }
}

INSTANTIATE_TEST_SUITE_P(BothFormats, ArchiveTakeBack,
                         ::testing::Values(ContainerFormat::Tar, ContainerFormat::Zip),
                         [](const auto& info) {
                             return info.param == ContainerFormat::Tar ? "tar" : "zip";
                         });

}  // namespace
}  // namespace tavrin
