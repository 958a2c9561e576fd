// The files a run writes: positioned writes, truncation, appending, and the settings file's
// atomic replacement.
#include "engine/platform/output_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform_test_support.h"

namespace tavrin {
namespace {

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<platform::DirEntry> entries;
    EXPECT_TRUE(platform::listFolder(folder, entries));
    std::vector<std::string> names;
    for (const auto& e : entries) {
        names.push_back(e.name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(OutputFile, WritesAtOffsetsReadsBackAndTruncates) {
    test::PlatformTempDir dir;
    const std::string path = dir / "archive.bin";
    platform::OutputFile file;
    ASSERT_TRUE(file.open(path, platform::OutputFile::Mode::OpenExisting) == false);
    EXPECT_TRUE(file.missing());
    ASSERT_TRUE(file.open(path, platform::OutputFile::Mode::CreateNew)) << file.failure();
    ASSERT_TRUE(file.writeAt(0, "0123456789", 10));
    ASSERT_TRUE(file.writeAt(4, "ab", 2));
    char back[16] = {};
    EXPECT_EQ(file.readAt(2, back, sizeof back), 8);
    EXPECT_EQ(std::string(back, 8), "23ab6789");
    ASSERT_TRUE(file.truncate(6));
    std::uint64_t size = 0;
    ASSERT_TRUE(file.size(size));
    EXPECT_EQ(size, 6u);
    EXPECT_TRUE(file.isRegular());
    ASSERT_TRUE(file.close());
    EXPECT_EQ(test::readText(path), "0123ab");

    platform::OutputFile again;
    EXPECT_FALSE(again.open(path, platform::OutputFile::Mode::CreateNew))
        << "a new file never replaces an existing one";
    EXPECT_FALSE(again.failure().empty());
}

TEST(OutputFile, AppendAddsAtTheEndThroughABuffer) {
    test::PlatformTempDir dir;
    const std::string path = dir / "2024-03-07_Tavrin.log";
    for (const char* entry : {"first\n", "second\n"}) {
        platform::BufferedOutput log(64);
        ASSERT_TRUE(log.open(path, platform::OutputFile::Mode::Append)) << log.failure();
        ASSERT_TRUE(log.write(entry, std::strlen(entry)));
        ASSERT_TRUE(log.close());
    }
    EXPECT_EQ(test::readText(path), "first\nsecond\n");
}

TEST(OutputFile, SettingsAreReplacedInOneStepAndNothingIsLeftBeside) {
    test::PlatformTempDir dir;
    const std::string settings = dir / "Tavrin_settings_1.3.7.json";
    EXPECT_EQ(platform::replaceFileAtomically(settings, "{\"a\": 1}"), "");
    EXPECT_EQ(platform::replaceFileAtomically(settings, "{\"a\": 2, \"b\": \"caf\xC3\xA9\"}"), "");
    EXPECT_EQ(test::readText(settings), "{\"a\": 2, \"b\": \"caf\xC3\xA9\"}");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"Tavrin_settings_1.3.7.json"});

    // A folder that is not there: the failure is told and no temporary file stays behind.
    const std::string nowhere = dir / "missing" + test::PlatformTempDir::separator() + "s.json";
    EXPECT_NE(platform::replaceFileAtomically(nowhere, "{}"), "");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"Tavrin_settings_1.3.7.json"});
}

}  // namespace
}  // namespace tavrin
