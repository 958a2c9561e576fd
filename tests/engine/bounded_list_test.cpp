// The lists of the end-of-run summary: the first entries kept, the rest counted and, when asked,
// spooled to a file and read back whole and in order.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/run/run_parameters.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

TEST(BoundedList, KeepsTheFirstEntriesAndReadsTheRestBackFromItsSpool) {
    test::TempDir dir;
    const std::string spool = (dir / "failed.spool").string();
    BoundedList<FailedFile> list;
    list.spoolTo(spool);
    std::vector<FailedFile> given;
    for (std::size_t i = 0; i < kListedInMemory + 5; ++i) {
        // Fields of any bytes: a NUL, a line break, bytes that are not UTF-8, an empty reason.
        given.push_back({"/src/f" + std::to_string(i) + std::string("\0\n\xff", 3),
                         i % 2 ? "Open Failed" : "Read Failed",
                         i % 3 ? "why " + std::string(i, 'w') : ""});
        list.push_back(given.back());
        // The spool file is made at the first entry past those in memory.
        EXPECT_EQ(fs::exists(spool), i >= kListedInMemory) << i;
    }
    EXPECT_EQ(list.size(), kListedInMemory + 5);
    EXPECT_EQ(list.kept().size(), kListedInMemory);
    EXPECT_EQ(list.more(), 5U);
    EXPECT_EQ(list.spoolFailure(), "");
    // Twice: the spool is read back as often as asked, and takes entries after a read back.
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<FailedFile> visited;
        EXPECT_TRUE(list.forEach([&](const FailedFile& file) { visited.push_back(file); }));
        EXPECT_EQ(visited, given);
        given.push_back({"/src/late", "Digest Failed", ""});
        list.push_back(given.back());
    }
    list.clear();
    EXPECT_FALSE(fs::exists(spool));
    EXPECT_TRUE(list.empty());
    // Without a spool the entries past the first are counted only, and the list says so.
    BoundedList<std::string> counted;
    for (std::size_t i = 0; i < kListedInMemory + 1; ++i) {
        counted.push_back(std::to_string(i));
    }
    std::size_t visited = 0;
    EXPECT_FALSE(counted.forEach([&](const std::string&) { ++visited; }));
    EXPECT_EQ(visited, kListedInMemory);
    EXPECT_NE(counted.spoolFailure(), "");
}

}  // namespace
}  // namespace tavrin
