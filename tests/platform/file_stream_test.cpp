// The case-folder file read as a stream: lines across buffer refills, seeking back to the start,
// a name outside ASCII, and the failure text when the file is missing or a folder.
#include "engine/platform/file_stream.h"

#include <string>

#include "platform_test_support.h"

namespace tavrin::test {
namespace {

TEST(FileStream, ReadsEveryLineAcrossRefillsAndSeeksBack) {
    PlatformTempDir dir;
    const std::string file = dir /
                             "Pr\xC3\xBC"
                             "fung \xE6\xA1\x88.csv";
    std::string text;
    for (int i = 0; i < 20000; ++i) {
        text += "row " + std::to_string(i) + "\r\n";  // about 200 KB: several refills
    }
    writeText(file, text);
    platform::FileStream in;
    ASSERT_TRUE(in.open(file)) << in.failure();
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        ASSERT_EQ(line, "row " + std::to_string(rows) + "\r");
        ++rows;
    }
    EXPECT_EQ(rows, 20000);
    EXPECT_FALSE(in.bad());
    in.clear();
    in.seekg(0);
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "row 0\r");
    in.seekg(-7, std::ios::end);
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "19999\r");
}

TEST(FileStream, TellsWhyAFileCannotBeOpened) {
    PlatformTempDir dir;
    for (const std::string& path : {dir / "missing.csv", dir.path()}) {
        platform::FileStream in;
        EXPECT_FALSE(in.open(path)) << path;
        EXPECT_TRUE(in.fail());
        EXPECT_FALSE(in.isOpen());
        EXPECT_FALSE(in.failure().empty()) << path;
    }
}

}  // namespace
}  // namespace tavrin::test
