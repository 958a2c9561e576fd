// The status line of `collect` on a terminal: the figures of the window's progress panel, then
// the file being read, cut in its middle to keep the line within the terminal's width.
#include "cli/run_status_line.h"

#include <gtest/gtest.h>

#include "engine/base/unicode_text.h"

namespace tavrin::cli {
namespace {

ProgressFigures midRun(const std::string& file) {
    ProgressFigures f;
    f.counted = true;
    f.examinationsDone = 3;
    f.examinationsTotal = 10;
    f.bytesDone = 3u << 20;
    f.bytesTotal = 12u << 20;
    f.elapsedSeconds = 10;
    f.currentFile = file;
    f.currentBytes = 400;
    f.currentSize = 1000;
    return f;
}

TEST(RunStatusLine, ShowsWhatTheWindowsProgressShows) {
    const std::string line = runStatusText(midRun("/evidence/big.bin"), 200);
    for (const char* part : {"3.00 MB of 12.0 MB", "3 of 10 files", "307 KB/s", "elapsed 0:00:10",
                             "left 0:00:30", "/evidence/big.bin  (400 B of 1000 B)"}) {
        EXPECT_NE(line.find(part), std::string::npos) << part << "\n" << line;
    }
    ProgressFigures counting;
    counting.elapsedSeconds = 4;
    EXPECT_EQ(runStatusText(counting, 200),
              "Counting the files of the source folder...   elapsed 0:00:04");
}

TEST(RunStatusLine, ALongPathIsCutInItsMiddleToTheWidth) {
    const std::string file = "/evidence/" + std::string(300, 'x') + "/ümlaut-tail.bin";
    for (const std::size_t width : {140u, 200u}) {
        const std::string line = runStatusText(midRun(file), width);
        EXPECT_LE(codePointCount(line), width) << line;
        EXPECT_TRUE(isValidUtf8(line));
        EXPECT_NE(line.find("\u2026"), std::string::npos) << line;
        EXPECT_NE(line.find("(400 B of 1000 B)"), std::string::npos) << line;
    }
    // No room for the file: the figures alone; on a narrow terminal they give way in their
    // middle too, so the line never wraps.
    const std::string figures = midRun(file).figuresText();
    EXPECT_EQ(runStatusText(midRun(file), codePointCount(figures) + 10), figures);
    const std::string narrow = runStatusText(midRun(file), 60);
    EXPECT_LT(codePointCount(narrow), 60u) << narrow;
    EXPECT_TRUE(narrow.starts_with("3.00 MB of 12.0 MB")) << narrow;
    EXPECT_TRUE(narrow.ends_with("left 0:00:30")) << narrow;
}

}  // namespace
}  // namespace tavrin::cli
