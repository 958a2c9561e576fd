// The record's text forms, each against the rule it keeps: markup escaping, the bodyfile's
// names, modes and lines, the DFXML's fileobjects and the byte offset of a start sector, the
// record page and the run sections it carries over, the examiner's texts, the run record's
// "who" line and the kept names of the forms.
#include <gtest/gtest.h>

#include <string>

#include "engine/base/case_layout.h"
#include "engine/base/markup_text.h"
#include "engine/run/acquisition_record.h"
#include "engine/run/bodyfile_writer.h"
#include "engine/run/dfxml_writer.h"
#include "engine/run/run_record.h"
#include "engine/run/start_checks.h"

namespace tavrin {
namespace {

TEST(MarkupText, EscapesMarkupAndShowsWhatMarkupCannotCarry) {
    // Tab, line feed and return become numeric references, so they survive a round trip. Other
    // control bytes, and bytes that are not UTF-8, become a visible \xNN with upper-case digits.
    // C2 85 is valid UTF-8 but encodes the control character U+0085, so both its bytes are shown.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain name.txt", "plain name.txt"},
        {"<script>alert(1)</script>.txt", "&lt;script&gt;alert(1)&lt;/script&gt;.txt"},
        {"a&b \"q\" 'r'", "a&amp;b &quot;q&quot; &#39;r&#39;"},
        {"tab\tline\nret\r", "tab&#9;line&#10;ret&#13;"},
        {std::string("bell\x07") + "del\x7f", "bell\\x07del\\x7F"},
        {"\xff\xfe.bin", "\\xFF\\xFE.bin"},
        {"\xc2\x85 next line", "\\xC2\\x85 next line"},
        {"Résumé 日本", "Résumé 日本"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(markupEscaped(c.in), c.out) << c.in;
        // What can be carried comes back as it was; the rest stays visible.
        const bool carried = c.out.find("\\x") == std::string::npos;
        // The rows with \xNN hold no references, so unescaping must leave them unchanged: the
        // visible form is one-way.
        EXPECT_EQ(markupUnescaped(c.out), carried ? c.in : c.out) << c.in;
    }
}

TEST(Bodyfile, NamesAndModesAsTheSleuthKitWritesThem) {
    // The bar separates the fields of a bodyfile line, so a raw one would shift all later fields.
    // The percent sign starts an escape and must be escaped as well, or a name that really
    // contains %7C would read like an escaped bar.
    EXPECT_EQ(bodyfileName("/ev/a|b%c.txt"), "/ev/a%7Cb%25c.txt");
    EXPECT_EQ(bodyfileName("new\nline\x7f"), "new%0Aline%7F");
    EXPECT_EQ(bodyfileName("Résumé"), "Résumé");
    // The type letter stands on both sides of the slash. Special bits replace an execute letter:
    // 0104755 has set-user-ID over an executable owner, giving rws, while 0102640 has set-group-ID
    // without group execute, giving a capital S. In 041777 the sticky bit turns the last x into t.
    const struct {
        std::uint32_t mode;
        const char* text;
    } modes[] = {{0100644, "r/rrw-r--r--"}, {0104755, "r/rrwsr-xr-x"}, {0102640, "r/rrw-r-S---"},
                 {040755, "d/drwxr-xr-x"},  {041777, "d/drwxrwxrwt"},  {0120777, "l/lrwxrwxrwx"}};
    for (const auto& m : modes) {
        EXPECT_EQ(bodyfileMode(m.mode), m.text) << std::oct << m.mode;
    }
}

TEST(Bodyfile, TheThirdTimeIsTheStatusChangeOrTheCreationBySystem) {
    // The digest is given in upper case and expected in lower case. The size of 12 comes from the
    // record, as the status is given none.
    FileRecord record;
    record.path = "/ev/x|y";
    record.size = 12;
    record.md5 = "0123456789ABCDEF0123456789ABCDEF";
    platform::FileStatus status;
    status.inode = 77;
    status.mode = 0100600;
    status.uid = 1000;
    status.gid = 100;
    status.accessed.seconds = 1000;
    status.modified.seconds = 2000;
    status.created.seconds = 3000;
    // The last four fields are accessed, modified, changed and created. The single created value,
    // 3000, fills the third of them on Linux and the fourth on Windows; the one without a value is
    // 0.
    EXPECT_EQ(bodyfileLine(record, status, PlatformKind::Linux),
              "0123456789abcdef0123456789abcdef|/ev/x%7Cy|77|r/rrw-------|1000|100|12|1000|2000|"
              "3000|0\n");
    EXPECT_EQ(bodyfileLine(record, status, PlatformKind::Windows),
              "0123456789abcdef0123456789abcdef|/ev/x%7Cy|77|r/rrw-------|1000|100|12|1000|2000|0|"
              "3000\n");
}

TEST(Dfxml, AStartSectorLiesAtItsSectorTimesTheSectorSize) {
    // 2048 * 512 = 1048576. Zero and negative sectors give no offset, so a caller cannot mistake
    // "not found" for the start of the image. The last case would be 2^62 * 2^9 = 2^71, which must
    // be refused before it wraps round.
    EXPECT_EQ(startSectorOffset(2048, 512), 1048576u);
    EXPECT_EQ(startSectorOffset(63, 4096), 258048u);
    EXPECT_EQ(startSectorOffset(0, 512), std::nullopt);                      // not found
    EXPECT_EQ(startSectorOffset(-1, 512), std::nullopt);                     // never a sector
    EXPECT_EQ(startSectorOffset(2048, 0), std::nullopt);                     // the size is unknown
    EXPECT_EQ(startSectorOffset(std::int64_t{1} << 62, 512), std::nullopt);  // past 64 bits
}

TEST(Dfxml, AFileObjectHoldsNameSizeTimesRunAndDigests) {
    FileRecord record;
    record.path = "C:\\Ev\\<a>&b.txt";
    record.size = 5;
    record.modified = "2024-03-07T12:30:05+00:00";
    record.accessed = "2024-03-08T12:30:05+00:00";
    record.created = "2024-03-01T00:00:00+00:00";
    record.md5 = "ABCDEF0123456789ABCDEF0123456789";
    // Only MD5 and SHA-256 are set. The SHA-1 stays empty, and an empty digest must leave no
    // element behind.
    record.sha256 = std::string(64, 'F');
    // The same record is written for both systems: its created time becomes crtime on Windows and
    // ctime on Linux, with the other element absent. The image offset passed here yields a byte
    // run; the Linux call passes none and must have no byte_runs element.
    const std::string windows = dfxmlFileObject(record, PlatformKind::Windows, 1048576);
    EXPECT_NE(windows.find("<filename>C:\\Ev\\&lt;a&gt;&amp;b.txt</filename>"), std::string::npos);
    EXPECT_NE(windows.find("<filesize>5</filesize>"), std::string::npos);
    EXPECT_NE(windows.find("<crtime>2024-03-01T00:00:00+00:00</crtime>"), std::string::npos);
    EXPECT_EQ(windows.find("<ctime>"), std::string::npos);
    EXPECT_NE(windows.find("<byte_run file_offset=\"0\" img_offset=\"1048576\"/>"),
              std::string::npos);
    EXPECT_NE(windows.find("<hashdigest type=\"md5\">abcdef0123456789abcdef0123456789"),
              std::string::npos);
    EXPECT_NE(windows.find("<hashdigest type=\"sha256\">" + std::string(64, 'f')),
              std::string::npos);
    EXPECT_EQ(windows.find("type=\"sha1\""), std::string::npos);
    const std::string linux = dfxmlFileObject(record, PlatformKind::Linux, std::nullopt);
    EXPECT_NE(linux.find("<ctime>2024-03-01T00:00:00+00:00</ctime>"), std::string::npos);
    EXPECT_EQ(linux.find("<crtime>"), std::string::npos);
    EXPECT_EQ(linux.find("<byte_runs>"), std::string::npos);
    EXPECT_NE(dfxmlFailureObject("/e/<x>", "Open Failed: Permission denied")
                  .find("<error>Open Failed: Permission denied</error>"),
              std::string::npos);
}

// Builds a record with script tags in two places that reach the page by different routes: a case
// fact and the path of an item not collected. Three such items are listed out of a total of 2500,
// so the page also has to name the file with the rest.
AcquisitionRecord hostileRecord() {
    AcquisitionRecord record;
    record.caseFacts = {{"Case", "C-1"}, {"Item", "I"}, {"Examiner", "<script>x()</script>"}};
    record.run.started = "2024-03-07T12:30:05+00:00";
    record.run.id = record.run.started + ", process 7 on lab";
    record.run.ending = "Completed";
    record.outputs = {{"C-1_I_Report.csv", 10, std::string(64, 'a')}};
    record.sealed = true;
    record.sealName = "C-1_I_Seal.sha256";
    for (int i = 0; i < 3; ++i) {
        record.notCollected.first.push_back({"/e/<script>alert(1)</script>.fifo", "a FIFO"});
    }
    record.notCollected.total = 2500;
    record.notCollected.rest = "C-1_I_NotCollected.csv";
    return record;
}

TEST(AcquisitionRecordPage, EveryTextIsEscapedAndNothingRuns) {
    const std::string html = acquisitionRecordHtml(hostileRecord());
    // Searching for the opening alone also catches a tag with attributes. It means the page may
    // hold no script element of its own either.
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;.fifo"), std::string::npos);
    // This policy makes a browser refuse whatever it does not expressly allow, a second barrier
    // should an escape be missed.
    EXPECT_NE(html.find("default-src 'none'"), std::string::npos);
    EXPECT_EQ(html.find("http://"), std::string::npos);  // no outside resource
    // The 3 is the length of the listed part and 2500 the separate total; the two are independent
    // fields.
    EXPECT_NE(html.find("The first 3 are listed; all 2500 are in C-1_I_NotCollected.csv"),
              std::string::npos);
    EXPECT_NE(html.find("sha256sum -c C-1_I_Seal.sha256"), std::string::npos);
}

TEST(AcquisitionRecordPage, EarlierRunsAreCarriedOverButNotThisRunsStart) {
    AcquisitionRecord first = hostileRecord();
    const std::string earlier = acquisitionRecordHtml(first);
    std::vector<std::string> sections = earlierRunSections(earlier);
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_TRUE(isSectionOfRun(sections[0], first.run.id));
    // Both runs start in the same second, so the start time cannot tell them apart; the whole id,
    // process number included, has to match.
    EXPECT_FALSE(isSectionOfRun(sections[0], "2024-03-07T12:30:05+00:00, process 8 on lab"));
    AcquisitionRecord second = hostileRecord();
    second.run.id = "2024-03-07T12:30:05+00:00, process 8 on lab";  // the same second
    second.earlierRuns = sections;
    const std::vector<std::string> both = earlierRunSections(acquisitionRecordHtml(second));
    // The second page is parsed again: the carried section comes first and the page's own run
    // last.
    ASSERT_EQ(both.size(), 2u);
    // The section must come back byte for byte. Escaping it again on the way would change it a
    // little more with each further run.
    EXPECT_EQ(both[0], sections[0]);
    EXPECT_TRUE(isSectionOfRun(both[1], second.run.id));
    EXPECT_TRUE(earlierRunSections("<html>no runs</html>").empty());
}

TEST(ExaminerText, ControlCharactersAndMoreThanFourKibAreRefusedByField) {
    EXPECT_EQ(examinerTextProblem("Examiner", "Ann Smith, Lab 3 (Ünit)"), "");
    // The limit is inclusive: 4096 bytes pass and 4097 do not. It counts bytes, not characters.
    EXPECT_EQ(examinerTextProblem("Notes", std::string(4096, 'n')), "");
    EXPECT_EQ(examinerTextProblem("Notes", std::string(4097, 'n')),
              "The Notes field holds 4097 bytes, more than 4 KiB (4096 bytes): please shorten it.");
    // The embedded NUL needs an explicit length, or the string would end at "a". C2 9B is U+009B,
    // a control character beyond ASCII that a test for bytes below 20 hex would miss; its literal
    // is split so that 31 is not read into the escape.
    const std::string bads[] = {"a\tb", "a\nb", std::string("a\0b", 3), "a\x1b[31m",
                                "\xc2\x9b"
                                "31m"};
    for (const std::string& bad : bads) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test; the rest of the message is left open.
        EXPECT_EQ(examinerTextProblem("Examiner", bad)
                      .rfind("The Examiner field holds a control "
                             "character",
                             0),
                  0u)
            << bad;
    }
}

// A run of Ann's into the item, as the record's first line gives it.
RunRecordLine annsRun() {
    RunRecordLine line;
    line.started = "2024-03-07T12:30:05+00:00";
    line.host = "lab";
    line.processId = 42;
    line.outputs = {"C_I_Report.csv"};
    line.examiner = "Ann";
    return line;
}

TEST(RunRecord, TheWhoLineFollowsItsRunAndIsReadBack) {
    RunRecordLine line = annsRun();
    line.notes = "seized & bagged";
    // With neither examiner nor notes the run gets no who line, so the second run in the text is a
    // single line.
    RunRecordLine plain = line;
    plain.examiner.clear();
    plain.notes.clear();
    const std::string text = runRecordLineText(line) + runRecordLineText(plain);
    EXPECT_EQ(
        runRecordLineText(line),
        "run\t2024-03-07T12:30:05+00:00\tlab\t42\tC_I_Report.csv\nwho\tAnn\tseized & bagged\n");
    const RunRecordScan scan = readRunRecord(text);
    EXPECT_TRUE(scan.problems.empty());
    ASSERT_EQ(scan.lines.size(), 2u);
    EXPECT_EQ(scan.lines[0].examiner, "Ann");
    EXPECT_EQ(scan.lines[0].notes, "seized & bagged");
    // The end is the offset just past the run's last line, its who line included. The next run
    // starts there, and the last run's end equals the length of the text.
    EXPECT_EQ(scan.lines[0].end, runRecordLineText(line).size());
    EXPECT_EQ(scan.lines[1].examiner, "");
    EXPECT_EQ(scan.lines[1].end, text.size());
    EXPECT_FALSE(readRunRecord("who\tAnn\t\n").problems.empty());  // a who line needs its run
}

// The hash sets of a run follow its line (and its who line), each named by label, size, SHA-256
// and file, escaped so that a tab or a line break in a label or a name cannot make a line of its
// own; a set line anywhere else is no run's.
TEST(RunRecord, TheSetLinesFollowTheirRunAndAreReadBack) {
    // The second set carries a tab in its label, and a line break and a backslash in its file
    // name, so all three escapes are exercised.
    RunRecordLine line = annsRun();
    line.sets = {{"NSRL", "/sets/rds.db", 1000, std::string(64, 'a')},
                 {"tab\there", "/sets/new\nline\\.txt", 5, std::string(64, 'b')}};
    const std::string text = runRecordLineText(line);
    EXPECT_EQ(text,
              "run\t2024-03-07T12:30:05+00:00\tlab\t42\tC_I_Report.csv\nwho\tAnn\t\n"
              "set\tNSRL\t1000\t" +
                  std::string(64, 'a') +
                  "\t/sets/rds.db\n"
                  "set\ttab\\there\t5\t" +
                  std::string(64, 'b') + "\t/sets/new\\nline\\\\.txt\n");
    // The same text twice shows that the sets go to the run they follow: the second run has two,
    // not four.
    const RunRecordScan scan = readRunRecord(text + text);
    EXPECT_TRUE(scan.problems.empty());
    ASSERT_EQ(scan.lines.size(), 2u);
    EXPECT_EQ(scan.lines[0].examiner, "Ann");
    EXPECT_EQ(scan.lines[0].end, text.size());
    ASSERT_EQ(scan.lines[1].sets.size(), 2u);
    EXPECT_EQ(scan.lines[1].sets[0], line.sets[0]);
    // Reading back does not undo the escapes: the label holds a backslash and a t, not a tab. A
    // set equals its original only if nothing in it needed escaping, as with the first one.
    EXPECT_EQ(scan.lines[1].sets[1].label, "tab\\there");
    EXPECT_EQ(scan.lines[1].sets[1].file, "/sets/new\\nline\\\\.txt");
    const std::string set = "set\tS\t1\t" + std::string(64, 'c') + "\t/s\n";
    EXPECT_FALSE(readRunRecord(set).problems.empty());  // a set line needs its run
    // An empty line ends the run's group, so a set line after it has no run, even though one
    // stands further up.
    EXPECT_FALSE(readRunRecord(text + "\n" + set).problems.empty());
}

TEST(CaseLayoutForms, KeptFormsAreNamedAndRecognisedByTheirStamp) {
    const CaseLayout layout("/x/C/I", "C", "I", PlatformKind::Linux);
    EXPECT_EQ(layout.recordName(), "C_I_Acquisition.html");
    EXPECT_EQ(layout.dfxmlName(), "C_I.dfxml");
    EXPECT_EQ(layout.bodyfileName(), "C_I_body.txt");
    // The stamp goes before the extension, after a dot. The third name shows that a suffix such as
    // -2 belongs to the stamp.
    const struct {
        CaseLayout::Kept kept;
        const char* name;
    } cases[] = {{CaseLayout::Kept::Report, "C_I_Report.20240307T123005Z.csv"},
                 {CaseLayout::Kept::Dfxml, "C_I.20240307T123005Z.dfxml"},
                 {CaseLayout::Kept::Bodyfile, "C_I_body.20240307T123005Z-2.txt"}};
    for (const auto& c : cases) {
        const std::optional<std::string> stamp = layout.keptStamp(c.kept, c.name);
        ASSERT_TRUE(stamp) << c.name;
        // Taking the stamp out and naming the form again must give the same name, so no part of
        // the stamp may be lost.
        EXPECT_EQ(layout.keptName(c.kept, *stamp), c.name);
        // The current form's name has no stamp and must not be taken for a kept one, whichever
        // kind is asked for.
        EXPECT_FALSE(layout.keptStamp(c.kept, "C_I.dfxml"));
    }
    // A valid stamp is not enough: the rest of the name must fit the kind, so a kept report is not
    // a kept DFXML.
    EXPECT_FALSE(layout.keptStamp(CaseLayout::Kept::Dfxml, "C_I_Report.20240307T123005Z.csv"));
}

}  // namespace
}  // namespace tavrin
