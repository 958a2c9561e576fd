// The acquisition record, the DFXML and the bodyfile of tavrin-cli collect, read by tools Tavrin
// did not write (xmllint with the shared DFXML schema, mactime, a headless chromium printing the
// record and pdftotext reading it, sha256sum), over a tree whose names try to break each form;
// the examiner's texts refused by field; verify finding a form that disagrees with the report.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/test_support.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// The shared DFXML schema, beside the repository.
fs::path dfxmlSchema() {
    return fs::path(TAVRIN_SOURCE_DIR) / "../shared/third-party/dfxml-schema/dfxml.xsd";
}

// A tree whose names try each form's separators and markup, and a FIFO the run does not collect
// (so its hostile name is listed in the record).
void hostileTree(const fs::path& source) {
    fs::create_directories(source / "<script>alert(1)<");
    test::writeFile(source / "<script>alert(1)<" / "script>.txt", "hi\n");
    test::writeFile(source / "pipe|name%25.txt", "a");
    test::writeFile(source / "new\nline.txt", "b");
    test::writeFile(source / "bell\x07.txt", "c");
    test::writeFile(source / "\xff\xfe.bin", "d");
    test::writeFile(source / "amp&quot;'.txt", "e");
    ASSERT_EQ(::mkfifo((source / "<script>alert(1)<" / "script>.fifo").c_str(), 0600), 0);
}

test::CommandResult collect(const fs::path& source, const fs::path& work,
                            std::vector<std::string> extra) {
    std::vector<std::string> argv = {
        TAVRIN_CLI_PATH, "collect",         "--case",    "REC-0001",    "--item",    "A",
        "--source",      source.string(),   "--workdir", work.string(), "--archive", "zip",
        "--digests",     "md5,sha1,sha256", "--quiet"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return test::runCommand(argv);
}

TEST(RecordCli, OtherToolsReadTheFormsOfAHostileTree) {
    test::TempDir dir;
    hostileTree(dir / "src");
    const std::string examiner = "Ann <b>Examiner</b> & Co";
    const fs::path work = dir / "work";
    const std::vector<std::string> forms = {"--dfxml", "--bodyfile", "--examiner",
                                            examiner,  "--notes",    "Seized & bagged"};
    ASSERT_EQ(collect(dir / "src", work, forms).status, 0);
    // A second run into the item: the record carries the first run, the first forms are kept.
    std::vector<std::string> again = forms;
    again.push_back("--again");
    const test::CommandResult second = collect(dir / "src", work, again);
    ASSERT_EQ(second.status, 0) << second.output;
    const fs::path item = work / "TavData/Extractions/REC-0001/A";
    const std::string schema = fs::exists(dfxmlSchema()) ? dfxmlSchema().string() : "";
    if (schema.empty()) {
        std::cout << "The DFXML schema is not at " << dfxmlSchema()
                  << ": the DFXML is read without it\n";
    }
    const test::CommandResult oracle =
        test::runCommand({"python3", std::string(TAVRIN_SOURCE_DIR) + "/tests/cli/record_oracle.py",
                          item.string(), "REC-0001_A", schema, examiner});
    EXPECT_EQ(oracle.status, 0) << oracle.output;
    const std::string record = test::readFile(item / "REC-0001_A_Acquisition.html");
    std::size_t runs = 0;
    for (std::size_t at = record.find("<!-- run -->"); at != std::string::npos;
         at = record.find("<!-- run -->", at + 1)) {
        ++runs;
    }
    EXPECT_EQ(runs, 2u);
    EXPECT_TRUE(fs::exists(item / "REC-0001_A.dfxml"));
    std::size_t kept = 0;
    for (const auto& entry : fs::directory_iterator(item)) {
        const std::string name = entry.path().filename().string();
        kept += name.starts_with("REC-0001_A_body.2") || name.starts_with("REC-0001_A.2") ? 1 : 0;
    }
    EXPECT_EQ(kept, 2u);  // the first run's DFXML and bodyfile, under their kept names
    const fs::path page = dir / "verify.html";
    const test::CommandResult verify =
        test::runCommand({TAVRIN_CLI_PATH, "verify", "--case", "REC-0001", "--item", "A",
                          "--workdir", work.string(), "--html", page.string()});
    EXPECT_EQ(verify.status, 0) << verify.output;
    EXPECT_NE(verify.output.find("DFXML: 6 fileobjects agree with the report"), std::string::npos)
        << verify.output;
    EXPECT_NE(test::readFile(page).find("Verified: everything checked agrees with the report"),
              std::string::npos);
    const test::CommandResult inside =
        test::runCommand({TAVRIN_CLI_PATH, "verify", "--case", "REC-0001", "--item", "A",
                          "--workdir", work.string(), "--html", (item / "verify.html").string()});
    EXPECT_EQ(inside.status, 2);
    EXPECT_NE(inside.output.find("which verify never writes into"), std::string::npos);
    EXPECT_FALSE(fs::exists(item / "verify.html"));
}

TEST(RecordCli, VerifyFindsAFormThatDisagreesWithTheReport) {
    test::TempDir dir;
    fs::create_directories(dir / "src");
    test::writeFile(dir / "src" / "one.txt", "one");
    test::writeFile(dir / "src" / "two.txt", "two");
    test::writeFile(dir / "keywords.txt", "one two\n");
    const fs::path work = dir / "work";
    ASSERT_EQ(collect(dir / "src", work,
                      {"--dfxml", "--bodyfile", "--keywords", (dir / "keywords.txt").string()})
                  .status,
              0);
    const fs::path item = work / "TavData/Extractions/REC-0001/A";
    // The record names the keyword file with its SHA-256, as sha256sum gives it.
    const test::CommandResult sum =
        test::runCommand({"sha256sum", (dir / "keywords.txt").string()});
    ASSERT_EQ(sum.status, 0);
    EXPECT_NE(test::readFile(item / "REC-0001_A_Acquisition.html")
                  .find("<tr><th>Keyword file</th><td>" + (dir / "keywords.txt").string() +
                        ", SHA-256 " + sum.output.substr(0, 64) + "</td></tr>"),
              std::string::npos);
    // Each form changed and sealed again, so that only the check of the form can find it.
    const test::CommandResult changed = test::runPython(R"(
import hashlib, os, sys
item = sys.argv[1]
for name, old, new in [('REC-0001_A_body.txt', b'|3|', b'|4|'),
                       ('REC-0001_A.dfxml', b'<filesize>3<', b'<filesize>5<')]:
    path = os.path.join(item, name)
    data = open(path, 'rb').read()
    assert old in data, name
    open(path, 'wb').write(data.replace(old, new, 1))
seal = os.path.join(item, 'REC-0001_A_Seal.sha256')
lines = []
for line in open(seal).read().splitlines():
    digest, name = line.split('  ', 1)
    if name in ('REC-0001_A_body.txt', 'REC-0001_A.dfxml'):
        digest = hashlib.sha256(open(os.path.join(item, name), 'rb').read()).hexdigest()
    lines.append(digest + '  ' + name)
open(seal, 'w').write('\n'.join(lines) + '\n')
)",
                                                        {item.string()});
    ASSERT_EQ(changed.status, 0) << changed.output;
    const test::CommandResult verify =
        test::runCommand({TAVRIN_CLI_PATH, "verify", "--case", "REC-0001", "--item", "A",
                          "--workdir", work.string(), "--quiet"});
    EXPECT_EQ(verify.status, 1) << verify.output;
    for (const char* wanted :
         {"REC-0001_A_Acquisition.html': it gives REC-0001_A_body.txt the SHA-256",
          "REC-0001_A_body.txt': line 1, of report line 2", "it gives the size 4",
          "REC-0001_A.dfxml': report line 2", "gives the size 5"}) {
        EXPECT_NE(verify.output.find(wanted), std::string::npos) << wanted << "\n" << verify.output;
    }
}

TEST(RecordCli, TheExaminersTextsAreRefusedByField) {
    test::TempDir dir;
    fs::create_directories(dir / "src");
    test::writeFile(dir / "src" / "one.txt", "one");
    const struct {
        const char* flag;
        std::string text;
        const char* message;
    } cases[] = {
        {"--examiner", "Ann\tSmith", "The Examiner field holds a control character"},
        {"--notes", "line one\nline two", "The Notes field holds a control character"},
        {"--notes", std::string(5000, 'n'), "The Notes field holds 5000 bytes, more than 4 KiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const test::CommandResult run = collect(dir / "src", dir / "work", {c.flag, c.text});
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(dir / "work/TavData/Extractions/REC-0001/A/REC-0001_A_Report.csv"));
    }
}

}  // namespace
}  // namespace tavrin
