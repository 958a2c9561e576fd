/*
 * Pins the names and paths built from an item's folder, case, item and platform, and the
 * recognition of a kept report by its name. Names are built in one direction and stamps read back
 * in the other, so both must agree on one pattern.
 */
#include "engine/base/case_layout.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(CaseLayout, NamesEveryFileOfTheItem) {
    const CaseLayout layout("/w/TavData/Extractions/C-1/HDD 01", "C-1", "HDD 01",
                            PlatformKind::Linux);
    // Case and item joined by an underscore begin the other names here too, except the two package
    // names, which use the item alone.
    EXPECT_EQ(layout.jobName(), "C-1_HDD 01");
    EXPECT_EQ(layout.report(), "/w/TavData/Extractions/C-1/HDD 01/C-1_HDD 01_Report.csv");
    EXPECT_EQ(layout.tarArchiveName(), "C-1_HDD 01.tar");
    EXPECT_EQ(layout.zipArchiveName(), "C-1_HDD 01.zip");
    EXPECT_EQ(layout.packageName(), "HDD 01.json");
    EXPECT_EQ(layout.packageFilesName(), "HDD 01_VICSFILES");
    EXPECT_EQ(layout.driveAnalysisLogName(), "C-1_HDD 01_FSStatdiskanalysis.log");
    EXPECT_EQ(layout.sealName(), "C-1_HDD 01_Seal.sha256");
    EXPECT_EQ(layout.lockName(), "C-1_HDD 01.lock");
    EXPECT_EQ(layout.keptReportName("20261215T193000Z"), "C-1_HDD 01_Report.20261215T193000Z.csv");
}

// The separator follows the PlatformKind given, not the system the test runs on.
TEST(CaseLayout, WindowsPathsTakeBackslashes) {
    const CaseLayout layout("C:\\T\\TavData\\Extractions\\C\\I", "C", "I", PlatformKind::Windows);
    EXPECT_EQ(layout.report(), "C:\\T\\TavData\\Extractions\\C\\I\\C_I_Report.csv");
}

TEST(CaseLayout, KnowsKeptReportsByName) {
    const CaseLayout layout("/x", "C", "I", PlatformKind::Linux);
    struct Case {
        const char* name;
        const char* stamp;  // nullptr: not a kept report
    };
    // A stamp needs its digits, the closing Z and, after a dash, a number; the prefix must be this
    // layout's own and .csv must end the name.
    const Case cases[] = {
        {"C_I_Report.20261215T193000Z.csv", "20261215T193000Z"},
        {"C_I_Report.20261215T193000Z-2.csv", "20261215T193000Z-2"},
        {"C_I_Report.csv", nullptr},
        {"C_I_Report.20261215T193000.csv", nullptr},
        {"C_I_Report.20261215T193000Z-.csv", nullptr},
        {"C_I_Report.2026121xT193000Z.csv", nullptr},
        {"D_I_Report.20261215T193000Z.csv", nullptr},
        {"C_I_Report.20261215T193000Z.csv.bak", nullptr},
    };
    for (const Case& c : cases) {
        const auto stamp = layout.keptReportStamp(c.name);
        if (c.stamp == nullptr) {
            EXPECT_FALSE(stamp.has_value()) << c.name;
        } else {
            // A missing stamp becomes a dash, which equals no expected stamp, so the case fails
            // and prints its name.
            EXPECT_EQ(stamp.value_or("-"), c.stamp) << c.name;
        }
    }
}

}  // namespace
}  // namespace tavrin
