/*
 * Writes CSV reports into a temporary folder and judges them by the bytes on disk. One test sends
 * a single awkward record through the writer, closes it, compares the whole file and then has
 * Python's csv module parse it. The other aims the writer at a folder that does not exist and
 * follows the failure through its state, its exception and the run log.
 */
#include "engine/run/csv_report.h"

#include <gtest/gtest.h>

#include "engine/base/tavrin_error.h"
#include "engine/log/run_log.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

TEST(CsvReportWriter, QuotesEveryFieldAndEndsEveryLineWithCrLf) {
    test::TempDir dir;
    RunLog log;
    const std::string file = (dir / "r.csv").string();
    CsvReportWriter writer(file, kReportHashType, log);
    ASSERT_TRUE(writer.isOpen());
    // The path and name hold a quote, a comma and a bare line feed, the characters that would
    // break an unquoted field. The values after the empty keyword, from the mode 0100644 on, have
    // no column in the report.
    FileRecord record{"/a/say \"hi\", then\nleave.txt",
                      "say \"hi\", then\nleave.txt",
                      0,
                      "2024-03-07T12:30:05+00:00",
                      "2024-03-07T12:30:05+00:00",
                      "2024-03-07T12:30:05+00:00",
                      "D41D8CD98F00B204E9800998ECF8427E",
                      123456,
                      "",
                      0100644,
                      "",
                      "",
                      ""};
    writer.writeRow(record);
    writer.writerClose();
    const std::string text = test::readFile(file);
    // Inner quotes are doubled, and the line feed inside a field stays a bare LF while each record
    // ends in CRLF.
    EXPECT_EQ(text,
              "\"Path\",\"File\",\"Size\",\"Modified Time\",\"Accessed Time\",\"Created Time\","
              "\"MD5\",\"Sector\",\"Keyword\"\r\n"
              "\"/a/say \"\"hi\"\", then\nleave.txt\",\"say \"\"hi\"\", then\nleave.txt\",\"0\","
              "\"2024-03-07T12:30:05+00:00\",\"2024-03-07T12:30:05+00:00\","
              "\"2024-03-07T12:30:05+00:00\",\"D41D8CD98F00B204E9800998ECF8427E\",\"123456\","
              "\"\"\r\n");
    // A reader we did not write agrees.
    const auto read = test::runPython(
        "import csv,sys\n"
        "rows=list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8')))\n"
        "assert len(rows)==2 and rows[1][0]=='/a/say \"hi\", then\\nleave.txt', rows\n"
        "assert rows[1][7]=='123456' and rows[1][8]==''\n",
        {file});
    EXPECT_EQ(read.status, 0) << read.output;
}

TEST(CsvReportWriter, AReportThatCannotBeCreatedIsLoggedAndHasNoFile) {
    test::TempDir dir;
    RunLog log;
    log.open(dir / "x.log");
    // The parent folder is never created, so the open fails; the constructor does not throw but
    // leaves the reason in failure().
    CsvReportWriter writer((dir / "missing" / "r.csv").string(), kReportHashType, log);
    EXPECT_FALSE(writer.isOpen());
    EXPECT_FALSE(writer.failure().empty());
    EXPECT_THROW(writer.writeRow({}), TavrinError);
    log.flush();
    EXPECT_NE(test::readFile(dir / "x.log").find(" CSV File Failure\n"), std::string::npos);
}

}  // namespace
}  // namespace tavrin
