// The one check of a ZIP member's data that verify and the recovery of a torn archive share:
// sizes and CRC-32 against the entry, output bounded by the declared size, data inside the file,
// and the same answer whatever the size of its buffers.
#include "engine/archive/zip_member_check.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "support/test_support.h"

namespace tavrin {
namespace {

std::uint32_t crcOf(const std::string& data) {
    return static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

// Runs of one byte and a little text: long matches whose output outlasts the input.
std::string compressible() {
    std::string s;
    for (int i = 0; i < 40; ++i) {
        s += std::string(3000 + 17 * i, static_cast<char>('a' + i % 26)) + "line " +
             std::to_string(i) + "\n";
    }
    return s;
}

struct Stored {
    std::string file;  // a prefix, then the member's data
    zip::Entry entry;
    std::uint64_t dataAt = 0;
};

Stored member(const std::string& content, std::uint16_t method = zip::kDeflated) {
    Stored s;
    const std::string data = method == zip::kDeflated ? test::rawDeflate(content) : content;
    s.file = "PREFIX" + data;
    s.dataAt = 6;
    s.entry.method = method;
    s.entry.crc = crcOf(content);
    s.entry.compressedSize = data.size();
    s.entry.rawSize = content.size();
    return s;
}

ZipMemberContent check(const Stored& s, std::size_t bufferSize, std::string* content = nullptr) {
    const MemorySource source(s.file);
    ZipMemberCheck checker(source, bufferSize);
    return checker.check(s.entry, s.dataAt, [&](const unsigned char* data, std::size_t n) {
        if (content) {
            content->append(reinterpret_cast<const char*>(data), n);
        }
    });
}

// The second text ends in a run whose output outlasts the last input: the stream still holds
// output once all its input is in.
TEST(ZipMemberCheck, WholeMembersCheckOutAtEveryBufferSize) {
    const std::string texts[] = {compressible(),
                                 compressible().substr(0, 13439) + std::string(2100, 'q')};
    for (const auto& [text, method] :
         {std::pair{texts[0], zip::kDeflated}, std::pair{texts[0], std::uint16_t{0}},
          std::pair{texts[1], zip::kDeflated}}) {
        const Stored s = member(text, method);
        for (const std::size_t bufferSize : {1, 2, 3, 4, 5, 6, 7, 16, 100, 4096, 1 << 20}) {
            SCOPED_TRACE(std::to_string(text.size()) + " bytes, method " + std::to_string(method) +
                         ", buffers of " + std::to_string(bufferSize));
            std::string content;
            const ZipMemberContent got = check(s, bufferSize, &content);
            EXPECT_EQ(got.problem, "");
            EXPECT_EQ(got.size, text.size());
            EXPECT_EQ(got.unread, 0u);
            EXPECT_TRUE(content == text);
        }
    }
}

TEST(ZipMemberCheck, DamageIsNamed) {
    const std::string text = compressible();
    const Stored whole = member(text);
    Stored cut = whole;  // the stream's last bytes are missing
    cut.entry.compressedSize -= 3;
    cut.file.resize(cut.file.size() - 3);
    Stored smaller = whole;
    smaller.entry.rawSize = 1000;
    Stored larger = whole;
    larger.entry.rawSize += 1;
    Stored crc = whole;
    crc.entry.crc ^= 1;
    Stored storedSizes = member(text, 0);
    storedSizes.entry.rawSize += 1;
    Stored pastTheFile = whole;
    pastTheFile.entry.compressedSize += 1;
    Stored garbage = whole;
    garbage.file.replace(6, 40, std::string(40, '\xFF'));
    const struct {
        const char* what;
        const Stored& stored;
        const char* problem;
    } cases[] = {
        {"cut short", cut, "its compressed data ends before the deflate stream does"},
        {"declared smaller", smaller, "it expands beyond its declared size of 1000 bytes"},
        {"declared larger", larger, "not its declared"},
        {"other CRC", crc, "its CRC-32 is"},
        {"stored, sizes differ", storedSizes, "it is stored with"},
        {"data past the file", pastTheFile, "extend beyond the end of the file"},
        {"not deflate", garbage, "its deflate stream is damaged"},
    };
    for (const auto& c : cases) {
        for (const std::size_t bufferSize : {5, 4096}) {
            SCOPED_TRACE(std::string(c.what) + " with buffers of " + std::to_string(bufferSize));
            const ZipMemberContent got = check(c.stored, bufferSize);
            EXPECT_NE(got.problem.find(c.problem), std::string::npos) << got.problem;
            EXPECT_LE(got.size, c.stored.entry.rawSize);  // never more than declared
        }
    }
}

// Compressed bytes after the end of the stream are counted, not taken as content: the recovery
// takes such a member as torn.
TEST(ZipMemberCheck, BytesAfterTheStreamAreCounted) {
    Stored s = member(compressible());
    s.file += "tail";
    s.entry.compressedSize += 4;
    for (const std::size_t bufferSize : {3, 4096}) {
        const ZipMemberContent got = check(s, bufferSize);
        EXPECT_EQ(got.problem, "");
        EXPECT_EQ(got.unread, 4u);
    }
}

}  // namespace
}  // namespace tavrin
