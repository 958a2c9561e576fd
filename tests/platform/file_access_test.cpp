// Walking and opening evidence through the platform layer: links reported and never entered,
// long paths, non-ASCII names, a read-only file, a file another process holds open for writing,
// and the status taken from the open file.
#include "engine/platform/file_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "engine/platform/child_process.h"
#include "platform_test_support.h"

namespace tavrin {
namespace {

// Builds scratch folders and files, then lists, opens, reads and stats them through the platform
// layer. The listing and readAll helpers carry most of the checks. The program has two roles,
// chosen in main: normally it runs the tests, but started with --hold-open it becomes a child that
// keeps a file open. main must set this variable before the tests run, since the live-file test
// starts its child from it. Parent and child then keep in step through the child's stdout and a
// release file.
std::string gProgram;  // this test program, started again as the file-holding child

// Keys the entries by name so that checks don't depend on the order the folder is listed in. A
// failed listing is recorded as a test failure but still returns whatever was collected, so
// callers may get an empty map.
std::map<std::string, platform::EntryKind> listing(const std::string& folder) {
    std::vector<platform::DirEntry> entries;
    EXPECT_TRUE(platform::listFolder(folder, entries)) << folder;
    std::map<std::string, platform::EntryKind> kinds;
    for (const auto& e : entries) {
        kinds[e.name] = e.kind;
    }
    return kinds;
}

// Uses EXPECT instead of ASSERT because GoogleTest's fatal assertions return without a value and
// so don't compile in a function that returns a string.
std::string readAll(const std::string& path) {
    platform::EvidenceFile file;
    EXPECT_EQ(file.open(path), platform::OpenResult::Opened) << path << ": " << file.failure();
    std::string content;
    char buffer[4096];
    long long got;
    // A positive result is a byte count, zero is the end of the file and a negative value is a
    // failure. The loop stops on both of the last two, and the check after it tells them apart.
    while ((got = file.read(buffer, sizeof buffer)) > 0) {
        content.append(buffer, static_cast<std::size_t>(got));
    }
    EXPECT_EQ(got, 0) << file.failure();
    return content;
}

TEST(FileAccess, ListsFilesFoldersAndNonAsciiNamesAndReadsThem) {
    test::PlatformTempDir dir;
    // Names outside ASCII are spelled as UTF-8 bytes, so the test doesn't depend on the encoding
    // the compiler assumes for the source.
    const std::string names[] = {"plain.txt", "caf\xC3\xA9.txt", "\xE6\x97\xA5\xE6\x9C\xAC.bin",
                                 "emoji \xF0\x9F\x98\x80.dat", "with space; and,comma.txt"};
    for (const std::string& name : names) {
        test::writeText(dir / name, "content of " + name);
    }
    ASSERT_TRUE(platform::makeFolder(dir / "\xD0\xBF\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0"));
    const auto kinds = listing(dir.path());
    // Five files plus the one folder make six, so entries such as "." and ".." must not be
    // reported.
    ASSERT_EQ(kinds.size(), std::size(names) + 1);
    for (const std::string& name : names) {
        // Stops before at(), which would throw for a name that isn't in the map.
        ASSERT_TRUE(kinds.count(name)) << name;
        EXPECT_EQ(kinds.at(name), platform::EntryKind::File) << name;
        EXPECT_EQ(readAll(dir / name), "content of " + name);
    }
    EXPECT_EQ(kinds.at("\xD0\xBF\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0"), platform::EntryKind::Folder);
    EXPECT_TRUE(platform::isFolder(dir / "\xD0\xBF\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0"));
    EXPECT_TRUE(platform::isRegularFile(dir / names[1]));
    EXPECT_FALSE(platform::pathExists(dir / "missing"));
    platform::EvidenceFile missing;
    EXPECT_EQ(missing.open(dir / "missing"), platform::OpenResult::Missing);
    platform::EvidenceFile folder;
    EXPECT_EQ(folder.open(dir / "\xD0\xBF\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0"),
              platform::OpenResult::NotRegular);
}

TEST(FileAccess, LinksAreReportedAndNeverEntered) {
    test::PlatformTempDir dir;
    test::writeText(dir / "target.txt", "target");
    ASSERT_TRUE(platform::makeFolder(dir / "folder"));
    // The slash binds tighter than the plus, so this is the path of the folder, then a separator,
    // then the file name.
    test::writeText(dir / "folder" + test::PlatformTempDir::separator() + "inside.txt", "inside");
    // The last argument tells whether the target is a folder: false here, true for the folder link
    // below.
    const platform::Outcome linked =
        platform::makeSymbolicLink(dir / "target.txt", dir / "file-link", false);
    if (!linked) {
        GTEST_SKIP() << "this system does not let the test make symbolic links: "
                     << linked.failure();
    }
    const platform::Outcome folderLinked =
        platform::makeSymbolicLink(dir / "folder", dir / "folder-link", true);
    ASSERT_TRUE(folderLinked) << folderLinked.failure();

    const auto kinds = listing(dir.path());
    if (!kinds.count("file-link") && !kinds.count("folder-link")) {
        // Wine 8 answers CreateSymbolicLinkW with success and then lists no link at all.
        GTEST_SKIP() << "the links were reported made but the folder does not list them";
    }
    // The four are target.txt, folder and the two links; inside.txt must not appear among them.
    ASSERT_EQ(kinds.size(), 4u);
    EXPECT_EQ(kinds.at("file-link"), platform::EntryKind::Link);
    EXPECT_EQ(kinds.at("folder-link"), platform::EntryKind::LinkToFolder);
    EXPECT_EQ(kinds.at("folder"), platform::EntryKind::Folder);
    EXPECT_TRUE(platform::isSymbolicLink(dir / "file-link"));
    EXPECT_FALSE(platform::isSymbolicLink(dir / "target.txt"));
    platform::EvidenceFile link;
    EXPECT_EQ(link.open(dir / "file-link"), platform::OpenResult::IsLink)
        << "a final link is never followed when evidence is opened";
}

TEST(FileAccess, PathsLongerThan260CharactersWork) {
    test::PlatformTempDir dir;
    std::string folder = dir.path();
    // With a one-character separator each round adds 41 characters, so the folder alone ends
    // between 400 and 440, well over 260, while each added name stays short enough for common file
    // systems.
    while (folder.size() < 400) {
        folder += test::PlatformTempDir::separator() + std::string(40, 'd');
    }
    const platform::Outcome made = platform::makeFolders(folder);
    ASSERT_TRUE(made) << made.failure();
    const std::string file = folder + test::PlatformTempDir::separator() + "deep \xC3\xA9.txt";
    test::writeText(file, "deep down");
    EXPECT_EQ(listing(folder).at("deep \xC3\xA9.txt"), platform::EntryKind::File);
    EXPECT_EQ(readAll(file), "deep down");
    platform::FileStatus status;
    ASSERT_TRUE(platform::statPath(file, status));
    EXPECT_EQ(status.size, 9u);
}

TEST(FileAccess, AReadOnlyFileIsReadAndItsStatusComesFromTheOpenFile) {
    test::PlatformTempDir dir;
    const std::string file = dir / "read-only.txt";
    test::writeText(file, "cannot change me");
    // Set two days back so that a modification time refreshed by opening or reading would differ
    // clearly; a file written just now could still show the same second.
    const auto modified = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
    std::filesystem::last_write_time(platform::pathFromText(file), modified);
    std::filesystem::permissions(platform::pathFromText(file),
                                 std::filesystem::perms::owner_read |
                                     std::filesystem::perms::group_read |
                                     std::filesystem::perms::others_read);
    platform::FileStatus before;
    ASSERT_TRUE(platform::statPath(file, before));

    platform::EvidenceFile evidence;
    ASSERT_EQ(evidence.open(file), platform::OpenResult::Opened) << evidence.failure();
    EXPECT_TRUE(evidence.status().isRegular());
    EXPECT_EQ(evidence.status().size, 16u);
    EXPECT_EQ(evidence.status().modified.seconds, before.modified.seconds);
    // Compared before the read below, because reading may itself move the access time on some file
    // systems. After the read only the modification time is checked.
    EXPECT_EQ(evidence.status().accessed.seconds, before.accessed.seconds);
    char buffer[64];
    EXPECT_EQ(evidence.read(buffer, sizeof buffer), 16);
    evidence.close();

    platform::FileStatus after;
    ASSERT_TRUE(platform::statPath(file, after));
    EXPECT_EQ(after.modified.seconds, before.modified.seconds) << "reading changes nothing";
    // Write permission is given back before the folder is cleaned up, as Windows normally refuses
    // to delete a read-only file.
    std::filesystem::permissions(platform::pathFromText(file), std::filesystem::perms::owner_all);
}

TEST(FileAccess, AFileHeldOpenForWritingByAnotherProcessIsRead) {
    test::PlatformTempDir dir;
    const std::string file = dir / "live.log";
    const std::string release = dir / "release";
    std::string failure;
    int status = 0;
    auto child =
        platform::ChildProcess::start({gProgram, "--hold-open", file, release},
                                      platform::ChildStreams::OutputPipe, nullptr, failure, status);
    ASSERT_TRUE(child) << "cannot start " << gProgram << ": " << failure;
    std::string said;
    char buffer[256];
    // A pipe may deliver the word in pieces, so the output is gathered until it is complete. A
    // read of zero bytes means the child has ended.
    while (said.find("holding") == std::string::npos) {
        const std::size_t got = child->read(buffer, sizeof buffer);
        ASSERT_GT(got, 0u) << "the child ended before it held the file: " << said;
        said.append(buffer, got);
    }
    EXPECT_EQ(readAll(file), "written by the holder");
    // The file's existence is the signal, so it can be empty. It is made only after the read
    // above, which keeps the child's handle open during that read.
    test::writeText(release, "");
    EXPECT_EQ(child->wait(), 0);
}

// The child side: opens the file for writing, writes, says "holding" and keeps the file open
// until the release file appears.
int holdOpen(const std::string& file, const std::string& release) {
    platform::OutputFile held;
    // 21 is the length of the text. The parent reads it while this handle is still open, so the
    // write must reach the file without waiting for a close. On failure the child exits without
    // saying "holding", which fails the parent's wait.
    if (!held.open(file, platform::OutputFile::Mode::Replace) ||
        !held.write("written by the holder", 21)) {
        return 3;
    }
    std::fputs("holding\n", stdout);
    // Output to a pipe is normally buffered in full, so without the flush the parent would wait
    // until the child exits.
    std::fflush(stdout);
    // Gives up after 3000 waits of 10 ms, about 30 seconds, so a parent that stopped early doesn't
    // leave the child running for good.
    for (int i = 0; i < 3000 && !platform::pathExists(release); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

}  // namespace
}  // namespace tavrin

int main(int argc, char** argv) {
    const auto args = tavrin::platform::utf8Arguments(argc, argv);
    // Four arguments are the program, the flag, the file to hold and the release file. This comes
    // before GoogleTest starts, so the child runs no tests.
    if (args.size() == 4 && args[1] == "--hold-open") {
        return tavrin::holdOpen(args[2], args[3]);
    }
    tavrin::gProgram = args.empty() ? argv[0] : args[0];
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
