// The files a run writes: positioned writes, truncation, appending (alone, and by several writers
// to one log at once), which files a second writer may open, and the settings file's atomic
// replacement.
#include "engine/platform/output_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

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

// Entry `index` of a writer: its mark, its number and a tail whose length varies from nothing to
// more than the writer's buffer.
std::string entryOf(char mark, int index) {
    return std::string(1, mark) + " " + std::to_string(index) + " " +
           std::string(static_cast<std::size_t>(index * 37 % 700), mark) + "\n";
}

// Two writers, each through its own handle as two running programs have, append to one log at
// the same time: every entry arrives whole, none is lost or written over, and each writer's
// entries keep their order.
TEST(OutputFile, SharedAppendKeepsEveryWritersEntriesWhole) {
    test::PlatformTempDir dir;
    const std::string path = dir / "2024-03-07_Tavrin.log";
    constexpr int kEntries = 600;
    constexpr std::array<char, 2> kMarks{'a', 'b'};
    std::array<platform::BufferedOutput, 2> logs{platform::BufferedOutput(512),
                                                 platform::BufferedOutput(512)};
    for (platform::BufferedOutput& log : logs) {
        ASSERT_TRUE(log.open(path, platform::OutputFile::Mode::SharedAppend)) << log.failure();
    }
    std::array<bool, 2> written{};
    std::vector<std::thread> writers;
    for (std::size_t w = 0; w < logs.size(); ++w) {
        writers.emplace_back([&, w] {
            bool ok = true;
            for (int i = 0; i < kEntries; ++i) {
                const std::string entry = entryOf(kMarks[w], i);
                ok = logs[w].write(entry.data(), entry.size()) && ok;
                if (i % 5 == 0) {
                    ok = logs[w].flush() && ok;
                }
            }
            written[w] = logs[w].close() && ok;
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    EXPECT_TRUE(written[0] && written[1]);

    std::map<char, int> next;
    std::istringstream lines(test::readText(path));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        const char mark = line.empty() ? '?' : line[0];
        ASSERT_EQ(line + "\n", entryOf(mark, next[mark])) << "line " << count;
        ++next[mark];
    }
    EXPECT_EQ(next['a'], kEntries);
    EXPECT_EQ(next['b'], kEntries);
}

// While a file is open for writing, only a SharedAppend file lets a second writer in; readers
// are always let in. (POSIX has no share modes: any file may be opened twice there.)
TEST(OutputFile, OnlyASharedAppendFileTakesASecondWriter) {
#if !defined(_WIN32)
    GTEST_SKIP() << "share modes are a Windows matter";
#else
    using Mode = platform::OutputFile::Mode;
    test::PlatformTempDir dir;
    struct Case {
        Mode first;
        bool shared;
    };
    int n = 0;
    for (const Case c :
         {Case{Mode::CreateNew, false}, Case{Mode::Replace, false}, Case{Mode::Append, false},
          Case{Mode::OpenExisting, false}, Case{Mode::SharedAppend, true}}) {
        const std::string path = dir / ("file" + std::to_string(n++));
        if (c.first == Mode::OpenExisting) {
            test::writeText(path, "");
        }
        platform::OutputFile first;
        ASSERT_TRUE(first.open(path, c.first)) << path << ": " << first.failure();
        platform::OutputFile second;
        EXPECT_EQ(second.open(path, Mode::SharedAppend), c.shared) << path;
        for (const Mode exclusive : {Mode::Replace, Mode::Append, Mode::OpenExisting}) {
            platform::OutputFile other;
            EXPECT_FALSE(other.open(path, exclusive)) << path << " is being written";
        }
        std::string content;
        EXPECT_TRUE(platform::readWholeFile(path, content)) << path << " can be read";
    }
#endif
}

TEST(OutputFile, SettingsAreReplacedInOneStepAndNothingIsLeftBeside) {
    test::PlatformTempDir dir;
    const std::string settings = dir / "Tavrin_settings_1.3.7.json";
    EXPECT_TRUE(platform::replaceFileAtomically(settings, "{\"a\": 1}"));
    EXPECT_TRUE(platform::replaceFileAtomically(settings, "{\"a\": 2, \"b\": \"caf\xC3\xA9\"}"));
    EXPECT_EQ(test::readText(settings), "{\"a\": 2, \"b\": \"caf\xC3\xA9\"}");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"Tavrin_settings_1.3.7.json"});

    // A folder that is not there: the failure is told and no temporary file stays behind.
    const std::string nowhere = dir / "missing" + test::PlatformTempDir::separator() + "s.json";
    const platform::Outcome refused = platform::replaceFileAtomically(nowhere, "{}");
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.failure(), "");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"Tavrin_settings_1.3.7.json"});
}

// A file read back whole is a regular file of bounded size: a FIFO or a device planted in its
// place fails at once instead of blocking or filling the memory.
TEST(OutputFile, ReadingBackWholeRefusesWhatIsNotASmallRegularFile) {
    test::PlatformTempDir dir;
    const std::string small = dir / "small.txt";
    test::writeText(small, "0123456789");
    std::string text;
    EXPECT_TRUE(platform::readWholeFile(small, text, 10));
    EXPECT_EQ(text, "0123456789");
    const platform::Outcome tooLarge = platform::readWholeFile(small, text, 9);
    EXPECT_FALSE(tooLarge);
    EXPECT_EQ(tooLarge.failure(), "larger than 9 bytes");
    EXPECT_EQ(text, "");
#ifndef _WIN32
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        const platform::Outcome read = platform::readWholeFile(path, text, 1 << 20);
        EXPECT_FALSE(read) << path;
        EXPECT_EQ(read.failure(), "not a regular file") << path;
    }
#endif
}

}  // namespace
}  // namespace tavrin
