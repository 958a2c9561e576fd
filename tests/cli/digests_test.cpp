// tavrin-cli collect --digests: SHA-1 and SHA-256 beside MD5, checked against python's hashlib
// over the source, the archive's members (tarfile, zipfile) and the package's entries; verify
// checks them, with the source too, and names a digest that differs. And --hash-set with
// --leave-out-set: matches named in the report, known files left out of archive and package
// while verify passes, bad sets refused before anything of the item is written.
#include <fmt/format.h>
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

// GoogleTest builds a new fixture for each test, so no test sees the items or altered reports of
// another. Evidence and work folder are siblings under one temporary folder; were the work folder
// inside the evidence, a run would find its own outputs among the files to collect.
class DigestsCli : public ::testing::Test {
  protected:
    // The members are built before this body runs, so source() can already use dir, which is
    // declared further down. Creating "pics" creates the evidence folder above it too, which the
    // writes that follow need.
    DigestsCli() {
        fs::create_directories(source() / "pics");
        writeFile(source() / "plain.txt", "plain\n");
        writeFile(source() / "empty.doc", "");
        std::string large(3 << 20, '\0');
        for (std::size_t i = 0; i < large.size(); ++i) {
            // The product is taken before the shift and the cast keeps the low byte: i = 1 gives
            // 7919 >> 5 = 247, i = 2 gives 15838 >> 5 = 494, stored as 494 - 256 = 238. The bytes
            // depend on i alone, so each run of the test collects the same content.
            large[i] = static_cast<char>(i * 7919 >> 5);
        }
        writeFile(source() / "pics" / "large.jpg", large);
    }
    fs::path work() const { return dir / "work"; }
    fs::path source() const { return dir / "evidence"; }
    // Builds the path by hand instead of asking the program, so the tests also hold it to this
    // layout: item("H1") is TavData/Extractions/CASE-7/H1 under the work folder. The case is fixed
    // here, so a test that collects under another case can't use this helper.
    fs::path item(const std::string& name) const {
        return work() / "TavData" / "Extractions" / "CASE-7" / name;
    }
    // Passing --source makes verify compare the report with the evidence folder as well as with
    // the item's own outputs. The result is returned unchecked, because one caller needs the check
    // to fail.
    test::CommandResult verify(const std::string& name) {
        return runCommand({TAVRIN_CLI_PATH, "verify", "--case", "CASE-7", "--item", name,
                           "--workdir", work().string(), "--source", source().string()});
    }

    TempDir dir;
};

// Each case collects one item, has python recompute its digests from the source, and then runs
// verify on it. The items share a work folder, so their names must differ.
TEST_F(DigestsCli, EachDigestAsksForItsColumnAndEveryReaderAgrees) {
    // The columns field lists, separated by commas, the headers expected after the base ones, in
    // report order. The package field decides both whether --vics is passed and whether python is
    // given a package to read.
    struct Case {
        std::string item, digests, archive, columns;
        bool package;
    };
    // Z1 asks for its digests in another order than its columns are expected in, so the report's
    // order must not follow the request. T1 doesn't ask for MD5, yet the script still wants the
    // MD5 column, which belongs to the base header.
    for (const Case& c : std::vector<Case>{{"Z1", "sha256,md5,sha1", "zip", "SHA1,SHA256", true},
                                           {"T1", "sha256", "tar", "SHA256", false},
                                           {"T2", "md5", "tar", "", true}}) {
        std::vector<std::string> args = {
            TAVRIN_CLI_PATH,  "collect",  "--case",          "CASE-7",    "--item",
            c.item,           "--source", source().string(), "--workdir", work().string(),
            "--archive",      c.archive,  "--digests",       c.digests,   "--vics-types",
            "image,document", "--quiet"};
        // The --vics-types option is passed in every case, this one only for a package, so T1 also
        // shows that the types alone don't make a run fail.
        if (c.package) {
            args.push_back("--vics");
        }
        const test::CommandResult run = runCommand(args);
        // An assertion here, since the steps below read files that only a finished run leaves. It
        // ends the whole test, so the remaining cases are not run either.
        ASSERT_EQ(run.status, 0) << c.item << run.output;
        const fs::path folder = item(c.item);
        // For Z1 this ends in Z1/CASE-7_Z1, to which "_Report.csv" and ".zip" are added. The
        // package is named by the item alone, Z1.json, and so is built from the folder instead.
        const std::string prefix = (folder / ("CASE-7_" + c.item)).string();
        // The script unpacks exactly five arguments, so a case without a package must still fill
        // that place, with "-".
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
    // Both digests are needed in this order of columns: SHA256 comes after SHA1 and ends the row,
    // which is what the edit below relies on to find it.
    ASSERT_EQ(runCommand({TAVRIN_CLI_PATH, "collect", "--case", "CASE-7", "--item", "S1",
                          "--source", source().string(), "--workdir", work().string(), "--archive",
                          "tar", "--digests", "sha1,sha256", "--quiet"})
                  .status,
              0);
    const fs::path report = item("S1") / "CASE-7_S1_Report.csv";
    std::string text = test::readFile(report);
    // Fields are quoted, so the last "," in the text, quotes included, stands before the last
    // field of the last row. Adding 3 steps over those three characters to the first digit of the
    // digest.
    const std::size_t at = text.rfind("\",\"") + 3;  // the last row's SHA256
    // The digit is sure to change: 'A' becomes 'B', and anything else, say '7', becomes 'A'.
    // Length and alphabet stay right, so the row still parses and only the digest's value is
    // wrong.
    text[at] = text[at] == 'A' ? 'B' : 'A';
    writeFile(report, text);
    const test::CommandResult checked = verify("S1");
    EXPECT_NE(checked.status, 0);
    EXPECT_NE(checked.output.find("has SHA256 "), std::string::npos) << checked.output;
    // The evidence itself was not touched. Verify compares it with the altered row, so the
    // mismatch is reported against the source too.
    EXPECT_NE(checked.output.find("source changed: "), std::string::npos) << checked.output;
}

// Runs the matching of a ZIP + package collection against three sets in three forms, one left
// out: python reads the report, the archive and the package, and the JSON summary.
constexpr std::string_view kHashSetsAgree = R"(
import csv, json, sys, zipfile
report, archive, package, summary = sys.argv[1:5]
rows = {r['File']: r for r in csv.DictReader(open(report, newline='', encoding='utf-8'))}
want = {'known.dll': 'NSRL (left out)', 'bad.jpg': 'case12', 'plain.txt': '',
        'empty.doc': '', 'large.jpg': 'RDS'}
got = {name: row['Hash Set'] for name, row in rows.items()}
if got != want or list(rows['bad.jpg'])[-1] != 'Hash Set':
    sys.exit('Hash Set column %r' % got)
members = [i.filename.rsplit('/', 1)[-1] for i in zipfile.ZipFile(archive).infolist()]
if sorted(members) != ['bad.jpg', 'empty.doc', 'large.jpg', 'plain.txt']:
    sys.exit('members %r' % members)
media = json.load(open(package, encoding='utf-8'))['value'][0]['Media']
names = sorted(m['MediaFiles'][0]['FileName'] for m in media)
if 'known.dll' in names or 'bad.jpg' not in names:
    sys.exit('package entries %r' % names)
s = json.loads(summary)
if [(x['label'], x['matches'], x['left_out']) for x in s['hash_sets']] != \
        [('NSRL', 1, True), ('case12', 1, False), ('RDS', 1, False)]:
    sys.exit('hash_sets %r' % s['hash_sets'])
if sorted(f['sets'] for f in s['files_of_interest']) != ['RDS', 'case12']:
    sys.exit('files_of_interest %r' % s['files_of_interest'])
if s['files_left_out_by_hash_sets'] != 1:
    sys.exit('left out %r' % s['files_left_out_by_hash_sets'])
)";

// Writes the three sets: md5sum lines, a plain SHA-256 list, an RDS database.
constexpr std::string_view kMakeSets = R"(
import hashlib, sqlite3, sys
source, folder = sys.argv[1:3]
known = open(source + '/known.dll', 'rb').read()
bad = open(source + '/bad.jpg', 'rb').read()
large = open(source + '/pics/large.jpg', 'rb').read()
open(folder + '/nsrl.txt', 'w').write(hashlib.md5(known).hexdigest() + '  known.dll\n')
open(folder + '/case12.txt', 'w').write(hashlib.sha256(bad).hexdigest().upper() + '\n')
c = sqlite3.connect(folder + '/rds.db')
c.execute('CREATE TABLE FILE (sha256 VARCHAR, sha1 VARCHAR, md5 VARCHAR, file_name VARCHAR)')
c.execute('INSERT INTO FILE VALUES (?, ?, ?, ?)', ('', hashlib.sha1(large).hexdigest().upper(),
          '', 'large.jpg'))
c.commit()
)";

// Each set holds a different digest of a different file: MD5 for known.dll, SHA-256 for bad.jpg,
// SHA-1 for large.jpg. No --digests is passed, so matching has to work without those columns being
// asked for.
TEST_F(DigestsCli, HashSetsNameTheirFilesAndALeftOutSetKeepsOnlyTheRows) {
    // These two files must exist before kMakeSets runs, as it hashes them to write the sets. The
    // sets go into a folder outside the evidence, or they would be collected as well.
    writeFile(source() / "known.dll", "a file every system has");
    writeFile(source() / "bad.jpg", "a picture from an earlier case");
    const fs::path sets = dir / "sets";
    fs::create_directories(sets);
    ASSERT_EQ(test::runPython(kMakeSets, {source().string(), sets.string()}).status, 0);
    // Options common to the good run and the refused ones. It is copied before each use, so a run
    // adds its own item and sets without keeping those of the run before.
    const std::vector<std::string> base = {TAVRIN_CLI_PATH, "collect",       "--case",
                                           "CASE-7",        "--source",      source().string(),
                                           "--workdir",     work().string(), "--quiet"};
    std::vector<std::string> args = base;
    // Text after "=" labels a set; case12.txt has none and is expected to be labelled by its file
    // name without the extension, "case12". The option --leave-out-set takes a label, not a path.
    args.insert(args.end(),
                {"--item", "H1", "--archive", "zip", "--vics", "--vics-types", "image,document",
                 "--hash-set", (sets / "nsrl.txt").string() + "=NSRL", "--hash-set",
                 (sets / "case12.txt").string(), "--hash-set", (sets / "rds.db").string() + "=RDS",
                 "--leave-out-set", "NSRL", "--json"});
    const test::CommandResult run = runCommand(args);
    ASSERT_EQ(run.status, 0) << run.output;
    // Drops whatever was printed before the JSON object. Python's json.loads rejects text after
    // the object, so the summary must also be the last thing in the output.
    const std::string summary = run.output.substr(run.output.find('{'));
    const fs::path folder = item("H1");
    const test::CommandResult agree =
        test::runPython(kHashSetsAgree, {(folder / "CASE-7_H1_Report.csv").string(),
                                         (folder / "CASE-7_H1.zip").string(),
                                         (folder / "H1.json").string(), summary});
    EXPECT_EQ(agree.status, 0) << agree.output << run.output;
    // The report keeps a row for known.dll although the archive has no such member, so verify has
    // to accept a row marked as left out.
    const test::CommandResult checked = verify("H1");
    EXPECT_EQ(checked.status, 0) << checked.output;
    // The run record names each set by its file, label, size and SHA-256 (as sha256sum gives it).
    const std::string runs = test::readFile(folder / "CASE-7_H1_Runs.txt");
    // Class template deduction turns each label into a const char*, so the three pairs have one
    // type and can form a list; as arrays, "NSRL" and "case12" would differ in type.
    for (const auto& [label, file] :
         {std::pair{"NSRL", sets / "nsrl.txt"}, std::pair{"case12", sets / "case12.txt"},
          std::pair{"RDS", sets / "rds.db"}}) {
        // The tool prints 64 hexadecimal digits, then the file name, so the first 64 characters
        // are the digest. They are lowercase, and the run record must match that, unlike the
        // report's uppercase digests.
        const std::string sha256 = runCommand({"sha256sum", file.string()}).output.substr(0, 64);
        // The newlines at both ends make this match a whole line, so an extra field or a longer
        // path in the record fails the test.
        EXPECT_NE(runs.find(fmt::format("\nset\t{}\t{}\t{}\t{}\n", label, fs::file_size(file),
                                        sha256, file.string())),
                  std::string::npos)
            << runs;
    }

    // A bad set, or a set to leave out that none is labelled: refused, nothing of the item.
    writeFile(sets / "broken.txt", std::string(32, 'a') + "\nnot a digest\n");
    // The first line of broken.txt has the 32 digits of an MD5 and only its second is bad, so a
    // good start must not get a set accepted. The second case gives rds.db no label, so "NSRL"
    // names none of its sets.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--hash-set", (sets / "broken.txt").string()},
          std::vector<std::string>{"--hash-set", (sets / "rds.db").string(), "--leave-out-set",
                                   "NSRL"}}) {
        // Starting again from base keeps the first case's broken set out of the second, which
        // would otherwise be refused for the wrong reason.
        args = base;
        args.insert(args.end(), {"--item", "BAD"});
        args.insert(args.end(), bad.begin(), bad.end());
        const test::CommandResult refused = runCommand(args);
        EXPECT_EQ(refused.status, 2) << refused.output;
        EXPECT_FALSE(fs::exists(item("BAD"))) << refused.output;
    }
    // After the loop args still holds the last case, the unknown label, so this repeats that run
    // to check its message. Reordering the cases would break it.
    EXPECT_NE(runCommand(args).output.find("No hash set is labelled \"NSRL\""), std::string::npos);
}

// A set of one line of a gigabyte, of hexadecimal digits (the first 64 MiB, the rest a hole) or
// of NULs (all a hole): refused at its first line, naming it without showing it, and in flat
// memory: the run's peak stays far below the line's size.
TEST_F(DigestsCli, AHugeLineIsRefusedInFlatMemory) {
    writeFile(source() / "a.txt", "a");
    // Python starts the runs because RUSAGE_CHILDREN gives the largest peak among the children it
    // waited for, in KiB on Linux, hence the division to MiB. One check after the loop thus covers
    // both files. The small quarantine keeps an AddressSanitizer build from holding freed memory
    // that would count towards the peak. The script creates the sets folder itself and fails if it
    // already exists.
    const test::CommandResult check = test::runPython(
        "import os, resource, subprocess, sys\n"
        "cli, source, work, sets = sys.argv[1:5]\n"
        "os.makedirs(sets)\n"
        "with open(os.path.join(sets, 'hex.txt'), 'wb') as f:\n"
        "    f.write(b'0' * (64 << 20))\n"
        "    f.truncate(1 << 30)\n"
        "with open(os.path.join(sets, 'nuls.txt'), 'wb') as f:\n"
        "    f.truncate(1 << 30)\n"
        "env = dict(os.environ, ASAN_OPTIONS='quarantine_size_mb=1:detect_leaks=0')\n"
        "for name in ('hex.txt', 'nuls.txt'):\n"
        "    path = os.path.join(sets, name)\n"
        "    r = subprocess.run([cli, 'collect', '--case', 'C', '--item', name, '--source',\n"
        "                        source, '--workdir', work, '--hash-set', path],\n"
        "                       capture_output=True, text=True, errors='replace', env=env)\n"
        "    said = r.stdout + r.stderr\n"
        "    assert r.returncode == 2, (r.returncode, said[:2000])\n"
        "    assert 'line 1: it is longer than 4096 bytes' in said, said[:2000]\n"
        "    assert path in said, said[:2000]\n"
        "    assert len(said) < 2000 and '0' * 100 not in said and '\\0' not in said, said[:2000]\n"
        "    assert not os.path.exists(os.path.join(work, 'TavData', 'Extractions', 'C', name))\n"
        "peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss // 1024\n"
        "assert peak < 200, 'peak memory %d MiB' % peak\n",
        {TAVRIN_CLI_PATH, source().string(), work().string(), (dir / "sets").string()});
    // A failed assert in the script ends python with a nonzero status, and its traceback in the
    // output tells which check it was.
    EXPECT_EQ(check.status, 0) << check.output;
}

}  // namespace
}  // namespace tavrin
