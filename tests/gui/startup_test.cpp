// Start-up's own steps: the banner and platform lines, the resource paths, PATH on windows.
#include "gui/startup.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "support/test_support.h"

namespace tavrin::gui {
namespace {

using test::RecordingOutput;

// Checks text and paths that start-up computes, with the platform description, platform kind and
// program folder passed in as arguments, so the Windows, macOS and Linux rules can be checked on
// one host. Banner lines are captured in a RecordingOutput and compared in order. The
// resource-folder test is the one that needs real directories, because the choice depends on what
// exists on disk.
TEST(StartupTest, BannerAndPlatformLines) {
    const std::string rule(47, '=');
    struct Case {
        std::string description;
        std::string platformLine;
    };
    const Case cases[] = {
        {"Windows-10-10.0.19045-SP0", "Detected Platform:\tWindows"},
        {"macOS-14.2-arm64-arm-64bit", "Detected Platform: mac_arm"},
        {"macOS-13.1-x86_64-i386-64bit", "Detected Platform: mac"},
    };
    for (const Case& c : cases) {
        RecordingOutput out;
        printBanner(out, c.description);
        EXPECT_EQ(out.lines, (std::vector<std::string>{"Tavrin 1.3.7", std::string(26, '='),
                                                       "OS Platform Build:\t" + c.description,
                                                       c.platformLine, rule}))
            << c.description;
    }
}

TEST(StartupTest, LinuxLineAdmitsNobodyToTheDisplay) {
    // Root is admitted to the X display only by the relaunch under sudo, not at every start.
    RecordingOutput out;
    printBanner(out, "Linux-6.1.0-amd64-x86_64");
    // The exact count rules out an extra line for Linux, and stopping here on a mismatch keeps the
    // index below within range.
    ASSERT_EQ(out.lines.size(), 5u);
    EXPECT_EQ(out.lines[3], "Detected Platform:\tLinux");
}

TEST(StartupTest, ResourcePathsLieBesideTheProgram) {
    EXPECT_EQ(resourcePath("Help/Tavrin-Guide.pdf", PlatformKind::Linux, "/opt/tavrin/bin"),
              QStringLiteral("/opt/tavrin/bin/Help/Tavrin-Guide.pdf"));
    // A trailing slash on the program folder must not yield a double slash in the result.
    EXPECT_EQ(guidePathFor(PlatformKind::Linux, "/opt/tavrin/bin/"),
              QStringLiteral("/opt/tavrin/bin/Help/Tavrin-Guide.pdf"));
    EXPECT_EQ(guidePathFor(PlatformKind::Windows, "C:/Tools/Tavrin"),
              QStringLiteral("C:\\Tools\\Tavrin\\Help\\Tavrin-Guide.pdf"));
    // The folder keeps its closing backslash, the same form the PATH test below appends.
    EXPECT_EQ(sleuthKitFolderFor(PlatformKind::Windows, "C:/Tools/Tavrin"),
              QStringLiteral("C:\\Tools\\Tavrin\\TSK\\"));
    // A relative program folder is made absolute against the current directory.
    EXPECT_EQ(resourcePath("Help/x", PlatformKind::Linux, "relative/bin"),
              QDir("relative/bin").absolutePath() + "/Help/x");
}

TEST(StartupTest, InstalledProgramFindsItsResourcesInShare) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    // Three layouts: usr has Help only under share/tavrin, portable has it next to the program and
    // a share/tavrin folder as well, bare has neither.
    QDir(root).mkpath(QStringLiteral("usr/bin"));
    QDir(root).mkpath(QStringLiteral("usr/share/tavrin/Help"));
    QDir(root).mkpath(QStringLiteral("portable/bin/Help"));
    QDir(root).mkpath(QStringLiteral("portable/share/tavrin"));
    QDir(root).mkpath(QStringLiteral("bare/bin"));
    EXPECT_EQ(resourceFolderFor(root + "/usr/bin"), root + "/usr/share/tavrin");
    // Help/ beside the program wins: the portable layout.
    EXPECT_EQ(resourceFolderFor(root + "/portable/bin"), root + "/portable/bin");
    // Neither: the program's folder, where a missing guide is then reported.
    EXPECT_EQ(resourceFolderFor(root + "/bare/bin"), root + "/bare/bin");
}

TEST(StartupTest, SleuthKitFolderGoesAtTheEndOfPath) {
    // PATH is searched from left to right, so an entry already there is found before the appended
    // folder. The separator follows the platform argument: a semicolon for Windows, a colon for
    // Linux.
    EXPECT_EQ(pathWithFolderAppended("C:\\Windows;C:\\TSK-installed", "C:\\Tavrin\\TSK\\",
                                     PlatformKind::Windows),
              QStringLiteral("C:\\Windows;C:\\TSK-installed;C:\\Tavrin\\TSK\\"));
    EXPECT_EQ(pathWithFolderAppended("/usr/bin", "/opt/tsk/", PlatformKind::Linux),
              QStringLiteral("/usr/bin:/opt/tsk/"));
}

}  // namespace
}  // namespace tavrin::gui
