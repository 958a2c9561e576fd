// The readers behind verify on hostile bytes: every case must give a named problem, bounded
// work and no crash (the fuzz targets then try what these tables do not).
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>

#include "engine/archive/archive_reader.h"
#include "engine/run/report_reader.h"
#include "engine/verify/scratch_sort.h"
#include "engine/verify/verify_result.h"
#include "engine/vics/package_reader.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

// --- TAR -----------------------------------------------------------------------------------

std::string tarHeader(const std::string& name, std::uint64_t size, char type = '0',
                      bool goodSum = true) {
    // Builds one 512-byte ustar block. Fields that are not set stay zero, and a name longer than
    // 100 bytes is cut to its field.
    std::string b(512, '\0');
    std::memcpy(b.data(), name.data(), std::min<std::size_t>(name.size(), 100));
    std::snprintf(b.data() + 100, 8, "%07o", 0644);
    // Eleven octal digits and a NUL fill the size field, so the largest size it can state is
    // 077777777777, one byte below 8 GiB.
    std::snprintf(b.data() + 124, 12, "%011llo", static_cast<unsigned long long>(size));
    b[156] = type;
    // The literal is split because "\000" would be read as one NUL instead of a NUL followed by
    // two zeros.
    std::memcpy(b.data() + 257,
                "ustar\0"
                "00",
                8);
    // The checksum is taken last, over the finished block, with its own eight bytes counted as
    // blanks. The largest possible sum, 512 times 255, is 377000 in octal, so six digits are
    // enough.
    unsigned sum = 0;
    for (std::size_t i = 0; i < 512; ++i) {
        sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(b[i]);
    }
    // snprintf puts six digits and a NUL at 148 to 154, and the blank at 155 completes the field.
    // A bad sum is off by one but still well formed, so the reader has to compare it and not just
    // parse it.
    std::snprintf(b.data() + 148, 8, "%06o", goodSum ? sum : sum + 1);
    b[155] = ' ';
    return b;
}

std::string padded(std::string data) {
    // Rounds up to whole 512-byte blocks: 3 bytes become 512, 512 stay 512 and an empty string
    // stays empty.
    data.resize((data.size() + 511) / 512 * 512, '\0');
    return data;
}

// A pax record begins with its own length, which counts the digits of that length too, so it is
// searched for until it agrees with itself. For "size" and "999999999999" the body is 4 + 12 + 3 =
// 19 bytes; the search starts at 20 and settles at 21, two digits included. The 3 stands for the
// blank, the equals sign and the newline.
std::string paxRecord(const std::string& key, const std::string& value) {
    const std::size_t body = key.size() + value.size() + 3;
    std::size_t length = body + 1;
    while (length != body + std::to_string(length).size()) {
        length = body + std::to_string(length).size();
    }
    return std::to_string(length) + " " + key + "=" + value + "\n";
}

// Two zero blocks, the mark that ends a TAR archive.
const std::string kEnd(1024, '\0');

// Problems of the archive and problems of single members end up in one text, so a table row need
// not say at which level its fault is reported.
struct Collected {
    ArchiveScan scan;
    std::vector<ArchiveMemberDigest> members;
    std::string all;  // every problem text, joined
};

// Runs either reader over bytes in memory. Members arrive through the callback during the scan, so
// the problem texts are joined afterwards, the archive's first; a member without a problem adds
// just a newline.
Collected scan(const std::string& bytes, bool zip) {
    Collected c;
    const MemorySource source(bytes);
    ArchiveScanOptions options;
    options.bufferSize = 4096;
    options.onMember = [&](ArchiveMemberDigest&& m) { c.members.push_back(std::move(m)); };
    c.scan = zip ? scanZip(source, options) : scanTar(source, options);
    for (const auto& p : c.scan.problems) {
        c.all += p + "\n";
    }
    for (const auto& m : c.members) {
        c.all += m.problem + "\n";
    }
    return c;
}

TEST(TarReader, HostileArchivesGiveNamedProblems) {
    // The explicit length 3 keeps the bytes after the NUL; without it the string would end at "a".
    const std::string pax = paxRecord("path", std::string("a\0b", 3));
    // Each row needs its expected words somewhere in the joined problems; further problems are
    // allowed. In "pax size past the end" the member's own header says 1 byte and the extended
    // header overrides it with 999999999999. In "malformed pax" the record claims 99 bytes
    // although 12 are there.
    const struct {
        const char* what;
        std::string bytes;
        const char* expected;
    } cases[] = {
        {"huge size", tarHeader("a.txt", 077777777770ull) + std::string(512, 'x') + kEnd,
         "beyond the end"},
        {"bad checksum", tarHeader("a.txt", 1, '0', false) + padded("x") + kEnd,
         "checksum does not match"},
        {"huge extended header", tarHeader("PaxHeaders/a", 1ull << 32, 'x') + kEnd, "more than"},
        {"pax size past the end",
         tarHeader("PaxHeaders/a", paxRecord("size", "999999999999").size(), 'x') +
             padded(paxRecord("size", "999999999999")) + tarHeader("a", 1) + padded("x") + kEnd,
         "beyond the end"},
        {"climbing name", tarHeader("../evil", 1) + padded("x") + kEnd, "climbs out"},
        {"absolute name", tarHeader("/etc/passwd", 1) + padded("x") + kEnd, "absolute"},
        {"NUL in pax name",
         tarHeader("PaxHeaders/a", pax.size(), 'x') + padded(pax) + tarHeader("a", 1) +
             padded("x") + kEnd,
         "NUL"},
        {"malformed pax", tarHeader("PaxHeaders/a", 12, 'x') + padded("99 path=abc\n") + kEnd,
         "malformed extended header"},
        {"no end blocks", tarHeader("a.txt", 1) + padded("x"), "cut short"},
        {"torn header", tarHeader("a.txt", 1) + padded("x") + std::string(100, 'y'),
         "ends inside a header"},
        {"empty", "", "empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Collected got = scan(c.bytes, false);
        EXPECT_NE(got.all.find(c.expected), std::string::npos) << got.all;
    }
}

TEST(TarReader, ReadsMembersAndTheirDigests) {
    // The extended header replaces the name "x" of the member after it and does not count as a
    // member itself: three headers, two members. b.txt has size 0, so the end blocks follow its
    // header directly, with no data block between them.
    const std::string pax = paxRecord("path", "dir/\xc3\xa9t\xc3\xa9.txt");
    const std::string bytes = tarHeader("PaxHeaders/x", pax.size(), 'x') + padded(pax) +
                              tarHeader("x", 3) + padded("abc") + tarHeader("b.txt", 0) + kEnd;
    const Collected got = scan(bytes, false);
    ASSERT_EQ(got.members.size(), 2u);
    EXPECT_TRUE(got.scan.problems.empty()) << got.all;
    EXPECT_EQ(got.members[0].name, "dir/\xc3\xa9t\xc3\xa9.txt");
    EXPECT_EQ(got.members[0].size, 3u);
    EXPECT_EQ(got.members[0].md5[0], 0x90);  // 900150983CD24FB0D6963F7D28E17F72
    EXPECT_TRUE(got.members[1].complete);
}

// --- ZIP -----------------------------------------------------------------------------------

void put16(std::string& s, unsigned v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8 & 0xFF));
}
void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// A value of -1 means the true number. Any other value changes what the headers say but not the
// bytes stored, which is how a test makes an archive that lies in one place.
struct ZipSpec {
    std::string name = "a.txt";
    std::string content = "hello hello hello";
    std::int64_t declaredSize = -1;        // default: the content's size
    std::int64_t declaredCompressed = -1;  // default: the deflated size
    std::int64_t localOffset = -1;         // default: 0
    std::int64_t directoryOffset = -1;     // default: where it is
};

// Writes one deflated member as local header, data, central directory record and end record.
// Declared sizes go into the local header and the directory alike, so the two agree and the fault
// lies between them and the data.
std::string makeZip(const ZipSpec& z) {
    const std::string packed = test::rawDeflate(z.content);
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(
        0, reinterpret_cast<const Bytef*>(z.content.data()), static_cast<uInt>(z.content.size())));
    // The fields are 32 bits wide. 0xFFFFFFFF arrives here as a positive 64-bit number, so it
    // passes the test for -1 and is written as it is.
    const auto size =
        static_cast<std::uint32_t>(z.declaredSize >= 0 ? z.declaredSize : z.content.size());
    const auto compressedSize = static_cast<std::uint32_t>(
        z.declaredCompressed >= 0 ? z.declaredCompressed : packed.size());
    std::string out;
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, 0);
    put16(out, 8);
    put32(out, 0);
    put32(out, crc);
    put32(out, compressedSize);
    put32(out, size);
    put16(out, static_cast<unsigned>(z.name.size()));
    put16(out, 0);
    out += z.name + packed;
    // Taken before the first byte of the directory, since this is both the true offset for the end
    // record and the start from which the directory's size is measured.
    const std::size_t dirAt = out.size();
    put32(out, 0x02014b50);
    put16(out, 0x314);
    put16(out, 20);
    put16(out, 0);
    put16(out, 8);
    put32(out, 0);
    put32(out, crc);
    put32(out, compressedSize);
    put32(out, size);
    put16(out, static_cast<unsigned>(z.name.size()));
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    // The high half of the external attributes holds the Unix mode, here a regular file with 0644.
    // It counts as such because the "made by" field above has 3, Unix, in its high byte.
    put32(out, 0100644u << 16);
    put32(out, static_cast<std::uint32_t>(z.localOffset >= 0 ? z.localOffset : 0));
    out += z.name;
    const std::size_t dirSize = out.size() - dirAt;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // The number of entries on this disk and in the whole archive, both 1.
    put16(out, 1);
    put16(out, 1);
    put32(out, static_cast<std::uint32_t>(dirSize));
    put32(out, static_cast<std::uint32_t>(z.directoryOffset >= 0 ? z.directoryOffset : dirAt));
    put16(out, 0);
    return out;
}

TEST(ZipReader, HostileArchivesGiveNamedProblems) {
    // The bomb holds 10 << 20, or 10485760, zero bytes but declares 1000, so the reader must stop
    // by the declared size and not at the end of the stream. The undersized member has 17 bytes
    // against a declared 100000.
    ZipSpec bomb;
    bomb.content = std::string(10 << 20, '\0');
    bomb.declaredSize = 1000;
    ZipSpec undersized;
    undersized.declaredSize = 100000;
    ZipSpec zip64Missing;
    // This value in a 32-bit size field says that the real size is in a ZIP64 extra field, but
    // makeZip writes an extra length of 0.
    zip64Missing.declaredSize = 0xFFFFFFFF;
    ZipSpec localOutside;
    localOutside.localOffset = 1 << 30;
    ZipSpec dataPastEnd;
    dataPastEnd.declaredCompressed = 1 << 30;
    ZipSpec directoryOutside;
    directoryOutside.directoryOffset = 1 << 30;
    ZipSpec climbing;
    climbing.name = "../../x";
    const struct {
        const char* what;
        std::string bytes;
        const char* expected;
    } cases[] = {
        {"deflate bomb", makeZip(bomb), "expands beyond its declared size of 1000"},
        {"declared larger", makeZip(undersized), "not its declared 100000"},
        {"zip64 missing", makeZip(zip64Missing), "ZIP64"},
        {"local header outside", makeZip(localOutside), "outside the members"},
        {"data past the members", makeZip(dataPastEnd), "extend beyond"},
        {"directory outside", makeZip(directoryOutside), "outside the file"},
        {"climbing name", makeZip(climbing), "climbs out"},
        {"not a zip", std::string(5000, 'z'), "no end-of-central-directory"},
        {"cut short", makeZip({}).substr(0, 40), "no end-of-central-directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Collected got = scan(c.bytes, true);
        EXPECT_NE(got.all.find(c.expected), std::string::npos) << got.all;
        // 100000 is the declared size of the undersized member. The bomb's member, if it is
        // reported, must stay far below its 10485760 bytes.
        for (const auto& m : got.members) {
            EXPECT_LE(m.size, 100000u);  // output bounded by the declared size
        }
    }
    // The same builder with nothing altered must read completely, which shows that the rows above
    // fail through their one changed field and not through the builder.
    const Collected good = scan(makeZip({}), true);
    ASSERT_EQ(good.members.size(), 1u);
    EXPECT_TRUE(good.members[0].complete) << good.all;
}

// --- report --------------------------------------------------------------------------------

const std::string kHeader =
    "\"Path\",\"File\",\"Size\",\"Modified Time\",\"Accessed Time\",\"Created Time\",\"MD5\","
    "\"Sector\",\"Keyword\"\r\n";

// Gives a full row of nine fields. Only the path has its quotes doubled, so a size passed in must
// not contain any.
std::string row(const std::string& path, const std::string& size = "3") {
    std::string quoted;
    for (const char c : path) {
        quoted += c == '"' ? "\"\"" : std::string(1, c);
    }
    return "\"" + quoted + "\",\"n\",\"" + size +
           "\",\"t\",\"t\",\"t\",\"900150983CD24FB0D6963F7D28E17F72\",\"0\",\"\"\r\n";
}

// The line with one more quoted field before its CR LF.
std::string withColumn(const std::string& line, const std::string& field) {
    // The last two characters are dropped unseen, so the line must end in CR LF. Calls can be
    // nested to add two columns.
    return line.substr(0, line.size() - 2) + ",\"" + field + "\"\r\n";
}

const std::string kSha256 = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";

// A damaged row costs itself and not the rows after it: after the 3 MiB field and after the bare
// LF, the row for /d is still delivered. A first line that is not the known header gives headerOk
// false, no rows and no problems.
TEST(ReportReader, RowsAndDamagedRowsAreTold) {
    const struct {
        const char* what;
        std::string text;
        std::size_t rows;
        const char* problem;  // empty: none
        bool header = true;
    } cases[] = {
        {"plain", kHeader + row("/a,\"b\"\nc\xff") + row("/d"), 2, ""},
        {"megabyte field", kHeader + row(std::string(3 << 20, 'p')) + row("/d"), 1, "longer than"},
        {"torn", kHeader + row("/a") + row("/b").substr(0, 20), 1, "cut short"},
        {"unquoted", kHeader + "a,b\r\n" + row("/d"), 1, "does not begin with a double quote"},
        {"bad size", kHeader + row("/a", "-1"), 0, "Size"},
        {"lf only", kHeader + "\"a\"\n" + row("/d"), 1, "LF without CR"},
        {"not a report", "\"Name\"\r\n", 0, "", false},
        {"empty", "", 0, "", false},
        // Digests beyond MD5: columns after the nine, in their fixed order only.
        {"sha256 column", withColumn(kHeader, "SHA256") + withColumn(row("/a"), kSha256), 1, ""},
        {"sha1 too short", withColumn(kHeader, "SHA1") + withColumn(row("/a"), "ABC"), 0,
         "SHA1 field is not 40"},
        {"nine fields under ten", withColumn(kHeader, "SHA1") + row("/a"), 0, "not 10"},
        {"columns out of order", withColumn(withColumn(kHeader, "SHA256"), "SHA1") + row("/a"), 0,
         "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.text);
        std::vector<ReportRow> rows;
        const ReportScan scan = readReport(in, [&](ReportRow&& r) { rows.push_back(r); });
        EXPECT_EQ(scan.headerOk, c.header);
        EXPECT_EQ(rows.size(), c.rows);
        std::string all;
        for (const auto& p : scan.problems) {
            all += p + "\n";
        }
        // An empty string is found in any text, so rows that expect no problem need a check of
        // their own.
        if (*c.problem) {
            EXPECT_NE(all.find(c.problem), std::string::npos) << all;
        } else {
            EXPECT_TRUE(scan.problems.empty()) << all;
        }
    }
    // One field with a comma, doubled quotes, a line feed and a byte that is not UTF-8 must come
    // back unchanged; the table above only counts such rows.
    std::istringstream in(kHeader + row("/a,\"b\"\nc\xff"));
    std::vector<ReportRow> rows;
    readReport(in, [&](ReportRow&& r) { rows.push_back(r); });
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].path, "/a,\"b\"\nc\xff");
}

// --- package -------------------------------------------------------------------------------

std::string package(const std::string& entryTail, const std::string& filePath = "\\\\a.jpg") {
    // Both arguments are pasted into the JSON as they stand, so they must be escaped already: four
    // backslashes in the C++ source are two in the document and one in the value read.
    return "{\n\"@odata.context\":\"http://x\",\n\"value\":[{\"CaseID\":\"c\",\"Media\":[{"
           "\"MediaID\":0,\"MD5\":\"900150983CD24FB0D6963F7D28E17F72\",\"MediaSize\":3,"
           "\"RelativeFilePath\":\"" +
           entryTail +
           "\",\"MimeType\":\"image\",\"IsPrecategorized\":false,\"MediaFiles\":[{\"MD5\":"
           "\"900150983CD24FB0D6963F7D28E17F72\",\"FileName\":\"a.jpg\",\"FilePath\":\"" +
           filePath +
           "\",\"Created\":\"t\",\"Written\":\"t\",\"Accessed\":\"t\",\"Unallocated\":false,"
           "\"SourceID\":\"IT\"}]}],\"SourceApplicationName\":\"TAVRIN\"}]}";
}

TEST(PackageReader, LayoutAndHostileDocuments) {
    // The folder's prefix must match the item "IT" that is passed to readPackage below.
    const std::string good = "\\\\IT_VICSFILES\\\\IMAGES\\\\900150983CD24FB0D6963F7D28E17F72";
    // A bad copy path and a bad layout are told apart: the climbing path leaves the document valid
    // but drops its entry, while the other faulty rows make the scan invalid. The 200000 brackets
    // must be stopped by a depth limit, since recursion that deep could exhaust the stack.
    const struct {
        const char* what;
        std::string text;
        bool valid;
        std::size_t entries;
        const char* expected;
    } cases[] = {
        {"good", package(good), true, 1, ""},
        {"deep", std::string(200000, '[') + std::string(200000, ']'), false, 0, "nested deeper"},
        {"long text", "{\"@odata.context\":\"" + std::string(2 << 20, 'a') + "\"}", false, 0,
         "longer than"},
        {"climbing copy", package("\\\\..\\\\..\\\\etc\\\\passwd"), true, 0, "RelativeFilePath"},
        {"not json", "{\"@odata.context\":", false, 0, "not valid JSON"},
        {"extra member", "{\"@odata.context\":\"x\",\"evil\":1}", false, 0, "\"evil\""},
        {"two cases",
         "{\"@odata.context\":\"x\",\"value\":[{\"CaseID\":\"c\",\"Media\":[],"
         "\"SourceApplicationName\":\"TAVRIN\"},{\"CaseID\":\"c\",\"Media\":[],"
         "\"SourceApplicationName\":\"TAVRIN\"}]}",
         false, 0, "exactly one case"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.text);
        std::vector<PackageEntry> entries;
        const PackageScan scan =
            readPackage(in, "IT", [&](PackageEntry&& e) { entries.push_back(e); });
        EXPECT_EQ(scan.valid, c.valid) << scan.fault;
        EXPECT_EQ(entries.size(), c.entries);
        std::string all = scan.fault + "\n";
        for (const auto& p : scan.problems) {
            all += p + "\n";
        }
        // An empty expected text is found in any string, so the good row is decided by valid and
        // the entry count.
        EXPECT_NE(all.find(c.expected), std::string::npos) << all;
    }
    // Bytes that are not UTF-8 come back as they were collected.
    std::istringstream in(package(good, "\\\\bad\\udcff\\ud83d\\ude00.jpg"));
    std::vector<PackageEntry> entries;
    readPackage(in, "IT", [&](PackageEntry&& e) { entries.push_back(e); });
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].filePath, "\\bad\xff\xf0\x9f\x98\x80.jpg");
}

// --- Scratch sort and ordered problems -------------------------------------------------------

// Records of every length (empty, with NUL bytes, long) sort in byte order whether they fit in
// memory or are merged from many runs in the scratch folder, which is left empty.
TEST(ScratchSort, GivesRecordsInByteOrderFromMemoryAndFromRuns) {
    test::TempDir scratch;
    // The fixed seed gives the same records in every run, so a failure can be repeated.
    std::mt19937 random(5);
    std::vector<std::string> records = {"", std::string("\0a", 2), std::string(5000, 'z')};
    for (int i = 0; i < 3000; ++i) {
        std::string r(random() % 40, '\0');
        for (char& c : r) {
            c = static_cast<char>(random() % 4);  // few letters: many equal prefixes and repeats
        }
        records.push_back(r);
    }
    std::vector<std::string> expected = records;
    std::sort(expected.begin(), expected.end());
    // The first budget holds every record in memory, the second is smaller than the 5000-byte
    // record, and the third is smaller than nearly every record.
    for (const std::size_t budget : {std::size_t{1} << 30, std::size_t{4096}, std::size_t{1}}) {
        SCOPED_TRACE(budget);
        std::vector<std::string> got;
        {
            ScratchSort sort(scratch.path().string(), budget);
            for (const std::string& r : records) {
                sort.add(r);
            }
            sort.forEach([&](std::string_view r) { got.emplace_back(r); });
            // Thousands of runs of one record each are merged sixteen at a time, never all at
            // once, so the read buffers held do not grow with the records.
            EXPECT_LE(sort.widestMerge(), 16u);
        }
        EXPECT_EQ(got, expected);
        // Checked after the inner block, when the sort has been destroyed, so its run files must
        // be gone by then.
        EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
    }
}

// Problems found in any order are listed by their order, the first kMaxListedProblems of them,
// and every one is counted.
TEST(OrderedProblems, ListsTheFirstByOrderAndCountsAll) {
    OrderedProblems problems;
    const std::uint64_t n = kMaxListedProblems + 500;
    for (std::uint64_t i = 0; i < n; ++i) {
        // The step visits each order once only while n is not a multiple of 7919, which is prime;
        // with a limit that made it one, orders would repeat.
        const std::uint64_t order = (i * 7919) % n;  // every order once, out of order
        problems.add(order, order % 2 ? ProblemKind::MemberMissing : ProblemKind::MemberDiffers,
                     "f", std::to_string(order));
    }
    const ProblemList list = problems.take();
    ASSERT_EQ(list.listed().size(), kMaxListedProblems);
    for (std::size_t i = 0; i < list.listed().size(); ++i) {
        // Each detail is its own order, so finding i at place i proves that the smallest orders
        // were kept and not the first to arrive.
        EXPECT_EQ(list.listed()[i].detail, std::to_string(i));
    }
    EXPECT_EQ(list.total(), n);
    // The odd orders below n are the missing ones, n / 2 of them: for n = 7 these are 1, 3 and 5.
    EXPECT_EQ(list.count(ProblemKind::MemberMissing), n / 2);
    EXPECT_EQ(list.unlisted(), 500u);
}

}  // namespace
}  // namespace tavrin
