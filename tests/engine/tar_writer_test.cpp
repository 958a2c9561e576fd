/*
 * Runs the tar ArchiveWriter against independent readers: tests write members into a temporary
 * archive, then python's tarfile, GNU tar and bsdtar read it back. An Item describes a member as
 * it should be read; memberOf turns it into what the writer takes, add drives one beginMember,
 * write, endMember round, and expectArchive compares the file on disk with the expected Items.
 * Opening a writer on an existing archive continues it, so a second open in a test is a second
 * session. Destroying the writer closes the archive, so its scope decides when the file is final.
 * Offsets assume 1536 bytes of headers per member (extended header, records, ustar header, 512
 * each), then data padded to 512.
 */
#include "engine/archive/tar_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "engine/base/tavrin_error.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

using test::readFile;
using test::runCommand;
using test::runPython;
using test::TempDir;
using test::writeFile;

// Serves both as input to the writer and as the expectation in expectArchive. The defaults
// describe a regular file with owner read and write permission, which the "-rw" line count in
// expectArchive relies on; an Item with another type or without those bits would not be counted
// there.
struct Item {
    std::string name;
    std::string content;
    std::int64_t mtime = 1700000000;
    std::int32_t nsec = 0;
    std::uint32_t mode = 0100644;
    std::uint32_t uid = 1000;
    std::uint32_t gid = 1000;
    std::string uname = "ann";
    std::string gname = "staff";
};

// Positional initialisation: the values must stay in the order in which ArchiveMember declares its
// fields. The announced size is taken from the content, so tests that need a wrong size change the
// result or write other bytes.
ArchiveMember memberOf(const Item& item) {
    return {item.name,  item.content.size(), item.mode,  item.uid, item.gid,
            item.uname, item.gname,          item.mtime, item.nsec};
}

// The default chunk of 7 does not divide 512, so content longer than a block crosses block borders
// in the middle of a write. The last piece is cut to what is left: 15 bytes go out as 7, 7 and 1.
// Empty content makes no write call at all, only beginMember and endMember.
void add(ArchiveWriter& writer, const Item& item, std::size_t chunk = 7) {
    writer.beginMember(memberOf(item));
    for (std::size_t at = 0; at < item.content.size(); at += chunk) {
        writer.write(item.content.data() + at, std::min(chunk, item.content.size() - at));
    }
    writer.endMember();
}

// Lets names and contents that are not valid UTF-8 be compared through JSON. The loop variable is
// unsigned because a negative char would index before the digit table; byte 0xC3 gives "c3".
std::string hex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Every member as python's tarfile reads it, with name and content as hexadecimal bytes.
nlohmann::json readWithPython(const std::filesystem::path& archive) {
    // Mode 'r:' reads plain tar only, without trying compression. Encoding the name with
    // surrogateescape restores the raw bytes of names that are not UTF-8. The time is taken from
    // the pax record as text, since the float in m.mtime could not hold nine decimal places;
    // without such a record it is null and the comparison with paxTime fails.
    static const char* script = R"(
import sys, tarfile, json
out = []
with tarfile.open(sys.argv[1], 'r:') as t:
    for m in t:
        data = t.extractfile(m).read()
        out.append(dict(name=m.name.encode('utf-8', 'surrogateescape').hex(), size=m.size,
                        mode=m.mode, uid=m.uid, gid=m.gid, uname=m.uname, gname=m.gname,
                        mtime=m.pax_headers.get('mtime'), type=m.type.decode(),
                        pax=sorted(m.pax_headers), content=data.hex()))
print(json.dumps(out))
)";
    const auto result = runPython(script, {archive.string()});
    EXPECT_EQ(result.status, 0) << result.output;
    // A failed script yields an empty array, so callers go on to report a wrong member count
    // instead of hitting a JSON parse exception.
    return result.status == 0 ? nlohmann::json::parse(result.output) : nlohmann::json::array();
}

// The archive is accepted by python, GNU tar and bsdtar, holds exactly these members in this
// order, and ends with two zero blocks; once its writer is closed, on a 10240-byte record.
void expectArchive(const std::filesystem::path& archive, const std::vector<Item>& items,
                   bool closed = false) {
    const nlohmann::json members = readWithPython(archive);
    // Stops this helper before the loop could index past the shorter list. An ASSERT returns only
    // from the function it stands in, so the calling test carries on after the failure.
    ASSERT_EQ(members.size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        const nlohmann::json& m = members[i];
        EXPECT_EQ(m["name"], hex(item.name)) << item.name;
        EXPECT_EQ(m["size"], item.content.size());
        // The tar header keeps permission bits without the file type, so 0100640 is read back as
        // 0640.
        EXPECT_EQ(m["mode"], item.mode & 07777);
        EXPECT_EQ(m["uid"], item.uid);
        EXPECT_EQ(m["gid"], item.gid);
        EXPECT_EQ(m["uname"], item.uname);
        EXPECT_EQ(m["gname"], item.gname);
        // Compared as text, so the fraction has to match to the nanosecond and in its spelling,
        // for example "1700000000.5" and not "1700000000.500000000".
        EXPECT_EQ(m["mtime"], paxTime(item.mtime, item.nsec));
        EXPECT_EQ(m["type"], "0");
        EXPECT_EQ(m["content"], hex(item.content)) << item.name;
    }
    const std::string bytes = readFile(archive);
    ASSERT_GE(bytes.size(), 1024u);
    // Searches only the last 1024 bytes for a non-zero byte; npos means both 512-byte end blocks
    // are zero. The size check before it keeps the start position from wrapping below zero.
    EXPECT_EQ(bytes.find_first_not_of('\0', bytes.size() - 1024), std::string::npos);
    if (closed) {
        EXPECT_EQ(bytes.size() % 10240, 0u);
    }
    for (const char* tool : {"tar", "bsdtar"}) {
        const auto listing = runCommand({tool, "-tvf", archive.string()});
        EXPECT_EQ(listing.status, 0) << tool << ": " << listing.output;
        // One line per member; GNU tar adds a notice for the standard "hdrcharset" record.
        const auto lines = test::splitLines(listing.output);
        // Counts only lines that begin like a regular file's permissions, which leaves out notices
        // mixed into the output.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) { return line.starts_with("-rw"); }),
                  static_cast<long>(items.size()))
            << listing.output;
    }
}

// Gives each test its own directory and archive path. The archive file does not exist until a test
// writes it.
class TarWriterTest : public ::testing::Test {
  protected:
    // Must be declared before archive, whose initialiser uses it; members are initialised in
    // declaration order.
    TempDir dir;
    std::filesystem::path archive = dir / "2024-117_HD01.tar";

    // Starts a new session on the same path each time it is called. The caller owns the writer:
    // used as a temporary, as in add(*open(), item), it lives until the end of that statement and
    // the archive is closed by the next one.
    std::unique_ptr<ArchiveWriter> open(PlatformKind kind = PlatformKind::Linux) {
        return openArchiveWriter(ContainerFormat::Tar, archive, kind);
    }
};

// The value is seconds plus nanoseconds, printed as one signed decimal. With negative seconds the
// fraction counts towards zero: -2 and 750000000 make -1.25, not -2.75. Nanoseconds outside 0 to
// 999999999 carry into the seconds, so 10 and -250000000 give 9.75, and 10 and 1500000000 give
// 11.5.
TEST(PaxTime, WritesTheFractionWithoutTrailingZeros) {
    EXPECT_EQ(paxTime(1700000000, 0), "1700000000");
    EXPECT_EQ(paxTime(1700000000, 500000000), "1700000000.5");
    EXPECT_EQ(paxTime(1700000000, 123456789), "1700000000.123456789");
    EXPECT_EQ(paxTime(1700000000, 1), "1700000000.000000001");
    EXPECT_EQ(paxTime(0, 0), "0");
    EXPECT_EQ(paxTime(-1, 0), "-1");
    EXPECT_EQ(paxTime(-1, 500000000), "-0.5");
    EXPECT_EQ(paxTime(-2, 750000000), "-1.25");
    EXPECT_EQ(paxTime(10, -250000000), "9.75");
    EXPECT_EQ(paxTime(10, 1500000000), "11.5");
}

TEST_F(TarWriterTest, MemberLayoutIsPaxTimeThenUstarFileWithZeroTime) {
    const Item item{"Users/Ann/Docs/a.txt",
                    "hello evidence\n",
                    1700000000,
                    123456789,
                    0100640,
                    1234,
                    5678,
                    "ann",
                    "staff"};
    // The temporary writer is destroyed at the end of this statement, so the check below may
    // demand the full 10240-byte record of a closed archive.
    add(*open(), item);
    expectArchive(archive, {item}, true);

    const std::string bytes = readFile(archive);
    // Headers of 1536 bytes, one data block of 512 and end blocks of 1024 make 3072 bytes; the
    // rest is padding up to one record.
    ASSERT_EQ(bytes.size(), 10240u);
    // Extended header: typeflag x, its records, then the ustar header of the file.
    EXPECT_EQ(bytes.substr(0, 25), "Users/Ann/Docs/PaxHeaders");
    EXPECT_EQ(bytes[156], 'x');
    // A pax record starts with its own total length, counting the digits, the space and the
    // newline: 3 for "30 ", 6 for "mtime=", 20 for the time and 1 for the newline make 30. The
    // records therefore end at 512 + 30 = 542, where zero padding begins.
    EXPECT_EQ(bytes.substr(512, 30), "30 mtime=1700000000.123456789\n");
    EXPECT_EQ(bytes[542], '\0');
    // The ustar header follows the extended header and one block of records. Within it the name is
    // at 0, the mode at 100, the time at 136, the type at 156 and the magic with its version at
    // 257.
    const std::string header = bytes.substr(1024, 512);
    EXPECT_EQ(header.substr(0, 21), std::string("Users/Ann/Docs/a.txt\0", 21));
    EXPECT_EQ(header.substr(100, 8), std::string("0000640\0", 8));
    EXPECT_EQ(header.substr(136, 12), std::string("00000000000\0", 12));  // time field 0
    EXPECT_EQ(header[156], '0');
    // The literal is split because "\000" would be read as a single octal escape. The explicit
    // length keeps the NUL, giving "ustar", NUL and "00": 8 bytes.
    EXPECT_EQ(header.substr(257, 8), std::string("ustar\0"
                                                 "00",
                                                 8));
    EXPECT_EQ(bytes.substr(1536, item.content.size()), item.content);

    // GNU tar shows the true time with its fraction.
    setenv("TZ", "UTC", 1);
    const auto listing = runCommand({"tar", "--full-time", "-tvf", archive.string()});
    EXPECT_NE(listing.output.find("ann/staff"), std::string::npos) << listing.output;
    // 1700000000 is 2023-11-14 22:13:20 in UTC. GNU tar prints local time, so the TZ set above has
    // to reach the child process for this text to match.
    EXPECT_NE(listing.output.find("2023-11-14 22:13:20.123456789"), std::string::npos)
        << listing.output;
    const auto content = runCommand({"tar", "-xOf", archive.string(), item.name});
    EXPECT_EQ(content.output, item.content);
}

// Changes one member step by step, so each expectation builds on the fields set before it. The
// mtime record is present in each case, even for a whole second; the others appear only when a
// value does not fit its ustar field.
TEST_F(TarWriterTest, PaxRecordsCarryWhatTheUstarHeaderCannotHold) {
    ArchiveMember m{"a.txt", 5, 0100644, 1, 2, "ann", "staff", 1700000000, 0};
    EXPECT_EQ(paxRecords(m, true), "20 mtime=1700000000\n");
    // The name field is 100 bytes and may be filled without a closing NUL, so 100 characters need
    // no path record and 101 do.
    m.name = std::string(100, 'n');
    EXPECT_EQ(paxRecords(m, true), "20 mtime=1700000000\n");
    m.name = std::string(101, 'n');
    EXPECT_EQ(paxRecords(m, true),
              "20 mtime=1700000000\n"
              "111 path=" +
                  m.name + "\n");
    // Six bytes would fit the name field, but a name outside ASCII gets a path record whatever its
    // length. The length counts bytes, not characters: 3 + 5 + 6 + 1 = 15.
    m.name = "\xC3\xA9.txt";
    EXPECT_EQ(paxRecords(m, true),
              "20 mtime=1700000000\n"
              "15 path=\xC3\xA9.txt\n");
    m.name = "a.txt";
    m.size = 8589934592;  // 8 GiB does not fit in 11 octal digits
    // 2097152 is 8 to the power of 7, one more than seven octal digits can hold. The gid of 2
    // still fits and gets no record.
    m.uid = 2097152;
    // The 32-byte field needs room for a NUL, so 31 characters is the longest owner name that
    // fits.
    m.uname = std::string(32, 'u');
    EXPECT_EQ(paxRecords(m, true),
              "20 mtime=1700000000\n"
              "19 size=8589934592\n"
              "15 uid=2097152\n"
              "42 uname=" +
                  m.uname + "\n");
    // With false as second argument the owner name is left out although it is too long for the
    // header; numeric fields are still recorded.
    EXPECT_EQ(paxRecords(m, false),
              "20 mtime=1700000000\n"
              "19 size=8589934592\n"
              "15 uid=2097152\n");
}

TEST_F(TarWriterTest, LongAndNonAsciiNamesGoThroughThePaxHeader) {
    // Covers a 155-byte path, UTF-8, bytes that are not valid UTF-8, a name that exactly fills the
    // field, and a member without content. The split in the second name ends the escape \x9C; the
    // "be" after it would otherwise be taken as more hexadecimal digits.
    const std::vector<Item> items{
        {std::string(60, 'd') + "/" + std::string(90, 'f') + ".txt", "long"},
        {"Daten/\xC3\x9C"
         "bersicht/\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.txt",
         "utf8", 1, 5},
        {"raw/\xFF\xFE.bin", "not utf-8", 2},
        {std::string(100, 'x'), "exactly one hundred"},
        {"empty.txt", ""},
    };
    {
        const auto writer = open();
        for (const Item& item : items) {
            add(*writer, item);
        }
    }
    expectArchive(archive, items);
    const auto listing = runCommand({"bsdtar", "-tf", archive.string()});
    EXPECT_NE(listing.output.find(items[0].name), std::string::npos) << listing.output;
    EXPECT_NE(listing.output.find(items[1].name), std::string::npos) << listing.output;
}

TEST_F(TarWriterTest, ValidAfterEveryMemberAndAfterAnAbortedOne) {
    // The writer stays open for the whole test, so these checks see what endMember and abortMember
    // themselves left on disk, not what closing adds.
    const auto writer = open();
    std::vector<Item> done;
    for (int i = 0; i < 4; ++i) {
        Item item{"case/file" + std::to_string(i) + ".bin",
                  std::string(700 * i + 3, char('a' + i))};
        if (i == 2) {
            writer->beginMember(memberOf(item));
            // Item 2 has 1403 bytes, of which 701 are written before the abort. The same item is
            // then added in full, which shows that an aborted member leaves neither bytes nor
            // state behind.
            writer->write(item.content.data(), item.content.size() / 2);
            writer->abortMember();
            expectArchive(archive, done);
            writer->abortMember();  // nothing open: does nothing
        }
        add(*writer, item, 1000);
        done.push_back(item);
        expectArchive(archive, done);
    }
}

// A kill leaves the archive as the last completed member left it (two end blocks after it), or
// with a member begun over them whose first header block is not yet written. Either way every
// reader lists exactly the completed members and reports no error.
TEST_F(TarWriterTest, AKilledRunLeavesAnArchiveEveryReaderReadsWhole) {
    const auto writer = open();
    TempDir snapshots;
    // Pairs a copy of the archive with the names completed when it was taken. The list is copied
    // by value, as done keeps growing afterwards.
    std::vector<std::pair<std::filesystem::path, std::vector<std::string>>> moments;
    std::vector<std::string> done;
    const auto snapshot = [&](const std::string& what) {
        const std::filesystem::path copy = snapshots / (what + ".tar");
        std::filesystem::copy_file(archive, copy);
        moments.emplace_back(copy, done);
    };
    for (int i = 0; i < 4; ++i) {
        // Sizes grow sixteenfold: 1000, 16000, 256000 and 4096000 bytes. Only the last is big
        // enough for the snapshot taken inside a member, after 2048000 of its bytes.
        const Item item{"case/f" + std::to_string(i) + ".bin",
                        std::string(std::size_t{1000} << (4 * i), char('a' + i))};
        if (i == 3) {  // larger than the write buffer: its first megabytes reach the disk
            writer->beginMember(memberOf(item));
            writer->write(item.content.data(), item.content.size() / 2);
            snapshot("inside");
            writer->abortMember();
        }
        add(*writer, item, 1 << 16);
        done.push_back(item.name);
        snapshot("after" + std::to_string(i));
    }
    // Reading waits until all snapshots exist. The copy named "inside" must list the first three
    // members and nothing of the fourth.
    for (const auto& [copy, names] : moments) {
        SCOPED_TRACE(copy.filename().string());
        const nlohmann::json members = readWithPython(copy);
        ASSERT_EQ(members.size(), names.size());
        for (const char* tool : {"tar", "bsdtar"}) {
            const auto listing = runCommand({tool, "-tf", copy.string()});
            EXPECT_EQ(listing.status, 0) << tool << ": " << listing.output;
            // GNU tar notes the end block a begun member left alone ("A lone zero block"), and
            // stops there as the others do.
            std::vector<std::string> lines = test::splitLines(listing.output);
            std::erase_if(lines, [](const std::string& line) {
                return line.starts_with("tar: A lone zero block at ");
            });
            EXPECT_EQ(lines, names) << tool;
        }
    }
}

TEST_F(TarWriterTest, ContentOfAnotherSizeThanAnnouncedDropsTheMember) {
    const auto writer = open();
    const Item first{"first.txt", "first"};
    add(*writer, first);
    writer->beginMember(memberOf({"short.txt", "12345"}));
    writer->write("123", 3);
    // Three of five announced bytes were written, which only endMember can notice. The throw also
    // drops the member, so the archive is whole again without a call to abortMember.
    EXPECT_THROW(writer->endMember(), TavrinError);
    expectArchive(archive, {first});
    writer->beginMember(memberOf({"long.txt", "12345"}));
    // Too much content is refused by write itself, before endMember is reached. The writer stays
    // usable, as second.txt shows.
    EXPECT_THROW(writer->write("1234567", 7), TavrinError);
    expectArchive(archive, {first});
    const Item second{"second.txt", "second"};
    add(*writer, second);
    expectArchive(archive, {first, second});
}

// A file that ended early while read: its member is completed at the size read, also when the
// announced size needed a pax size record (kept, with leading zeros, at its length).
TEST_F(TarWriterTest, AShortenedMemberEndsAtItsNewSize) {
    const auto writer = open();
    const Item small{"ended-early.txt", "12345"};
    const Item large{"was-9-GiB.bin", "0123456789"};
    // Announces far more than is written: 5000 bytes fit the octal size field, while 9 GiB
    // (9663676416) need a pax size record.
    for (const auto& [item, announced] :
         {std::pair{small, std::uint64_t{5000}}, std::pair{large, std::uint64_t{9} << 30}}) {
        ArchiveMember member = memberOf(item);
        member.size = announced;
        writer->beginMember(member);
        writer->write(item.content.data(), item.content.size());
        // Has to come after the last write and before endMember, which would otherwise reject the
        // member for missing bytes.
        writer->shortenMember(item.content.size());
        writer->endMember();
    }
    expectArchive(archive, {small, large});
    // The announced 9663676416 has ten digits, so the new size 10 is padded to ten as well. The
    // record keeps its length prefix and nothing after it has to move.
    EXPECT_NE(readFile(archive).find("size=0000000010\n"), std::string::npos);
    // Shorter than what is written already, or longer than announced: the member is dropped.
    for (const std::uint64_t size : {std::uint64_t{2}, std::uint64_t{6000}}) {
        ArchiveMember member = memberOf(small);
        member.size = 5000;
        writer->beginMember(member);
        writer->write("1234", 4);
        EXPECT_THROW(writer->shortenMember(size), TavrinError);
        expectArchive(archive, {small, large});
    }
}

// Names are not deduplicated and the writer does not replace earlier members: two runs over ten
// items give twenty members, in order. Item 0 is empty, and times and nanoseconds differ per item,
// so a mix-up between members would show.
TEST_F(TarWriterTest, SecondSessionAppendsEveryNameAgain) {
    std::vector<Item> items;
    for (int i = 0; i < 10; ++i) {
        items.push_back(
            {"src/f" + std::to_string(i) + ".txt", std::string(i * 300, 'z'), 1700000000 + i, i});
    }
    for (int run = 0; run < 2; ++run) {
        // Destroyed at the end of each pass, so the second run opens a closed archive with end
        // blocks and must write over them.
        const auto writer = open();
        for (const Item& item : items) {
            add(*writer, item, 256);
        }
    }
    std::vector<Item> twice = items;
    twice.insert(twice.end(), items.begin(), items.end());
    expectArchive(archive, twice);
}

TEST_F(TarWriterTest, ContinuesArchivesOfOtherWriters) {
    // GNU long-name headers, pax headers from GNU tar, and python's own pax archives.
    const std::filesystem::path source = dir / "src";
    // 124 bytes without a slash: too long for the ustar name field and impossible to split into
    // prefix and name, so the ustar pass below leaves this file out.
    const std::string longName = std::string(120, 'L') + ".txt";
    std::filesystem::create_directories(source);
    writeFile(source / longName, "gnu long name");
    writeFile(source / "b.txt", "bee");
    // The order matters: the archive left by the last pass, ustar, is cut by fixed offsets after
    // the loop.
    for (const char* format : {"gnu", "pax", "ustar"}) {
        std::filesystem::remove(archive);
        const std::vector<std::string> files = std::string(format) == "ustar"
                                                   ? std::vector<std::string>{"b.txt"}
                                                   : std::vector<std::string>{longName, "b.txt"};
        std::vector<std::string> argv{"tar", std::string("--format=") + format,
                                      "-cf", archive.string(),
                                      "-C",  source.string()};
        argv.insert(argv.end(), files.begin(), files.end());
        ASSERT_EQ(runCommand(argv).status, 0) << format;
        add(*open(), {"added.txt", "added"});
        const auto listing = runCommand({"tar", "-tf", archive.string()});
        EXPECT_EQ(listing.status, 0) << listing.output;
        std::vector<std::string> expected = files;
        expected.push_back("added.txt");
        EXPECT_EQ(test::splitLines(listing.output), expected) << format;
    }
    // An archive without end blocks (cut after its last member) is continued at its end.
    const std::string full = readFile(archive);
    // b.txt from GNU tar takes one header and one data block, 1024 bytes. added.txt takes 1536
    // bytes of headers and 512 of data, 2048 bytes.
    writeFile(archive, full.substr(0, 1024 + 2048));  // b.txt and added.txt, no end blocks
    add(*open(), {"after.txt", "after"});
    EXPECT_EQ(test::splitLines(runCommand({"tar", "-tf", archive.string()}).output),
              (std::vector<std::string>{"b.txt", "added.txt", "after.txt"}));
}

TEST_F(TarWriterTest, FileThatIsNoTarArchiveCannotBeContinued) {
    TempDir made;
    const std::filesystem::path good = made / "good.tar";
    {
        const auto writer = openArchiveWriter(ContainerFormat::Tar, good, PlatformKind::Linux);
        add(*writer, {"one.txt", std::string(1000, '1')});
        add(*writer, {"two.txt", "2"});
    }
    const std::string valid = readFile(good);
    std::string badChecksum = valid;
    // one.txt fills 1536 + 1024 = 2560 bytes, so this flips a bit in the name field of the next
    // header, and the stored checksum no longer matches.
    badChecksum[2560 + 10] ^= 1;  // in the second member's extended header
    std::string badSize = valid;
    // The ustar header of one.txt starts at 1024 and its size field at 124 within it; 9 is not an
    // octal digit.
    badSize[1024 + 124] = '9';
    const std::vector<std::pair<const char*, std::string>> cases{
        {"text", "This is a plain text file, not an archive.\n"},
        {"garbage block", std::string(1024, '\x5a')},
        {"checksum", badChecksum},
        {"size field", badSize},
        {"short block of text", "not a tar archive"},
    };
    for (const auto& [what, content] : cases) {
        writeFile(archive, content);
        try {
            // Opening alone must throw, before a member is begun. The last check in the loop then
            // compares the file byte for byte, so a refused file must not be cut or extended.
            open();
            ADD_FAILURE() << what << ": no failure";
        } catch (const TavrinError& e) {
            EXPECT_NE(std::string(e.what()).find(archive.string()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("not a readable tar archive"), std::string::npos)
                << e.what();
        }
        EXPECT_EQ(readFile(archive), content) << what << ": the file was changed";
    }
}

// An archive that ends inside its last member (as a kill or a full disk leaves an archive written
// by another tool) is cut back to the members before it; a file that merely lacks its end blocks
// or ends inside the padding of a whole member loses nothing.
TEST_F(TarWriterTest, ArchiveEndingInsideItsLastMemberIsCutBackToTheMembersBefore) {
    // Members: one.txt at 0 (headers 1536, data 1024), two.txt at 2560 (1536 + 512),
    // three.txt at 4608 (1536 + 3072), end blocks at 9216.
    const std::vector<Item> items{{"one.txt", std::string(1000, '1')},
                                  {"two.txt", "2"},
                                  {"three.txt", std::string(3000, '3')}};
    TempDir made;
    {
        const auto writer =
            openArchiveWriter(ContainerFormat::Tar, made / "good.tar", PlatformKind::Linux);
        for (const Item& item : items) {
            add(*writer, item);
        }
    }
    const std::string valid = readFile(made / "good.tar");
    ASSERT_EQ(valid.size(), 10240u);
    const std::uint64_t third = 4608;
    const std::uint64_t end = 9216;
    // One way to cut the archive and what opening it must report. keptBytes is compared only when
    // a recovery is expected, so for cases with an empty cutWhat it has no effect.
    struct Case {
        std::string what;
        std::string content;
        std::uint64_t kept;       // members kept
        std::uint64_t keptBytes;  // where they end
        std::string cutWhat;      // empty: nothing to recover
    };
    const auto cut = [&](std::uint64_t n) { return valid.substr(0, n); };
    const std::string tornThird = "the torn member \"three.txt\"";
    const std::string dangling = "an extended header without its member";
    // The records of three.txt are 20 bytes long, from third + 512 to third + 532. A cut at 520
    // therefore tears the records, while one at 600 loses only padding and leaves a whole extended
    // header with no member after it. At the other end, 2999 of 3000 data bytes is a torn member
    // but 3000 is a whole one. One complete zero block, as at end + 700, is enough to need no
    // recovery.
    const std::vector<Case> cases{
        {"inside the first member's data", cut(1536 + 100), 0, 0, "the torn member \"one.txt\""},
        {"inside the first member's header", cut(1024 + 200), 0, 0, "a member without its header"},
        {"one byte into the last member", cut(third + 1), 2, third, "an incomplete header"},
        {"inside its extended header", cut(third + 300), 2, third, "an incomplete header"},
        {"inside its extended records", cut(third + 520), 2, third,
         "the torn extended header of a member"},
        {"inside the padding of its extended records", cut(third + 600), 2, third, dangling},
        {"after its extended header", cut(third + 1024), 2, third, dangling},
        {"extended header, then zeros", cut(third + 1024) + std::string(1024, '\0'), 2, third,
         dangling},
        {"inside its ustar header", cut(third + 1100), 2, third, "a member without its header"},
        {"after its ustar header", cut(third + 1536), 2, third, tornThird},
        {"one byte short of its data", cut(third + 1536 + 2999), 2, third, tornThird},
        {"inside its padding", cut(third + 1536 + 3000), 3, end, ""},
        {"without end blocks", cut(end), 3, end, ""},
        {"inside the first end block", cut(end + 300), 3, end, "incomplete end blocks"},
        {"inside the second end block", cut(end + 700), 3, end, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(archive, c.content);
        {
            const auto writer = open();
            const auto& recovery = writer->recovery();
            // An empty cutWhat demands that no recovery is reported at all, not one that cut
            // nothing.
            ASSERT_EQ(recovery.has_value(), !c.cutWhat.empty());
            if (recovery) {
                EXPECT_TRUE(recovery->recovered);
                EXPECT_EQ(recovery->membersKept, c.kept);
                EXPECT_EQ(recovery->keptBytes, c.keptBytes);
                // For the cut at third + 520 the file has 5128 bytes, of which 4608 are kept and
                // 520 cut.
                EXPECT_EQ(recovery->cutBytes, c.content.size() - c.keptBytes);
                EXPECT_EQ(recovery->cutWhat, c.cutWhat);
                // Repaired at once: the kept members are a complete archive before anything
                // new is added.
                if (c.kept > 0) {
                    // The writer is still open and has added nothing, so the end blocks found here
                    // were written by opening. With no member kept, the archive is first checked
                    // after four.txt is added.
                    expectArchive(archive,
                                  std::vector<Item>(items.begin(), items.begin() + c.kept));
                }
            }
            add(*writer, {"four.txt", "four"});
        }
        std::vector<Item> expected(items.begin(), items.begin() + c.kept);
        expected.push_back({"four.txt", "four"});
        expectArchive(archive, expected);
    }
    // The entry the run logs.
    writeFile(archive, cut(third + 1536 + 10));
    EXPECT_EQ(recoveryText(archive, *open()->recovery()),
              "Recovered the archive " + archive.string() +
                  ": its last member was torn. Kept 2 complete members (4608 bytes); cut 1546 "
                  "bytes from offset 4608: the torn member \"three.txt\". New end blocks follow "
                  "the kept members.");
}

// A member is committed by its first header block, written last: a kill before it leaves the
// archive as it was, with the new member's other blocks after the end, and the next session
// writes over them without a repair.
TEST_F(TarWriterTest, MemberWithoutItsFirstHeaderBlockIsNotThere) {
    const std::vector<Item> items{{"one.txt", "one"}, {"two.txt", std::string(3000, '2')}};
    {
        const auto writer = open();
        for (const Item& item : items) {
            add(*writer, item);
        }
    }
    std::string content = readFile(archive);
    const std::size_t second = 1536 + 512;
    // Zeroes the extended header block of two.txt, which starts at 2048 after the headers and
    // single data block of one.txt. Its records, ustar header and data stay in place behind the
    // zero block, as they would after a kill just before the commit.
    content.replace(second, 512, std::string(512, '\0'));
    writeFile(archive, content);
    {
        const auto writer = open();
        EXPECT_FALSE(writer->recovery().has_value());
        // The new member starts at 2048, over the leftovers of two.txt. It is shorter than they
        // are, so the check below also shows that readers do not run on into old blocks.
        add(*writer, {"three.txt", "three"});
    }
    expectArchive(archive, {items[0], {"three.txt", "three"}}, true);
}

TEST_F(TarWriterTest, NoArchiveIsCreatedBeforeTheFirstMember) {
    // The writer is destroyed at once without a member, so neither opening nor closing may create
    // the file.
    open();
    EXPECT_FALSE(std::filesystem::exists(archive));
    writeFile(archive, "");  // an empty file is a new archive
    add(*open(), {"a.txt", "a"});
    expectArchive(archive, {{"a.txt", "a"}});
}

TEST_F(TarWriterTest, WindowsMembersCarryNoOwnerNames) {
    // The owner names are passed in but must be read back empty, which shows that the platform
    // kind given to open decides this and not the member.
    add(*open(PlatformKind::Windows),
        {"Users/Ann/a.txt", "a", 1700000000, 0, 0100666, 0, 0, "ann", "staff"});
    expectArchive(archive, {{"Users/Ann/a.txt", "a", 1700000000, 0, 0100666, 0, 0, "", ""}});
}

}  // namespace
}  // namespace tavrin
