// Hash sets in every form they are read in, each with a good and a broken file made here (the
// RDS database by python's sqlite3 with the published FILE table), and the on-disk index
// against an in-memory oracle when it sorts in many runs.
#include "engine/hashsets/hash_sets.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "engine/base/tavrin_error.h"
#include "engine/base/text_render.h"
#include "engine/hashsets/digest_index.h"
#include "engine/hashsets/hash_set_file.h"
#include "engine/platform/digest.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeFile;

struct Digests {
    unsigned char md5[16];
    unsigned char sha1[20];
    unsigned char sha256[32];
};

Digests digestsOf(const std::string& content) {
    Digests d{};
    Md5Digest md5;
    md5.update(content.data(), content.size());
    md5.finish(d.md5);
    Sha1Digest sha1;
    sha1.update(content.data(), content.size());
    sha1.finish(d.sha1);
    Sha256Digest sha256;
    sha256.update(content.data(), content.size());
    sha256.finish(d.sha256);
    return d;
}

// Upper-case hex as the report writes it, or lower-case as md5sum does.
std::string hexOf(const unsigned char* bytes, std::size_t n, bool lower = false) {
    std::string out = digestText(bytes, n);
    if (lower) {
        for (char& c : out) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return out;
}

// The RDS v3 FILE table, as the reference library publishes it, with one row.
constexpr std::string_view kMakeRds = R"(
import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
if sys.argv[2] == 'good':
    c.execute('CREATE TABLE FILE (sha256 VARCHAR NOT NULL, sha1 VARCHAR NOT NULL, '
              'md5 VARCHAR NOT NULL, crc32 VARCHAR NOT NULL, file_name VARCHAR NOT NULL, '
              'file_size INTEGER NOT NULL, package_id INTEGER NOT NULL)')
    c.execute('INSERT INTO FILE VALUES (?, ?, ?, ?, ?, ?, ?)',
              (sys.argv[3], sys.argv[4], sys.argv[5], '0', 'known.dll', 5, 1))
else:
    c.execute('CREATE TABLE PKG (package_id INTEGER, name VARCHAR)')
c.commit()
)";

TEST(HashSetFiles, EachFormReadsAndEachBrokenFileIsNamedWithItsLine) {
    TempDir dir;
    const std::string content = "known";
    const Digests d = digestsOf(content);
    const std::string md5 = hexOf(d.md5, 16);
    const std::string sha1 = hexOf(d.sha1, 20, true);
    const std::string sha256 = hexOf(d.sha256, 32);
    struct Case {
        std::string name, good, broken, fault;
    };
    const std::vector<Case> cases = {
        {"md5sum.txt", md5 + "  known.dll\n", md5 + "  a\nabc  b\n",
         "line 2: \"abc\" has 3 hexadecimal digits"},
        {"names.txt", md5 + "\n", "known.dll\n", "line 1: \"known.dll\" is not a digest"},
        {"sha1sum.txt", sha1 + " *known.dll\r\n", sha1 + "x  a\n", "line 1: \""},
        {"sha256sum.txt", sha256 + "  known.dll\n", "\n" + sha256 + " known.dll\n",
         "line 2: \"" + sha256 + " known.dll\" is not a digest line"},
        {"plain.txt", md5 + "\n" + sha256 + "\n", md5 + "0\n", "has 33 hexadecimal digits"},
        {"set.hashdeep",
         "%%%% HASHDEEP-1.0\n%%%% size,md5,sha256,filename\n## comment\n5," + md5 + "," + sha256 +
             ",C:\\a,b.dll\n",
         "%%%% HASHDEEP-1.0\n%%%% size,md5,sha256,filename\n5," + sha256 + "," + md5 + ",x\n",
         "line 3: \"" + sha256 + "\" has 64 hexadecimal digits, not the 32 of MD5"},
        {"rds.db", "", "", "has no FILE table"},
        // A byte-order mark in front, BSD's tagged lines and GNU's escaped ones, as md5sum
        // --tag, sha256sum and their kin write them.
        {"bom.txt", "\xEF\xBB\xBF" + md5 + "  known.dll\r\n",
         "\xEF\xBB\xBF\xEF\xBB\xBF" + md5 + "\n", "line 1: \"\\ufeff"},
        {"bsd-md5.txt", "MD5 (known (1).dll) = " + md5 + "\n",
         "MD5 (a) = " + md5 + "\nMD5 (b) = " + sha256 + "\n",
         "line 2: \"" + sha256 + "\" has 64 hexadecimal digits, not the 32 of MD5"},
        {"bsd-sha.txt", "SHA1 (x) = " + sha1 + "\nSHA256 (x) = " + sha256 + "\n",
         "SHA256 (no digest)\n", "line 1: \"SHA256 (no digest)\" is not a digest line"},
        {"gnu-escaped.txt", "\\" + md5 + "  known\\ndll\n\\SHA256 (a\\\\b) = " + sha256 + "\n",
         "\\" + md5 + "x  a\\nb\n", "line 1: \""},
    };
    writeFile(dir / "other.txt", std::string(64, 'e') + "\n");  // a set that holds nothing here
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path good = dir / ("good-" + c.name);
        const fs::path broken = dir / ("broken-" + c.name);
        if (c.name == "rds.db") {
            ASSERT_EQ(
                test::runPython(kMakeRds, {good.string(), "good", sha256, hexOf(d.sha1, 20), md5})
                    .status,
                0);
            ASSERT_EQ(test::runPython(kMakeRds, {broken.string(), "broken"}).status, 0);
        } else {
            writeFile(good, c.good);
            writeFile(broken, c.broken);
        }
        const HashSets sets({{good.string(), "GOOD"}, {(dir / "other.txt").string(), "OTHER"}},
                            (dir / ("index-" + c.name)).string());
        EXPECT_EQ(sets.setsOf(d.md5, d.sha1, d.sha256), std::vector<std::uint16_t>{0});
        try {
            const HashSets bad({{broken.string(), "BAD"}}, (dir / "bad-index").string());
            ADD_FAILURE() << "no fault";
        } catch (const TavrinError& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find(broken.string()), std::string::npos) << text;
            EXPECT_NE(text.find(c.fault), std::string::npos) << text;
        }
    }
}

// What a message says of a bad set: its name and bytes escaped, and of a line too long only its
// number, never its bytes.
TEST(HashSetFiles, MessagesShowNoRawByteAndNoLongLine) {
    TempDir dir;
    const std::string md5 = std::string(32, 'a');
    struct Case {
        std::string file, content, fault;
    };
    const std::vector<Case> cases = {
        {"escape.txt", "\x1b[2J\x07\x9b\n", "line 1: \"\\x1b[2J\\x07\\udc9b\" is not a digest"},
        {"name\x1b]0;x\x07.txt", "zz\n", "name\\x1b]0;x\\x07.txt' cannot be used: line 1"},
        {"long.txt", std::string(5000, 'a'), "line 1: it is longer than 4096 bytes"},
        {"long-third.txt", md5 + "\n" + md5 + "\r\n" + std::string(4097, 'b') + "\n",
         "line 3: it is longer than 4096 bytes"},
        {"nuls.txt", std::string(4096, '\0') + "\n", "line 1: \"\\x00\\x00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        writeFile(dir / c.file, c.content);
        try {
            HashSets sets({{(dir / c.file).string(), "S"}}, (dir / "index").string());
            ADD_FAILURE() << "no fault";
        } catch (const TavrinError& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find(c.fault), std::string::npos) << text;
            EXPECT_LT(text.size(), 600U) << text;
            for (const char raw : {'\x1b', '\x07', '\0'}) {
                EXPECT_EQ(text.find(raw), std::string::npos) << text;
            }
            EXPECT_EQ(text.find("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"), std::string::npos) << text;
        }
    }
    // A line of exactly the longest length is read.
    const std::string name(kMaxHashSetLine - 34, 'n');
    writeFile(dir / "longest.txt", md5 + "  " + name + "\r\n");
    const HashSets sets({{(dir / "longest.txt").string(), "L"}}, (dir / "index").string());
    EXPECT_EQ(sets.digestCounts(), std::vector<std::uint64_t>{1});
}

// A set that changes while it is read, grown or cut short, is refused whole: none of it is used.
TEST(HashSetFiles, ASetChangedWhileReadIsRefused) {
    TempDir dir;
    const fs::path set = dir / "big.txt";
    std::string lines;
    for (int i = 0; i < 10000; ++i) {
        lines += fmt::format("{:032x}\n", i);
    }
    for (const std::string change : {"cut", "grown"}) {
        SCOPED_TRACE(change);
        writeFile(set, lines);
        std::uint64_t digests = 0;
        try {
            readHashSetFile(set.string(), [&](DigestKind, const unsigned char*) {
                if (digests++ == 0) {
                    if (change == "cut") {
                        fs::resize_file(set, lines.size() / 3);
                    } else {
                        std::ofstream(set, std::ios::app) << lines;
                    }
                }
            });
            ADD_FAILURE() << "no fault";
        } catch (const TavrinError& e) {
            EXPECT_NE(std::string(e.what()).find("changed while it was read"), std::string::npos)
                << e.what();
        }
    }
    writeFile(set, lines);
    const HashSetFacts facts =
        readHashSetFile(set.string(), [](DigestKind, const unsigned char*) {});
    EXPECT_EQ(facts, hashSetFacts(set.string()));
    EXPECT_EQ(facts.size, lines.size());
    const auto sha = test::runCommand({"sha256sum", set.string()});
    EXPECT_EQ(sha.output.substr(0, 64), facts.sha256);
}

TEST(HashSetFiles, LabelsMustDifferAndEverySetMustBeReadable) {
    TempDir dir;
    writeFile(dir / "a.txt", std::string(32, 'a') + "\n");
    EXPECT_EQ(parseHashSetSpec("/x/NSRL-modern.db"),
              (HashSetSpec{"/x/NSRL-modern.db", "NSRL-modern"}));
    EXPECT_EQ(parseHashSetSpec("C:\\sets\\a.txt=Case 12"),
              (HashSetSpec{"C:\\sets\\a.txt", "Case 12"}));
    for (const auto& [specs, fault] : std::vector<std::pair<std::vector<HashSetSpec>, std::string>>{
             {{{(dir / "a.txt").string(), "A"}, {(dir / "a.txt").string(), "A"}}, "Two hash sets"},
             {{{(dir / "none.txt").string(), "N"}}, "cannot be read"},
             {{{(dir / "empty.txt").string(), "E"}}, "it is empty"}}) {
        if (fault == "it is empty") {
            writeFile(dir / "empty.txt", "");
        }
        EXPECT_THROW(
            {
                try {
                    HashSets sets(specs, (dir / "index").string());
                } catch (const TavrinError& e) {
                    EXPECT_NE(std::string(e.what()).find(fault), std::string::npos) << e.what();
                    throw;
                }
            },
            TavrinError);
    }
}

// Many digests in several sets, sorted in runs of a few hundred records and merged: every
// lookup gives exactly the sets an in-memory map gives, duplicates and all.
TEST(DigestIndex, RunsMergedGiveWhatAMapGives) {
    TempDir dir;
    std::mt19937 random(39);
    std::map<std::vector<unsigned char>, std::set<std::uint16_t>> oracle;
    DigestIndex index(DigestKind::Md5, dir.path().string(), 300 * 18);
    std::vector<std::vector<unsigned char>> keys;
    for (int i = 0; i < 20000; ++i) {
        std::vector<unsigned char> digest(16);
        if (!keys.empty() && i % 7 == 0) {
            digest = keys[random() % keys.size()];  // again, in the same set or another
        } else {
            for (auto& b : digest) {
                b = static_cast<unsigned char>(random());
            }
            keys.push_back(digest);
        }
        const auto set = static_cast<std::uint16_t>(random() % 3);
        index.add(digest.data(), set);
        oracle[digest].insert(set);
    }
    index.finish();
    EXPECT_EQ(index.size(), [&] {
        std::size_t n = 0;
        for (const auto& [digest, sets] : oracle) {
            n += sets.size();
        }
        return n;
    }());
    for (const auto& [digest, sets] : oracle) {
        std::vector<std::uint16_t> found;
        index.find(digest.data(), found);
        ASSERT_EQ(found, std::vector<std::uint16_t>(sets.begin(), sets.end()));
    }
    std::vector<unsigned char> absent(16, 0xFF);
    std::vector<std::uint16_t> found;
    index.find(absent.data(), found);
    EXPECT_TRUE(found.empty());
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        files.insert(entry.path().filename().string());
    }
    EXPECT_EQ(files, (std::set<std::string>{"md5.index", "md5.keys"}))
        << "the sorted runs are removed once merged";
    // Opened again as built: the same answers.
    const auto again = DigestIndex::open(DigestKind::Md5, dir.path().string());
    for (const auto& [digest, sets] : oracle) {
        std::vector<std::uint16_t> found;
        again->find(digest.data(), found);
        ASSERT_EQ(found, std::vector<std::uint16_t>(sets.begin(), sets.end()));
    }
}

// A kept index is used only for the set it was built from, as it was built: one with a digest
// planted, one of another set put in its place, one of an older form, and one kept for a set
// rewritten since with the same size and time are each built anew from the set.
TEST(HashSetFiles, AKeptIndexIsUsedOnlyForTheSetItWasBuiltFrom) {
    TempDir dir;
    const Digests a = digestsOf("a");
    const Digests b = digestsOf("b");
    const fs::path setA = dir / "a.txt";
    const fs::path setB = dir / "b.txt";
    writeFile(setA, hexOf(a.md5, 16) + "\n");
    writeFile(setB, hexOf(b.md5, 16) + "\n");
    const std::string root = (dir / "indexes").string();
    const auto folderOf = [&](const fs::path& set) {
        return fs::path(root) / hashSetFacts(set.string()).sha256;
    };
    const auto matches = [&](const fs::path& set) {
        const HashSets sets({{set.string(), "S"}}, root);
        return std::pair{!sets.setsOf(a.md5, nullptr, nullptr).empty(),
                         !sets.setsOf(b.md5, nullptr, nullptr).empty()};
    };
    EXPECT_EQ(matches(setB), std::pair(false, true));
    struct Tamper {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Tamper> tampers = {
        {"planted",
         [&] {
             writeFile(
                 folderOf(setA) / "md5.index",
                 std::string(reinterpret_cast<const char*>(b.md5), 16) + std::string(2, '\0'));
         }},
        {"swapped",
         [&] {
             fs::remove_all(folderOf(setA));
             fs::copy(folderOf(setB), folderOf(setA));
         }},
        {"older form", [&] { writeFile(folderOf(setA) / "complete", "1\n"); }},
        {"keys", [&] { writeFile(folderOf(setA) / "md5.keys", ""); }},
    };
    for (const Tamper& t : tampers) {
        SCOPED_TRACE(t.what);
        EXPECT_EQ(matches(setA), std::pair(true, false));
        t.change();
        EXPECT_EQ(matches(setA), std::pair(true, false));
    }
    // Rewritten with the same size and modification time: the new content counts.
    const auto time = fs::last_write_time(setA);
    EXPECT_EQ(matches(setA), std::pair(true, false));
    writeFile(setA, hexOf(b.md5, 16) + "\n");
    fs::last_write_time(setA, time);
    EXPECT_EQ(matches(setA), std::pair(false, true));
}

// Index builds a killed process left are removed at the next start; a living one's stay.
TEST(HashSetFiles, BuildsOfGoneProcessesAreRemovedAtTheNextStart) {
    TempDir dir;
    const fs::path set = dir / "a.txt";
    writeFile(set, std::string(32, 'a') + "\n");
    const fs::path root = dir / "indexes";
    const auto gone = test::runCommand({"sh", "-c", "echo $$"});
    const std::string gonePid = gone.output.substr(0, gone.output.find('\n'));
    const std::vector<std::string> left = {"x.building-" + gonePid + "-1a2b3c4d",
                                           "y.building-" + gonePid + "-00000000"};
    const std::vector<std::string> kept = {
        "z.building-1-1a2b3c4d",  // process 1 lives as long as the machine
        "x.building-1a2b3c4d",    // an older name without a process
        "notes.building-" + gonePid, "unrelated-" + gonePid + "-x"};
    for (const std::string& name : left) {
        fs::create_directories(root / name / "inner");
        writeFile(root / name / "inner" / "md5.run0", std::string(1000, 'x'));
    }
    for (const std::string& name : kept) {
        fs::create_directories(root / name);
    }
    const HashSets sets({{set.string(), "S"}}, root.string());
    for (const std::string& name : left) {
        EXPECT_FALSE(fs::exists(root / name)) << name;
    }
    for (const std::string& name : kept) {
        EXPECT_TRUE(fs::exists(root / name)) << name;
    }
}

// A set's index is built once and used again while its file is unchanged; a changed file gets
// an index of its own.
TEST(HashSetFiles, AnUnchangedSetIsReadOnceAndAChangedOneAgain) {
    TempDir dir;
    const Digests a = digestsOf("a");
    const Digests b = digestsOf("b");
    const fs::path set = dir / "known.txt";
    writeFile(set, hexOf(a.md5, 16) + "\n");
    const std::string root = (dir / "indexes").string();
    const auto folders = [&] {
        return std::distance(fs::directory_iterator(root), fs::directory_iterator());
    };
    {
        const HashSets first({{set.string(), "K"}}, root);
        EXPECT_EQ(first.setsOf(a.md5, nullptr, nullptr), std::vector<std::uint16_t>{0});
    }
    {
        const HashSets second({{set.string(), "K"}}, root);
        EXPECT_EQ(second.digestCounts(), std::vector<std::uint64_t>{1});
        EXPECT_EQ(folders(), 1);
    }
    writeFile(set, hexOf(a.md5, 16) + "\n" + hexOf(b.sha1, 20) + "\n");
    const HashSets changed({{set.string(), "K"}}, root);
    EXPECT_EQ(folders(), 2);
    EXPECT_EQ(changed.setsOf(b.md5, b.sha1, nullptr), std::vector<std::uint16_t>{0});
    EXPECT_EQ(changed.neededDigests(), (ExtraDigests{true, false}));
}

}  // namespace
}  // namespace tavrin
