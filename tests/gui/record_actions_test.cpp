// "Save as PDF" prints the acquisition record with Qt's own printing: the PDF's text, as
// pdftotext reads it, holds the case, the examiner and an output's digest.
#include "gui/record_actions.h"

#include <gtest/gtest.h>

#include <cctype>

#include "engine/run/acquisition_record.h"
#include "support/test_support.h"

namespace tavrin::gui {
namespace {

TEST(RecordActionsTest, SaveAsPdfPrintsTheRecordPage) {
    test::TempDir dir;
    AcquisitionRecord record;
    record.caseFacts = {{"Case", "PDF-0001"}, {"Item", "A"}, {"Examiner", "Ann <Examiner>"}};
    record.run.id = "2024-03-07T12:30:05+00:00, process 1 on lab";
    record.run.ending = "Completed";
    record.outputs = {{"PDF-0001_A_Report.csv", 10, std::string(64, 'c')}};
    record.sealed = true;
    record.sealName = "PDF-0001_A_Seal.sha256";
    test::writeFile(dir / "record.html", acquisitionRecordHtml(record));
    const QString pdf = QString::fromStdString((dir / "record.pdf").string());
    const QString failure =
        printRecordToPdf(QString::fromStdString((dir / "record.html").string()), pdf);
#if !defined(TAVRIN_HAVE_PRINT_SUPPORT)
    GTEST_SKIP() << "this Qt has no printing: " << failure.toStdString();
#endif
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const test::CommandResult text = test::runCommand({"pdftotext", pdf.toStdString(), "-"});
    ASSERT_EQ(text.status, 0) << text.output;
    std::string flat;
    for (const char c : text.output) {
        flat += std::isspace(static_cast<unsigned char>(c)) ? "" : std::string(1, c);
    }
    for (const std::string& wanted :
         {std::string("PDF-0001"), std::string("Ann<Examiner>"), std::string(64, 'c')}) {
        EXPECT_NE(flat.find(wanted), std::string::npos) << wanted << "\n" << text.output;
    }
    // A record that is not there is said, not printed.
    EXPECT_FALSE(
        printRecordToPdf(QString::fromStdString((dir / "none.html").string()), pdf).isEmpty());
}

}  // namespace
}  // namespace tavrin::gui
