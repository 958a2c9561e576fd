// UTF-8 inside, UTF-16 at the Windows boundary: every name, a lone surrogate included, goes
// there and back unchanged.
#include "engine/platform/wide_text.h"

#include <gtest/gtest.h>

namespace tavrin::platform {
namespace {

TEST(WideText, NamesGoThereAndBack) {
    const std::u16string names[] = {
        u"plain.txt",
        u"caf\u00e9",
        u"\u65e5\u672c\u8a9e \u0444\u0430\u0439\u043b",
        u"emoji \U0001F600",
        std::u16string(u"lone \xD800 high"),
        std::u16string(u"lone \xDC00 low"),
        std::u16string(u"reversed \xDC00\xD800"),
    };
    for (const std::u16string& name : names) {
        EXPECT_EQ(utf16FromUtf8(utf8FromUtf16(name)), name);
    }
}

TEST(WideText, ALoneSurrogateIsCarriedInItsThreeByteForm) {
    EXPECT_EQ(utf8FromUtf16(std::u16string(u"a\xD800z")), "a\xED\xA0\x80z");
    EXPECT_EQ(utf8FromUtf16(u"\U0001F600"), "\xF0\x9F\x98\x80");
}

TEST(WideText, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    EXPECT_EQ(utf16FromUtf8("a\xFF"
                            "b"),
              u"a\uFFFDb");
    EXPECT_EQ(utf16FromUtf8("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong "/"
    EXPECT_EQ(utf16FromUtf8("\xE6\x97"), u"\uFFFD\uFFFD");  // cut short
}

}  // namespace
}  // namespace tavrin::platform
