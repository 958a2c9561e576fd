#include "engine/archive/zip_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "engine/base/tavrin_error.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

using test::readFile;
using test::runCommand;
using test::runPython;
using test::TempDir;
using test::writeFile;

struct Item {
    std::string name;
    std::string content;
    std::int64_t mtime = 1700000000;
    std::uint32_t mode = 0100644;
};

ArchiveMember memberOf(const Item& item) {
    return {item.name, item.content.size(), item.mode, 1000, 1000, "ann", "staff", item.mtime, 0};
}

void add(ArchiveWriter& writer, const Item& item, std::size_t chunk = 7) {
    writer.beginMember(memberOf(item));
    for (std::size_t at = 0; at < item.content.size(); at += chunk) {
        writer.write(item.content.data() + at, std::min(chunk, item.content.size() - at));
    }
    writer.endMember();
}

std::string hex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Every member as python's zipfile reads it (after testzip() found no fault), with the
// extended timestamps of its local and central headers and the local time python gives the
// central one.
nlohmann::json readWithPython(const std::filesystem::path& archive) {
    static const char* script = R"(
import sys, zipfile, json, struct, time
def unix_time(extra):
    pos = 0
    while pos + 4 <= len(extra):
        tag, size = struct.unpack('<HH', extra[pos:pos + 4])
        if tag == 0x5455:
            body = extra[pos + 4:pos + 4 + size]
            assert size == 5 and body[0] == 1, (size, body)
            return struct.unpack('<i', body[1:5])[0]
        pos += 4 + size
    return None
out = []
with zipfile.ZipFile(sys.argv[1]) as z, open(sys.argv[1], 'rb') as raw:
    assert z.testzip() is None
    for i in z.infolist():
        raw.seek(i.header_offset)
        local = raw.read(30)
        assert local[:4] == b'PK\x03\x04'
        name_len, extra_len = struct.unpack('<HH', local[26:30])
        raw.seek(name_len, 1)
        local_time = unix_time(raw.read(extra_len))
        central_time = unix_time(i.extra)
        name = i.filename.encode('utf-8' if i.flag_bits & 0x800 else 'cp437')
        out.append(dict(name=name.hex(), flags=i.flag_bits, system=i.create_system,
                        made=i.create_version, needed=i.extract_version,
                        attr=i.external_attr >> 16, date=list(i.date_time), size=i.file_size,
                        method=i.compress_type, offset=i.header_offset,
                        local_time=local_time, central_time=central_time,
                        local=list(time.localtime(central_time)[:6]),
                        content=z.read(i).hex()))
print(json.dumps(out))
)";
    const auto result = runPython(script, {archive.string()});
    EXPECT_EQ(result.status, 0) << result.output;
    return result.status == 0 ? nlohmann::json::parse(result.output) : nlohmann::json::array();
}

void expectUnzipAccepts(const std::filesystem::path& archive) {
    const auto tested = runCommand({"unzip", "-t", archive.string()});
    EXPECT_EQ(tested.status, 0) << tested.output;
    EXPECT_NE(tested.output.find("No errors detected"), std::string::npos) << tested.output;
    const auto listed = runCommand({"zipinfo", archive.string()});
    EXPECT_EQ(listed.status, 0) << listed.output;
}

// The archive is accepted by python and Info-ZIP and holds exactly these members in order.
void expectArchive(const std::filesystem::path& archive, const std::vector<Item>& items,
                   bool withUnzip = true) {
    const nlohmann::json members = readWithPython(archive);
    ASSERT_EQ(members.size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        const nlohmann::json& m = members[i];
        EXPECT_EQ(m["name"], hex(item.name)) << item.name;
        EXPECT_EQ(m["size"], item.content.size());
        EXPECT_EQ(m["content"], hex(item.content)) << item.name;
        EXPECT_EQ(m["method"], 8);
        EXPECT_EQ(m["system"], 3);
        EXPECT_EQ(m["attr"], 0100000 | (item.mode & 07777));
        EXPECT_EQ(m["local_time"], m["central_time"]);
        if (item.mtime >= 315532800 && item.mtime < 2147483647) {
            // Within the DOS range: the local time, rounded down to two seconds.
            EXPECT_EQ(m["central_time"], item.mtime);
            nlohmann::json local = m["local"];
            local[5] = local[5].get<int>() / 2 * 2;
            EXPECT_EQ(m["date"], local) << item.name;
        }
    }
    if (withUnzip) {
        expectUnzipAccepts(archive);
    }
}

class ZipWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A zone away from UTC, so that DOS times are seen to be local.
        setenv("TZ", "America/New_York", 1);
        tzset();
    }

    TempDir dir;
    std::filesystem::path archive = dir / "2024-117_HD01.zip";

    std::unique_ptr<ArchiveWriter> open() {
        return openArchiveWriter(ContainerFormat::Zip, archive, PlatformKind::Linux);
    }
};

TEST_F(ZipWriterTest, MemberCarriesModeLocalDosTimeAndTrueTime) {
    const Item item{"Users/Ann/Docs/a.txt", "hello evidence\n" + std::string(5000, 'e'), 1700000001,
                    0100640};
    add(*open(), item);
    expectArchive(archive, {item});
    const nlohmann::json m = readWithPython(archive)[0];
    EXPECT_EQ(m["flags"], 0);  // plain ASCII name, no data descriptor
    EXPECT_EQ(m["made"], 20);
    EXPECT_EQ(m["needed"], 20);
    EXPECT_EQ(m["date"], nlohmann::json::parse("[2023, 11, 14, 17, 13, 20]"));  // New York
    const auto verbose = runCommand({"zipinfo", "-v", archive.string()});
    EXPECT_NE(verbose.output.find("file system or operating system of origin:      Unix"),
              std::string::npos)
        << verbose.output;
    EXPECT_NE(verbose.output.find("0x5455"), std::string::npos) << verbose.output;
    EXPECT_NE(verbose.output.find("-rw-r-----"), std::string::npos) << verbose.output;
    EXPECT_NE(verbose.output.find("2023 Nov 14 22:13:21 UTC"), std::string::npos) << verbose.output;
    // No ZIP64 record where nothing needs one.
    EXPECT_EQ(readFile(archive).find("PK\x06\x06"), std::string::npos);
}

TEST_F(ZipWriterTest, Utf8FlagOnlyForNamesWithOtherCharacters) {
    const std::vector<Item> items{
        {"Daten/\xC3\x9C"
         "bersicht/\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.txt",
         "utf8"},
        {std::string(60, 'd') + "/" + std::string(200, 'f') + ".txt", "long"},
        {"plain/name.txt", "ascii"},
        {"raw/\xFF\xFE.bin", "not utf-8"},  // no valid UTF-8: stored as bytes, flag not set
        {"empty.txt", ""},
    };
    {
        const auto writer = open();
        for (const Item& item : items) {
            add(*writer, item);
        }
    }
    expectArchive(archive, items);
    const nlohmann::json members = readWithPython(archive);
    EXPECT_EQ(members[0]["flags"], 0x800);
    EXPECT_EQ(members[1]["flags"], 0);
    EXPECT_EQ(members[2]["flags"], 0);
    EXPECT_EQ(members[3]["flags"], 0);
    const auto listing = runCommand({"bsdtar", "-tf", archive.string()});
    EXPECT_EQ(listing.status, 0) << listing.output;
    EXPECT_NE(listing.output.find(items[0].name), std::string::npos) << listing.output;
}

TEST_F(ZipWriterTest, ValidAfterEveryMemberAndAfterAnAbortedOne) {
    const auto writer = open();
    std::vector<Item> done;
    for (int i = 0; i < 4; ++i) {
        Item item{"case/file" + std::to_string(i) + ".bin",
                  std::string(7000 * i + 3, char('a' + i))};
        if (i == 2) {
            writer->beginMember(memberOf(item));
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

TEST_F(ZipWriterTest, ContentOfAnotherSizeThanAnnouncedDropsTheMember) {
    const auto writer = open();
    const Item first{"first.txt", "first"};
    add(*writer, first);
    writer->beginMember(memberOf({"short.txt", "12345"}));
    writer->write("123", 3);
    EXPECT_THROW(writer->endMember(), TavrinError);
    expectArchive(archive, {first});
    writer->beginMember(memberOf({"long.txt", "12345"}));
    EXPECT_THROW(writer->write("1234567", 7), TavrinError);
    expectArchive(archive, {first});
    add(*writer, {"second.txt", "second"});
    expectArchive(archive, {first, {"second.txt", "second"}});
}

TEST_F(ZipWriterTest, TimesOutsideTheDosRangeAreClampedAndKeptInTheTimestamp) {
    const Item old{"old.txt", "1975", 173000000};         // 1975-06-26
    const Item future{"future.txt", "2110", 4418000000};  // 2110-01-01
    {
        const auto writer = open();
        add(*writer, old);
        add(*writer, future);
    }
    expectArchive(archive, {old, future});
    const nlohmann::json members = readWithPython(archive);
    EXPECT_EQ(members[0]["date"], nlohmann::json::parse("[1980, 1, 1, 0, 0, 0]"));
    EXPECT_EQ(members[0]["central_time"], 173000000);  // the true time
    EXPECT_EQ(members[1]["date"], nlohmann::json::parse("[2107, 12, 31, 23, 59, 58]"));
    // The timestamp field holds signed 32-bit seconds; 2110 lies beyond, so it holds the last.
    EXPECT_EQ(members[1]["central_time"], 2147483647);
}

TEST(DosTime, ClampsToTheRangeOfTheDosFields) {
    setenv("TZ", "UTC", 1);
    tzset();
    const auto at = [](std::int64_t t) {
        const DosTime d = dosTimeOf(t);
        return std::vector<int>{(d.date >> 9) + 1980, d.date >> 5 & 15, d.date & 31,
                                d.time >> 11,         d.time >> 5 & 63, (d.time & 31) * 2};
    };
    EXPECT_EQ(at(315532800), (std::vector<int>{1980, 1, 1, 0, 0, 0}));
    EXPECT_EQ(at(315532799), (std::vector<int>{1980, 1, 1, 0, 0, 0}));
    EXPECT_EQ(at(-100000000000), (std::vector<int>{1980, 1, 1, 0, 0, 0}));
    EXPECT_EQ(at(1700000001), (std::vector<int>{2023, 11, 14, 22, 13, 20}));
    EXPECT_EQ(at(4354819199), (std::vector<int>{2107, 12, 31, 23, 59, 58}));
    EXPECT_EQ(at(4354819200), (std::vector<int>{2107, 12, 31, 23, 59, 58}));
    EXPECT_EQ(at(std::numeric_limits<std::int64_t>::max()),
              (std::vector<int>{2107, 12, 31, 23, 59, 58}));
    EXPECT_EQ(at(std::numeric_limits<std::int64_t>::min()),
              (std::vector<int>{1980, 1, 1, 0, 0, 0}));
}

TEST_F(ZipWriterTest, SecondSessionAppendsEveryNameAgain) {
    std::vector<Item> items;
    for (int i = 0; i < 10; ++i) {
        items.push_back(
            {"src/f" + std::to_string(i) + ".txt", std::string(i * 300, 'z'), 1700000000 + 2 * i});
    }
    for (int run = 0; run < 2; ++run) {
        const auto writer = open();
        for (const Item& item : items) {
            add(*writer, item, 256);
        }
    }
    std::vector<Item> twice = items;
    twice.insert(twice.end(), items.begin(), items.end());
    expectArchive(archive, twice);
}

TEST_F(ZipWriterTest, ContinuesArchivesOfOtherWriters) {
    const std::filesystem::path source = dir / "src";
    std::filesystem::create_directories(source);
    writeFile(source / "a.txt", std::string(3000, 'a'));
    writeFile(source / "b.txt", "bee");
    ASSERT_EQ(runCommand({"sh", "-c",
                          "cd '" + source.string() + "' && zip -q -z '" + archive.string() +
                              "' a.txt b.txt <<EOF\nan archive comment\nEOF"})
                  .status,
              0);
    add(*open(), {"added.txt", "added"});
    const auto listing = runCommand({"unzip", "-Z1", archive.string()});
    EXPECT_EQ(test::splitLines(listing.output),
              (std::vector<std::string>{"a.txt", "b.txt", "added.txt"}));
    expectUnzipAccepts(archive);
    const auto comment = runPython(
        "import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None; "
        "print(z.comment.decode())",
        {archive.string()});
    EXPECT_EQ(comment.output, "an archive comment\n");
}

TEST_F(ZipWriterTest, FileThatIsNoZipArchiveKeepsItsContentBeforeTheNewArchive) {
    std::string before;
    for (int i = 0; i < 100; ++i) {
        before += "line " + std::to_string(i) + " of a file that is not a ZIP archive\n";
    }
    writeFile(archive, before);
    const std::vector<Item> items{{"a.txt", "first session"}, {"b.txt", std::string(10000, 'b')}};
    add(*open(), items[0]);
    expectArchive(archive, {items[0]});
    add(*open(), items[1]);  // continues the new archive, not a third one
    expectArchive(archive, items);
    EXPECT_EQ(readFile(archive).substr(0, before.size()), before);
    EXPECT_EQ(readWithPython(archive)[0]["offset"], before.size());
}

TEST_F(ZipWriterTest, ArchiveWithPrependedDataIsContinuedWithItsOwnOffsets) {
    // A ZIP moved behind other data keeps offsets that count from its own start.
    TempDir other;
    {
        const auto writer =
            openArchiveWriter(ContainerFormat::Zip, other / "inner.zip", PlatformKind::Linux);
        add(*writer, {"inner.txt", "inner"});
    }
    writeFile(archive, std::string(777, '#') + readFile(other / "inner.zip"));
    add(*open(), {"outer.txt", "outer"});
    expectArchive(archive, {{"inner.txt", "inner"}, {"outer.txt", "outer"}}, false);
    // unzip warns about the data in front but finds every member intact.
    const auto tested = runCommand({"unzip", "-t", archive.string()});
    EXPECT_NE(tested.output.find("No errors detected"), std::string::npos) << tested.output;
}

TEST_F(ZipWriterTest, CompressedElsewhereInOrder) {
    // Two compute threads compress two files while the writer records them in order.
    const std::vector<Item> items{{"one.bin", std::string(300000, '1') + "tail"},
                                  {"two.bin", std::string(123457, '2')}};
    struct Compressed {
        std::vector<std::vector<unsigned char>> chunks;
        DeflateResult result;
    };
    std::vector<Compressed> work(items.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < items.size(); ++i) {
        threads.emplace_back([&, i] {
            ZipDeflater deflater;
            for (int pass = 0; pass < 2; ++pass) {  // the same deflater serves file after file
                work[i].chunks.clear();
                const std::string& content = items[i].content;
                for (std::size_t at = 0; at < content.size(); at += 65536) {
                    work[i].chunks.emplace_back();
                    deflater.compress(content.data() + at,
                                      std::min<std::size_t>(65536, content.size() - at),
                                      work[i].chunks.back());
                }
                work[i].chunks.emplace_back();
                work[i].result = deflater.finish(work[i].chunks.back());
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    ZipWriter writer(archive);
    for (std::size_t i = 0; i < items.size(); ++i) {
        writer.beginMember(memberOf(items[i]));
        for (const auto& chunk : work[i].chunks) {
            writer.writeCompressed(chunk.data(), chunk.size());
        }
        writer.endCompressedMember(work[i].result);
    }
    EXPECT_EQ(writer.memberCount(), 2u);
    expectArchive(archive, items);

    // Totals that do not match the member drop it.
    writer.beginMember(memberOf({"bad.bin", "abc"}));
    writer.writeCompressed(work[0].chunks[0].data(), work[0].chunks[0].size());
    EXPECT_THROW(writer.endCompressedMember(work[0].result), TavrinError);
    expectArchive(archive, items);
}

TEST_F(ZipWriterTest, NoArchiveIsCreatedBeforeTheFirstMember) {
    open();
    EXPECT_FALSE(std::filesystem::exists(archive));
    writeFile(archive, "");  // an empty file is a new archive
    add(*open(), {"a.txt", "a"});
    expectArchive(archive, {{"a.txt", "a"}});
    EXPECT_EQ(readWithPython(archive)[0]["offset"], 0);
}

// Bytes that deflate cannot shrink, so that a member's data on disk is as long as its content.
std::string noise(std::size_t n, std::uint32_t seed) {
    std::string out(n, '\0');
    for (char& c : out) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return out;
}

// Names and contents of every member, as python reads them after testzip() found no fault; the
// archive is also tested by Info-ZIP and listed by bsdtar.
std::vector<std::pair<std::string, std::string>> membersOf(const std::filesystem::path& archive) {
    const auto read = runPython(R"(
import sys, zipfile, json
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    print(json.dumps([[i.filename, z.read(i).hex()] for i in z.infolist()]))
)",
                                {archive.string()});
    EXPECT_EQ(read.status, 0) << read.output;
    const auto tested = runCommand({"unzip", "-t", archive.string()});
    EXPECT_EQ(tested.status, 0) << tested.output;
    const auto listed = runCommand({"bsdtar", "-tf", archive.string()});
    EXPECT_EQ(listed.status, 0) << listed.output;
    std::vector<std::pair<std::string, std::string>> out;
    if (read.status == 0) {
        for (const auto& m : nlohmann::json::parse(read.output)) {
            out.emplace_back(m[0].get<std::string>(), m[1].get<std::string>());
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> expected(const std::vector<Item>& items) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const Item& item : items) {
        out.emplace_back(item.name, hex(item.content));
    }
    return out;
}

// The central directory follows every member while it is small beside them, then only when a
// second has passed; between checkpoints the file ends with the last member, and opening it
// then recovers every member. Closing writes the last checkpoint.
// Between checkpoints the taken member is cut off the end of the file; the next checkpoint
// writes the directory without it, and a recovery before that never sees it.
TEST_F(ZipWriterTest, AMemberTakenBackBetweenCheckpointsIsInNoDirectory) {
    auto now = std::chrono::steady_clock::time_point{};
    ZipWriter writer(archive, [&] { return now; });
    std::vector<Item> items;
    for (std::size_t i = 0; writer.complete(); ++i) {  // until the directory outgrows a member
        items.push_back({"dir/file" + std::to_string(i) + ".txt", "content " + std::to_string(i)});
        add(writer, items.back());
    }
    const Item taken{"taken.bin", noise(5000, 9)};
    add(writer, taken);
    writer.takeBackMember();
    EXPECT_FALSE(writer.complete());
    EXPECT_EQ(writer.memberCount(), items.size());
    TempDir snapshot;
    std::filesystem::copy_file(archive, snapshot / "between.zip");
    writer.close();
    EXPECT_EQ(membersOf(archive), expected(items));
    {
        ZipWriter recovered(snapshot / "between.zip");
        ASSERT_TRUE(recovered.recovery().has_value());
        EXPECT_EQ(recovered.recovery()->cutBytes, 0u);
        EXPECT_EQ(recovered.memberCount(), items.size());
    }
    EXPECT_EQ(membersOf(snapshot / "between.zip"), expected(items));
}

TEST_F(ZipWriterTest, DirectoryAtCheckpointsAndEveryMemberRecoveredBetweenThem) {
    auto now = std::chrono::steady_clock::time_point{};
    ZipWriter writer(archive, [&] { return now; });
    std::vector<Item> items;
    std::size_t firstIncomplete = 0;
    TempDir snapshots;
    for (std::size_t i = 0; i < 3000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "dir/file%05zu.txt", i);
        items.push_back({name, "content " + std::to_string(i)});
        add(writer, items.back());
        if (!writer.complete() && firstIncomplete == 0) {
            firstIncomplete = i;
        }
    }
    // Every member was followed by its directory while that stayed under 64 KiB; afterwards, with
    // the clock standing still, none was.
    EXPECT_GT(firstIncomplete, 500u);
    EXPECT_FALSE(writer.complete());
    EXPECT_EQ(writer.checkpointCount(), firstIncomplete);

    // A kill now: the members are all there, the directory is not.
    std::filesystem::copy_file(archive, snapshots / "between.zip");
    // A kill while a large member is being written: its first megabytes are on disk.
    const Item large{"large.bin", noise(3 << 20, 7)};
    writer.beginMember(memberOf(large));
    writer.write(large.content.data(), 2 << 20);
    std::filesystem::copy_file(archive, snapshots / "inside.zip");
    writer.abortMember();

    now += std::chrono::seconds(1);
    const Item next{"after/a.second.txt", "a second later"};
    add(writer, next);
    items.push_back(next);
    EXPECT_TRUE(writer.complete());
    EXPECT_EQ(writer.checkpointCount(), firstIncomplete + 1);
    EXPECT_EQ(membersOf(archive), expected(items));

    add(writer, {"last.txt", "last"});
    EXPECT_FALSE(writer.complete());
    writer.close();
    EXPECT_TRUE(writer.complete());
    items.push_back({"last.txt", "last"});
    EXPECT_EQ(membersOf(archive), expected(items));

    const std::vector<Item> before(items.begin(), items.begin() + 3000);
    for (const char* name : {"between.zip", "inside.zip"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path copy = snapshots / name;
        const std::uint64_t size = std::filesystem::file_size(copy);
        {
            ZipWriter recovered(copy);
            ASSERT_TRUE(recovered.recovery().has_value());
            const ArchiveRecovery& r = *recovered.recovery();
            EXPECT_TRUE(r.recovered);
            EXPECT_EQ(r.membersKept, 3000u);
            EXPECT_EQ(r.keptBytes + r.cutBytes, size);
            EXPECT_EQ(r.cutBytes == 0, std::string(name) == "between.zip") << r.cutBytes;
            EXPECT_TRUE(recovered.complete());
            EXPECT_EQ(recovered.memberCount(), 3000u);
        }
        EXPECT_EQ(membersOf(copy), expected(before));
    }
}

// However much time passes between members and however often the run asks for a durable point,
// the directories written beyond the first small ones add up to no more than the members written
// since (and a megabyte): a run of millions of tiny files writes about twice its archive, not
// its directory once a second.
TEST_F(ZipWriterTest, CheckpointsOverManyTinyMembersWriteABoundedShare) {
    auto now = std::chrono::steady_clock::time_point{};
    ZipWriter writer(
        archive, [&] { return now += std::chrono::seconds(2); }, (dir / "directory").string());
    const auto addTiny = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            add(writer,
                {"folder" + std::to_string(i / 1000) + "/note-" + std::to_string(i) + ".txt",
                 std::to_string(i * 7919)});
            if (i % 100 == 0) {
                writer.sync();
            }
        }
    };
    addTiny(0, 20000);
    const std::uint64_t directoryBefore = writer.directoryBytesWritten();
    const std::uint64_t membersBefore = writer.memberBytesWritten();
    const std::uint64_t checkpointsBefore = writer.checkpointCount();
    addTiny(20000, 60000);
    const std::uint64_t directories = writer.directoryBytesWritten() - directoryBefore;
    const std::uint64_t members = writer.memberBytesWritten() - membersBefore;
    EXPECT_LE(directories, members + (1 << 20))
        << (writer.checkpointCount() - checkpointsBefore) << " checkpoints";
    writer.close();
    const test::CommandResult tested = runCommand({"unzip", "-tq", archive.string()});
    EXPECT_EQ(tested.status, 0) << tested.output;
    EXPECT_EQ(writer.memberCount(), 60000u);
}

// A ZIP whose central directory is missing or damaged but which begins with a local header is
// recovered: every complete member is kept, a torn last member and whatever follows the members
// are cut, and the directory is rebuilt before the new member is added.
TEST_F(ZipWriterTest, ArchiveWithoutItsDirectoryIsRecoveredFromItsLocalHeaders) {
    const std::vector<Item> items{
        {"a.txt", "alpha"}, {"b.bin", std::string(100000, 'b') + "end"}, {"c.txt", noise(5000, 3)}};
    {
        const auto writer = open();
        for (const Item& item : items) {
            add(*writer, item);
        }
    }
    const std::string valid = readFile(archive);
    const auto layout = runPython(
        "import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
        "print(z.infolist()[2].header_offset, z.start_dir)",
        {archive.string()});
    ASSERT_EQ(layout.status, 0) << layout.output;
    std::uint64_t last = 0;
    std::uint64_t directory = 0;
    std::istringstream(layout.output) >> last >> directory;
    const std::uint64_t data = last + 30 + 5 + 9;  // c.txt's data, after its header
    const std::uint64_t size = valid.size();

    struct Case {
        std::string what;
        std::string content;
        std::uint64_t kept;
        std::string cutWhat;
    };
    const auto cut = [&](std::uint64_t n) { return valid.substr(0, n); };
    const std::string torn = "the torn member \"c.txt\"";
    const std::string header = "an incomplete member header";
    std::string unfilled = cut(directory);
    unfilled.replace(last + 14, 12, std::string(12, '\0'));  // CRC and sizes not yet written
    std::string overwritten = valid;
    overwritten.replace(data + 2000, 300, std::string(300, 'Z'));  // older bytes in its data
    // A kill while c.txt was written over the directory of a two-member archive: its header
    // holds its sizes, and older bytes (ending with the old end record) fill the rest.
    std::string stale;
    {
        TempDir two;
        {
            const auto writer =
                openArchiveWriter(ContainerFormat::Zip, two / "two.zip", PlatformKind::Linux);
            add(*writer, items[0]);
            add(*writer, items[1]);
        }
        const std::string old = readFile(two / "two.zip");
        ASSERT_EQ(old.substr(0, last), valid.substr(0, last));
        stale = cut(data + 300);
        stale += noise(directory - stale.size(), 5) + old.substr(last);
    }
    const std::vector<Case> cases{
        {"ends where the last member begins", cut(last), 2, ""},
        {"one byte of its header", cut(last + 1), 2, header},
        {"its signature", cut(last + 4), 2, header},
        {"its fixed header", cut(last + 30), 2, header},
        {"inside its name", cut(last + 32), 2, header},
        {"its header", cut(data), 2, torn},
        {"inside its data", cut(data + 100), 2, torn},
        {"one byte short of its data", cut(directory - 1), 2, torn},
        {"its sizes not written", unfilled, 2, torn},
        {"its data overwritten", overwritten.substr(0, directory), 2, torn},
        {"older bytes in its data, then an old end record", stale, 2, torn},
        {"no directory", cut(directory), 3, ""},
        {"one byte of the directory", cut(directory + 1), 3, header},  // too short to tell
        {"inside the directory", cut(directory + 60), 3, "an old or incomplete central directory"},
        {"inside the end record", cut(size - 5), 3, "an old or incomplete central directory"},
        {"garbage directory", cut(directory) + std::string(size - directory, 'X'), 3,
         "data that is no member"},
        {"zeros after the members", cut(directory) + std::string(4096, '\0'), 3,
         "data that is no member"},
        {"a header with sizes past the end",
         cut(last) + valid.substr(last, 18) + std::string("\xff\xff\xff\x7f", 4) +
             valid.substr(last + 22, 100),
         2, torn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(archive, c.content);
        {
            const auto writer = open();
            ASSERT_TRUE(writer->recovery().has_value());
            const ArchiveRecovery& r = *writer->recovery();
            EXPECT_TRUE(r.recovered);
            EXPECT_EQ(r.membersKept, c.kept);
            EXPECT_EQ(r.keptBytes, c.kept == 3 ? directory : last);
            EXPECT_EQ(r.cutBytes, c.content.size() - r.keptBytes);
            EXPECT_EQ(r.cutWhat, c.cutWhat);
            // Repaired at once, before anything new is added.
            EXPECT_EQ(membersOf(archive),
                      expected(std::vector<Item>(items.begin(), items.begin() + c.kept)));
            add(*writer, {"d.txt", "delta"});
        }
        std::vector<Item> after(items.begin(), items.begin() + c.kept);
        after.push_back({"d.txt", "delta"});
        EXPECT_EQ(membersOf(archive), expected(after));
    }
    // The entry the run logs.
    writeFile(archive, cut(data + 100));
    EXPECT_EQ(recoveryText(archive, *open()->recovery()),
              "Recovered the archive " + archive.string() +
                  ": its central directory was missing or damaged. Kept 2 complete members (" +
                  std::to_string(last) + " bytes); cut " + std::to_string(data + 100 - last) +
                  " bytes from offset " + std::to_string(last) +
                  ": the torn member \"c.txt\". The central directory was rebuilt and new "
                  "members follow the kept ones.");
}

// Archives of other writers: ZIP64 local headers are read for their sizes; a member with a data
// descriptor cannot be sized from its header, so that file is left as it is and the new
// archive follows it, as after any file that is no ZIP.
TEST_F(ZipWriterTest, RecoveryOfOtherWritersArchives) {
    const auto make = runPython(R"(
import sys, io, zipfile
class Unseekable(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
for path, seekable in ((sys.argv[1], True), (sys.argv[2], False)):
    with open(path, 'wb') as raw:
        out = raw if seekable else Unseekable(raw)
        with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
            with z.open('big.txt', 'w', force_zip64=True) as f:
                f.write(b'x' * 10000)
            z.writestr('small.txt', 'hello')
            start = z.start_dir
    with open(path, 'r+b') as f:
        f.truncate(start)
)",
                                {(dir / "zip64.zip").string(), (dir / "descriptor.zip").string()});
    ASSERT_EQ(make.status, 0) << make.output;

    std::filesystem::rename(dir / "zip64.zip", archive);
    {
        const auto writer = open();
        ASSERT_TRUE(writer->recovery().has_value());
        EXPECT_TRUE(writer->recovery()->recovered);
        EXPECT_EQ(writer->recovery()->membersKept, 2u);
        EXPECT_EQ(writer->recovery()->cutBytes, 0u);
        add(*writer, {"d.txt", "delta"});
    }
    EXPECT_EQ(membersOf(archive), expected({{"big.txt", std::string(10000, 'x')},
                                            {"small.txt", "hello"},
                                            {"d.txt", "delta"}}));

    const std::string before = readFile(dir / "descriptor.zip");
    std::filesystem::rename(dir / "descriptor.zip", archive);
    {
        const auto writer = open();
        ASSERT_TRUE(writer->recovery().has_value());
        EXPECT_FALSE(writer->recovery()->recovered);
        EXPECT_EQ(recoveryText(archive, *writer->recovery()),
                  "The archive " + archive.string() +
                      " could not be recovered: it has no readable central directory, and the "
                      "member \"big.txt\" at offset 0 keeps its sizes in a data descriptor. Its "
                      "content is kept as it is and the new archive follows it.");
        add(*writer, {"d.txt", "delta"});
    }
    EXPECT_EQ(readFile(archive).substr(0, before.size()), before);
    const auto listed = runPython(
        "import sys, zipfile; print([i.filename for i in zipfile.ZipFile(sys.argv[1]).infolist()])",
        {archive.string()});
    EXPECT_EQ(listed.output, "['d.txt']\n");
}

}  // namespace
}  // namespace tavrin
