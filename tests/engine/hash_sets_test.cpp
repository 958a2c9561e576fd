// Hash sets in every form they are read in, each with a good and a broken file made here (the
// RDS database by python's sqlite3 with the published FILE table), and the on-disk index
// against an in-memory oracle when it sorts in many runs.
#include "engine/hashsets/hash_sets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "engine/base/tavrin_error.h"
#include "engine/base/text_render.h"
#include "engine/hashsets/digest_index.h"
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
