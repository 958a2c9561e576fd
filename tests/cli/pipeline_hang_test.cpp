// tavrin-cli collect over trees where a large file is followed by more entries without content
// than there are jobs in flight: empty files, links, files the keyword filter skips. Every run
// must end, under a watchdog, with the same report as a run on one thread.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "support/test_support.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Writes a file, making its folders first.
void writeFile(const fs::path& file, std::string_view content) {
    fs::create_directories(file.parent_path());
    test::writeFile(file, content);
}

constexpr int kManyEntries = 1500;  // more than the jobs in flight between reader and recorder

std::string largeContent() {
    std::string big(3 * 1024 * 1024 + 5, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>((i * 2654435761u) >> 11);
    }
    return big;
}

void largeThenEmptyFiles(const fs::path& root) {
    writeFile(root / "large.bin", largeContent());
    for (int i = 0; i < kManyEntries; ++i) {
        writeFile(root / "sub" / ("empty" + std::to_string(i)), "");
    }
}

void largeThenLinks(const fs::path& root) {
    writeFile(root / "large.bin", largeContent());
    fs::create_directories(root / "sub");
    for (int i = 0; i < kManyEntries; ++i) {
        fs::create_symlink(root / "large.bin", root / "sub" / ("link" + std::to_string(i)));
    }
}

void matchThenMisses(const fs::path& root) {
    writeFile(root / "large-evidence.bin", largeContent());
    for (int i = 0; i < kManyEntries; ++i) {
        writeFile(root / "sub" / ("other" + std::to_string(i) + ".txt"), "some content");
    }
}

// A shared-data tree as a system holds it: a matching documentation folder with a large help
// file, then thousands of small files that match nothing.
void sharedDataTree(const fs::path& root) {
    writeFile(root / "vim" / "doc" / "help.txt", largeContent());
    for (int i = 0; i < 40; ++i) {
        writeFile(root / "vim" / "doc" / ("topic" + std::to_string(i) + ".txt"),
                  std::string(static_cast<std::size_t>(i) * 900, 'd'));
    }
    for (int i = 0; i < kManyEntries; ++i) {
        writeFile(root / "zz-misc" / ("m" + std::to_string(i) + ".dat"), "x");
    }
    writeFile(root / "zz-misc" /
                  "\xc3\x9c"
                  "ber.txt",
              "umlaut");
    writeFile(root / "zz-python" / "module.py", "print()");
}

void largeThenSmallFiles(const fs::path& root) {
    writeFile(root / "large.bin", largeContent());
    for (int i = 0; i < kManyEntries; ++i) {
        writeFile(root / "sub" / ("small" + std::to_string(i)), std::to_string(i));
    }
}

struct HangCase {
    const char* name;
    std::function<void(const fs::path&)> build;
    const char* keywords;  // empty: no keyword file
};

std::string collect(const fs::path& dir, const fs::path& source, const char* keywords,
                    const char* threads) {
    const fs::path work = dir / (std::string("work-") + threads);
    std::vector<std::string> argv = {
        "timeout",   "-k",          "5",         "120",   TAVRIN_CLI_PATH, "collect",
        "--case",    "HANG-0001",   "--item",    "A",     "--source",      source.string(),
        "--workdir", work.string(), "--threads", threads, "--again"};
    if (*keywords) {
        writeFile(dir / "keywords.txt", keywords);
        argv.insert(argv.end(), {"--keywords", (dir / "keywords.txt").string()});
    }
    const test::CommandResult run = test::runCommand(argv);
    // timeout exits with 124 (or 137 after its kill) when the run does not end: a hang.
    EXPECT_NE(run.status, 124) << "the run with " << threads << " thread(s) hangs";
    EXPECT_NE(run.status, 137) << "the run with " << threads << " thread(s) hangs";
    EXPECT_EQ(run.status, 0) << run.output;
    return test::readFile(work / "TavData" / "Extractions" / "HANG-0001" / "A" /
                          "HANG-0001_A_Report.csv");
}

TEST(PipelineHang, EveryTreeEndsWithTheOneThreadReport) {
    const HangCase cases[] = {
        {"a large file, then empty files", largeThenEmptyFiles, ""},
        {"a large file, then links", largeThenLinks, ""},
        {"a large match, then keyword misses", matchThenMisses, "evidence"},
        {"shared data with keywords", sharedDataTree,
         "Zone DOC python \xc3\x9c"
         "ber"},
        {"a large file, then small files", largeThenSmallFiles, ""},
    };
    for (const HangCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.build(dir / "src");
        const std::string one = collect(dir.path(), dir / "src", c.keywords, "0");
        const std::string two = collect(dir.path(), dir / "src", c.keywords, "2");
        EXPECT_FALSE(one.empty());
        EXPECT_EQ(two, one);
    }
}

}  // namespace
}  // namespace tavrin
