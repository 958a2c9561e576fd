// tavrin-cli collect --digests: SHA-1 and SHA-256 beside MD5, checked against python's hashlib
// over the source, the archive's members (tarfile, zipfile) and the package's entries; verify
// checks them, with the source too, and names a digest that differs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/test_support.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using test::runCommand;
using test::TempDir;
using test::writeFile;

// report, archive, package (or "-"), the digest columns expected after the nine, source folder.
constexpr std::string_view kDigestsAgree = R"(
import csv, hashlib, json, sys, tarfile, zipfile
report, archive, package, columns, source = sys.argv[1:6]
columns = [c for c in columns.split(',') if c]
with open(report, newline='', encoding='utf-8') as f:
    rows = list(csv.reader(f))
base = ['Path', 'File', 'Size', 'Modified Time', 'Accessed Time', 'Created Time', 'MD5', 'Sector',
        'Keyword']
if rows[0] != base + columns:
    sys.exit('header %r' % rows[0])
algorithms = {'SHA1': 'sha1', 'SHA256': 'sha256'}
if archive.endswith('.zip'):
    z = zipfile.ZipFile(archive)
    members = {i.filename: z.read(i) for i in z.infolist()}
else:
    t = tarfile.open(archive)
    members = {m.name: t.extractfile(m).read() for m in t.getmembers() if m.isfile()}
for row in rows[1:]:
    data = open(row[0], 'rb').read()
    member = [m for name, m in members.items() if name.endswith(row[1])]
    if len(member) != 1 or member[0] != data:
        sys.exit('no member holds %s' % row[0])
    for i, column in enumerate(columns):
        want = hashlib.new(algorithms[column], data).hexdigest().upper()
        if row[9 + i] != want:
            sys.exit('%s of %s: %s, hashlib %s' % (column, row[0], row[9 + i], want))
if package != '-':
    media = json.load(open(package, encoding='utf-8'))['value'][0]['Media']
    for entry in media:
        data = open(entry['MediaFiles'][0]['FilePath'].replace('\\', '/'), 'rb').read()
        if 'SHA1' in columns:
            if list(entry)[:3] != ['MediaID', 'MD5', 'SHA1']:
                sys.exit('entry members %r' % list(entry))
            if entry['SHA1'] != hashlib.sha1(data).hexdigest().upper():
                sys.exit('package SHA1 of %s' % entry['MediaFiles'][0]['FilePath'])
        elif 'SHA1' in entry:
            sys.exit('a SHA1 the run did not compute')
    if not media:
        sys.exit('no package entries')
)";

class DigestsCli : public ::testing::Test {
  protected:
    DigestsCli() {
        fs::create_directories(source() / "pics");
        writeFile(source() / "plain.txt", "plain\n");
        writeFile(source() / "empty.doc", "");
        std::string large(3 << 20, '\0');
        for (std::size_t i = 0; i < large.size(); ++i) {
            large[i] = static_cast<char>(i * 7919 >> 5);
        }
        writeFile(source() / "pics" / "large.jpg", large);
    }
    fs::path work() const { return dir / "work"; }
    fs::path source() const { return dir / "evidence"; }
    fs::path item(const std::string& name) const {
        return work() / "TavData" / "Extractions" / "CASE-7" / name;
    }
    test::CommandResult verify(const std::string& name) {
        return runCommand({TAVRIN_CLI_PATH, "verify", "--case", "CASE-7", "--item", name,
                           "--workdir", work().string(), "--source", source().string()});
    }

    TempDir dir;
};

TEST_F(DigestsCli, EachDigestAsksForItsColumnAndEveryReaderAgrees) {
    struct Case {
        std::string item, digests, archive, columns;
        bool package;
    };
    for (const Case& c : std::vector<Case>{{"Z1", "sha256,md5,sha1", "zip", "SHA1,SHA256", true},
                                           {"T1", "sha256", "tar", "SHA256", false},
                                           {"T2", "md5", "tar", "", true}}) {
        std::vector<std::string> args = {
            TAVRIN_CLI_PATH,  "collect",  "--case",          "CASE-7",    "--item",
            c.item,           "--source", source().string(), "--workdir", work().string(),
            "--archive",      c.archive,  "--digests",       c.digests,   "--vics-types",
            "image,document", "--quiet"};
        if (c.package) {
            args.push_back("--vics");
        }
        const test::CommandResult run = runCommand(args);
        ASSERT_EQ(run.status, 0) << c.item << run.output;
        const fs::path folder = item(c.item);
        const std::string prefix = (folder / ("CASE-7_" + c.item)).string();
        const test::CommandResult agree = test::runPython(
            kDigestsAgree, {prefix + "_Report.csv", prefix + "." + c.archive,
                            c.package ? (folder / (c.item + ".json")).string() : "-", c.columns,
                            source().string()});
        EXPECT_EQ(agree.status, 0) << c.item << ": " << agree.output;
        const test::CommandResult checked = verify(c.item);
        EXPECT_EQ(checked.status, 0) << c.item << ": " << checked.output;
    }
}

// A report whose SHA-256 no longer matches the member: verify names that digest (beside the
// seal, which no longer holds either).
TEST_F(DigestsCli, VerifyNamesADigestBeyondMd5ThatDiffers) {
    ASSERT_EQ(runCommand({TAVRIN_CLI_PATH, "collect", "--case", "CASE-7", "--item", "S1",
                          "--source", source().string(), "--workdir", work().string(), "--archive",
                          "tar", "--digests", "sha1,sha256", "--quiet"})
                  .status,
              0);
    const fs::path report = item("S1") / "CASE-7_S1_Report.csv";
    std::string text = test::readFile(report);
    const std::size_t at = text.rfind("\",\"") + 3;  // the last row's SHA256
    text[at] = text[at] == 'A' ? 'B' : 'A';
    writeFile(report, text);
    const test::CommandResult checked = verify("S1");
    EXPECT_NE(checked.status, 0);
    EXPECT_NE(checked.output.find("has SHA256 "), std::string::npos) << checked.output;
    EXPECT_NE(checked.output.find("source changed: "), std::string::npos) << checked.output;
}

}  // namespace
}  // namespace tavrin
