/*
 * Checks how a source path becomes a member name in an archive, for Windows, Linux and Mac paths.
 * Both formats lose the root, and Windows separators come out as forward slashes; the ZIP name is
 * also fully resolved, while the TAR name keeps inner dot steps and doubled separators as written.
 * Two tables feed one parameterised test that asks for both names of each path, and a last test
 * covers paths that leave no name.
 */
#include "engine/archive/archive_member_name.h"

#include <gtest/gtest.h>

#include "engine/base/tavrin_error.h"

namespace tavrin {
namespace {

struct NameCase {
    PlatformKind kind;
    const char* path;
    const char* zip;
    const char* tar;
};

class MemberNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(MemberNameTest, FormsTheNameOfEachFormat) {
    const NameCase& c = GetParam();
    // The cases have no name generator and are told apart only by an index, so the path is
    // streamed into each failure.
    EXPECT_EQ(memberName(c.path, c.kind, ContainerFormat::Zip), c.zip) << c.path;
    EXPECT_EQ(memberName(c.path, c.kind, ContainerFormat::Tar), c.tar) << c.path;
}

constexpr auto W = PlatformKind::Windows;
constexpr auto L = PlatformKind::Linux;
constexpr auto M = PlatformKind::Mac;

INSTANTIATE_TEST_SUITE_P(
    Windows, MemberNameTest,
    ::testing::Values(NameCase{W, R"(C:\Users\Ann\Docs\a.txt)", "Users/Ann/Docs/a.txt",
                               "Users/Ann/Docs/a.txt"},
                      NameCase{W, R"(\\srv\share\dir\a.txt)", "dir/a.txt", "dir/a.txt"},
                      NameCase{W, R"(C:\Data\..\Case\a.txt)", "Case/a.txt", "Data/../Case/a.txt"},
                      NameCase{W, R"(C:/Data//x\.\y.txt)", "Data/x/y.txt", "Data//x/./y.txt"},
                      NameCase{W, R"(c:\x.txt)", "x.txt", "x.txt"},
                      NameCase{W, R"(C:a.txt)", "a.txt", "a.txt"},
                      NameCase{W, R"(\Data\a.txt)", "Data/a.txt", "Data/a.txt"},
                      NameCase{W, R"(\\?\C:\Data\a.txt)", "Data/a.txt", "Data/a.txt"},
                      NameCase{W, R"(\\?\UNC\srv\share\d\a.txt)", "d/a.txt", "d/a.txt"},
                      NameCase{W, R"(//srv/share/d/a.txt)", "d/a.txt", "d/a.txt"},
                      // Nothing climbs above the top level.
                      NameCase{W, R"(C:\..\..\x.txt)", "x.txt", "x.txt"},
                      NameCase{W, R"(C:\Data\..\..\x.txt)", "x.txt", "Data/../x.txt"},
                      NameCase{W, R"(..\..\Case\x.txt)", "Case/x.txt", "Case/x.txt"},
                      NameCase{W,
                               "C:\\Daten\\\xC3\x9C"
                               "bersicht.txt",
                               "Daten/\xC3\x9C"
                               "bersicht.txt",
                               "Daten/\xC3\x9C"
                               "bersicht.txt"}));

// Depth decides how many .. steps TAR keeps: in /a/./b/../../../c the folders a and b allow two,
// so one is dropped, giving a/./b/../../c, while ZIP resolves it all to c.
INSTANTIATE_TEST_SUITE_P(
    LinuxAndMac, MemberNameTest,
    ::testing::Values(
        NameCase{L, "/home/ann/a.txt", "home/ann/a.txt", "home/ann/a.txt"},
        NameCase{M, "/Users/ann/a.txt", "Users/ann/a.txt", "Users/ann/a.txt"},
        NameCase{L, "/home/ann/../bob/a.txt", "home/bob/a.txt", "home/ann/../bob/a.txt"},
        NameCase{L, "//srv//a.txt", "srv/a.txt", "srv//a.txt"},
        // A backslash and a colon are parts of a name here, not a drive or separator.
        NameCase{L, R"(C:\x\a.txt)", R"(C:\x\a.txt)", R"(C:\x\a.txt)"},
        NameCase{M, R"(/Volumes/C:\x/a.txt)", R"(Volumes/C:\x/a.txt)", R"(Volumes/C:\x/a.txt)"},
        NameCase{L, "../../etc/passwd", "etc/passwd", "etc/passwd"},
        NameCase{L, "/a/./b/../../../c", "c", "a/./b/../../c"},
        NameCase{L, "/../../root/x", "root/x", "root/x"},
        NameCase{L, "/data/\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.txt",
                 "data/\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.txt",
                 "data/\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.txt"}));

TEST(MemberName, ThrowsWhenNothingIsLeftToName) {
    // std::pair deduces const char* from each literal, so paths of different lengths share one
    // type and fit one initializer list.
    for (const auto& [kind, path] : {std::pair{L, "/"}, std::pair{L, ".."}, std::pair{W, R"(C:\)"},
                                     std::pair{W, R"(\\srv\share)"}, std::pair{L, "/a/../.."}}) {
        EXPECT_THROW(memberName(path, kind, ContainerFormat::Zip), TavrinError) << path;
    }
    // These hold only a root and upward steps, so the TAR form, which keeps inner steps, has
    // nothing left either.
    EXPECT_THROW(memberName("/", L, ContainerFormat::Tar), TavrinError);
    EXPECT_THROW(memberName("/../..", L, ContainerFormat::Tar), TavrinError);
}

}  // namespace
}  // namespace tavrin
