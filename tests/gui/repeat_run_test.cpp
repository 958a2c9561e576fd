// The question before a run into an item that holds a collection: what "Add to it" does to each
// file for every combination of the item's archive and package, the run's format and switches,
// and a last run that was stopped or torn; the run it launches keeps one verifiable record.
#include "gui/repeat_run.h"

#include <gtest/gtest.h>

#include <QDir>

#include "support/test_support.h"

namespace tavrin::gui {
namespace {

using test::TempDir;

// One row of the table: what the item already holds, what the form asks for, and the expected
// question and settings. The rows are plain aggregates filled by position, so a field added or
// moved here shifts the values in each row below.
struct Case {
    const char* name;
    // The item.
    std::optional<ContainerFormat> held;  // its archive
    bool heldPackage;
    bool stopped;
    // Reaches the question only as an incomplete held archive, so it has an effect only in a row
    // that also sets held.
    bool torn;
    // The run as the form asks for it.
    bool archive;
    ContainerFormat format;
    bool package;
    // What the question says and what "Add to it" runs.
    const char* addLabel;
    // Fragments looked for anywhere in the question's text, in no order; the wording around them
    // is free to change.
    std::vector<const char*> says;
    bool runArchive;
    // What the launched run must write, which can differ from format: with a ZIP held and TAR
    // asked for, this is ZIP.
    std::optional<ContainerFormat> runFormat;
    bool runPackage;
};

// Contents of an archive with n whole members; complete is false for one that breaks off before
// its end.
ArchiveContents members(std::int64_t n, bool complete = true) {
    return {n, complete};
}

// Works on hand-made ItemState values, so no archive or report has to exist on disk. Each row goes
// through repeatRunQuestion once, and both its text and the settings it hands to the run are
// compared.
TEST(RepeatRunQuestion, SaysWhatHappensToEachFileForEveryCombination) {
    TempDir dir;
    const CaseLayout layout((dir / "C-1" / "HD01").string(), "C-1", "HD01", PlatformKind::Linux);
    const auto tar = ContainerFormat::Tar;
    const auto zip = ContainerFormat::Zip;
    // Expected in the first row only. The stamp in the kept name is the report's write time set in
    // the loop below, 2024-03-05 10:11:12 UTC, in its compact form 20240305T101112Z.
    const char* kept =
        "Report: C-1_HD01_Report.csv is kept as C-1_HD01_Report.20240305T101112Z.csv; "
        "a new C-1_HD01_Report.csv lists this run's files.";
    // In each row the first four values after the name are the item, the next three the form, and
    // the last three the run that "Add to it" starts. Where the two sides differ, what the item
    // holds wins: a held TAR is appended to even with the archive switched off, and a held package
    // is built even with the package switched off.
    const Case cases[] = {
        {"same format",
         tar,
         false,
         false,
         false,
         true,
         tar,
         false,
         "Add to it",
         {kept,
          "Archive: this run's files are appended to C-1_HD01.tar; its 3 earlier members "
          "stay in it.",
          "Package: none, as \"Create VICS JSON Package\" is off.", "The last run into it ended."},
         true,
         tar,
         false},
        {"other format",
         zip,
         false,
         false,
         false,
         true,
         tar,
         false,
         "Add to it as ZIP",
         {"\"Add to it as ZIP\" does this:", "appended to C-1_HD01.zip",
          "The item's archive is ZIP although TAR is chosen: this run writes ZIP"},
         true,
         zip,
         false},
        {"archive off, item has one",
         tar,
         false,
         false,
         false,
         false,
         zip,
         false,
         "Add to it",
         {"appended to C-1_HD01.tar",
          "\"Add Files to Archive\" is off, but one item keeps one "
          "archive"},
         true,
         tar,
         false},
        {"no archive yet",
         std::nullopt,
         false,
         false,
         false,
         true,
         zip,
         false,
         "Add to it",
         {"Archive: C-1_HD01.zip is created with this run's files."},
         true,
         zip,
         false},
        {"package on, item has one",
         tar,
         true,
         false,
         false,
         true,
         tar,
         true,
         "Add to it",
         {"- the package HD01.json",
          "Package: HD01.json is written anew and lists this run's "
          "files; the copies of earlier runs stay in HD01_VICSFILES."},
         true,
         tar,
         true},
        {"package off, item has one",
         tar,
         true,
         false,
         false,
         true,
         tar,
         false,
         "Add to it",
         {"\"Create VICS JSON Package\" is off, but the package is built all the same"},
         true,
         tar,
         true},
        {"package on, none yet",
         tar,
         false,
         false,
         false,
         true,
         tar,
         true,
         "Add to it",
         {"Package: HD01.json and HD01_VICSFILES are created."},
         true,
         tar,
         true},
        {"last run stopped",
         tar,
         false,
         true,
         false,
         true,
         tar,
         false,
         "Add to it",
         {"The last run into it was stopped before the end of its source folder: /ev/big.bin was "
          "being collected and was left out"},
         true,
         tar,
         false},
        {"last run torn",
         tar,
         false,
         false,
         true,
         true,
         tar,
         false,
         "Add to it",
         {"The last run into it was interrupted: its report or archive ends in the middle of a "
          "file"},
         true,
         tar,
         false},
    };
    for (const Case& c : cases) {
        // A fresh state for each row, so nothing set for one row carries over into the next. The
        // report is complete in each of them, which leaves the archive as the only source of a
        // torn last run.
        ItemState state;
        state.report = ReportContents{3, true};
        state.reportWritten = QDateTime(QDate(2024, 3, 5), QTime(10, 11, 12), Qt::UTC);
        // An empty held equals neither format, so the "no archive yet" row leaves both archive
        // fields unset. The 3 is the count the first row expects back as "its 3 earlier members".
        if (c.held == tar) {
            state.tar = members(3, !c.torn);
        } else if (c.held == zip) {
            state.zip = members(3, !c.torn);
        }
        state.package = c.heldPackage;
        state.lastRunStopped = c.stopped;
        state.lastRunDropped = c.stopped ? QStringLiteral("/ev/big.bin") : QString();
        RunParameters run;
        run.archiveEnabled = c.archive;
        run.containerFormats = c.format;
        run.jsonEnabled = c.package;
        const auto q = repeatRunQuestion(layout, run, state, QStringLiteral("HD01-2"));
        // The checks below dereference q, so a row that brings up no question has to end the test
        // here.
        ASSERT_TRUE(q) << c.name;
        EXPECT_EQ(q->addLabel, QString(c.addLabel)) << c.name;
        for (const char* text : c.says) {
            EXPECT_TRUE(q->text.contains(QString::fromUtf8(text))) << c.name << ": " << text << "\n"
                                                                   << q->text.toStdString();
        }
        // Times in UTC, as everywhere else in the record.
        EXPECT_TRUE(q->text.contains("2024-03-05 10:11:12 UTC")) << q->text.toStdString();
        EXPECT_TRUE(
            q->text.contains("\"New Item #\" is the safe choice: it leaves this item as it "
                             "is and puts HD01-2 in the Item # field"))
            << c.name;
        EXPECT_EQ(q->archiveEnabled, c.runArchive) << c.name;
        EXPECT_EQ(q->format, c.runFormat) << c.name;
        EXPECT_EQ(q->jsonEnabled, c.runPackage) << c.name;
    }
}

// A default ItemState stands for an item that holds nothing, and then no question comes back at
// all. The free number is looked up on disk: with HD01-2 already there as a folder, the next one
// offered for HD01 is HD01-3.
TEST(RepeatRunQuestion, AnEmptyItemAsksNothingAndTheNewItemNumberIsFree) {
    TempDir dir;
    const CaseLayout layout((dir / "C-1" / "HD01").string(), "C-1", "HD01", PlatformKind::Linux);
    EXPECT_FALSE(repeatRunQuestion(layout, RunParameters{}, ItemState{}, "HD01-2"));
    std::filesystem::create_directories(dir / "C-1" / "HD01-2");
    EXPECT_EQ(freeItemId(QString::fromStdString((dir / "C-1").string()), "HD01"),
              QStringLiteral("HD01-3"));
}

}  // namespace
}  // namespace tavrin::gui
