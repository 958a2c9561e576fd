/*
 * Pins the exact text that the rendering and Unicode helpers return by comparing it with literal
 * strings. The table-driven tests run each row with a non-fatal check and print its input, so one
 * failing row does not hide the next. The tests share nothing but the process's TZ variable, which
 * one of them changes and then unsets.
 */
#include "engine/base/text_render.h"

#include <gtest/gtest.h>

#include "engine/base/tavrin_error.h"
#include "engine/base/unicode_text.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// The nanoseconds count forward from the whole second, also before the epoch: -1 with 500'000'000
// means half a second before it, so dropping them leaves second -1, which reads 23:59:59.
TEST(TimeText, RendersTrueUtcRoundedDown) {
    struct Case {
        std::int64_t seconds;
        std::int64_t nanos;
        const char* text;
    } cases[] = {
        {0, 0, "1970-01-01T00:00:00+00:00"},
        {1709814605, 800'000'000, "2024-03-07T12:30:05+00:00"},  // .8 is dropped, not rounded
        {1709812800, 900'000'000, "2024-03-07T12:00:00+00:00"},
        {951782400, 0, "2000-02-29T00:00:00+00:00"},     // leap day
        {-1, 0, "1969-12-31T23:59:59+00:00"},            // before the epoch
        {-1, 500'000'000, "1969-12-31T23:59:59+00:00"},  // -0.5 s rounds down
        {-157766400, 0, "1965-01-01T00:00:00+00:00"},
        {253402300799, 999'999'999, "9999-12-31T23:59:59+00:00"},
        {-62135596800, 0, "0001-01-01T00:00:00+00:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(timeText(c.seconds, c.nanos), c.text) << c.seconds;
    }
}

// The first two values lie one second beyond the last and the first instants accepted in the table
// above; the INT64 limits must throw as well, not overflow on the way to a year.
TEST(TimeText, YearsOutsideTheCalendarFail) {
    EXPECT_THROW(timeText(253402300800), TavrinError);
    EXPECT_THROW(timeText(-62135596801), TavrinError);
    EXPECT_THROW(timeText(INT64_MAX), TavrinError);
    EXPECT_THROW(timeText(INT64_MIN), TavrinError);
}

TEST(TimeText, DoesNotDependOnTheZone) {
    // The offsets include half-hour and 45-minute ones, so a local-time conversion would show in
    // the hours or the minutes: in Berlin the July instant would read 14:00:00.
    const char* zones[] = {"UTC", "Europe/Berlin", "America/New_York", "Australia/Lord_Howe",
                           "Asia/Kathmandu"};
    // One instant in northern summer, one in winter.
    for (const char* zone : zones) {
        // tzset() makes the C library take up the new TZ value, and the same is needed after the
        // unset below.
        setenv("TZ", zone, 1);
        tzset();
        EXPECT_EQ(timeText(1719835200, 900'000'000), "2024-07-01T12:00:00+00:00") << zone;
        EXPECT_EQ(timeText(1704110400), "2024-01-01T12:00:00+00:00") << zone;
    }
    unsetenv("TZ");
    tzset();
}

// 999'999'500 ns is 999999.5 us, halfway between an odd and an even count. It goes to 1000000 us,
// which must carry into the seconds and leave no fraction.
TEST(DurationText, RoundsToMicrosecondsTiesToEven) {
    struct Case {
        std::chrono::nanoseconds d;
        const char* text;
    } cases[] = {
        {5s, "0:00:05"},
        {5250ms, "0:00:05.250000"},
        {1h + 2min + 3s + 1us, "1:02:03.000001"},
        {24h + 10s + 500ms, "1 day, 0:00:10.500000"},
        {72h + 5h, "3 days, 5:00:00"},
        {1500ns, "0:00:00.000002"},  // tie: 1.5 us goes to 2
        {2500ns, "0:00:00.000002"},  // tie: 2.5 us goes to 2
        {2501ns, "0:00:00.000003"},
        {499ns, "0:00:00"},
        {999'999'500ns, "0:00:01"},  // tie rounds the seconds up
        {0ns, "0:00:00"},
        {10h, "10:00:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(durationText(c.d), c.text) << c.d.count();
    }
}

TEST(QuotedPath, EscapesLikeTheWarningForm) {
    struct Case {
        std::string path;
        const char* quoted;
    } cases[] = {
        {R"(C:\Data\a b.lnk)", R"('C:\\Data\\a b.lnk')"},
        {"/home/ann/it's.txt", R"("/home/ann/it's.txt")"},
        {"/a/\"q\".txt", R"('/a/"q".txt')"},
        {"/a/it's \"q\"", R"('/a/it\'s "q"')"},
        {"/a/t\tn\nr\r", R"('/a/t\tn\nr\r')"},
        {"/a/\x01\x7f", R"('/a/\x01\x7f')"},
        {"/a/\xc2\xa0x", R"('/a/\xa0x')"},              // no-break space is not printable
        {"/a/\xe2\x80\x8b", R"('/a/\u200b')"},          // zero-width space (format)
        {"/a/\xf3\xa0\x80\x81", R"('/a/\U000e0001')"},  // language tag
        {"/a/Gr\xc3\xbc\xc3\x9f"
         "e",
         "'/a/Gr\xc3\xbc\xc3\x9f"
         "e'"},
        {"/a/\xf0\x9f\x98\x80", "'/a/\xf0\x9f\x98\x80'"},  // emoji are printable
        {"/a/\xff\xfe", R"('/a/\udcff\udcfe')"},           // bytes that are not UTF-8
        {"", "''"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quotedPath(c.path), c.quoted) << c.path;
    }
    EXPECT_EQ(bracketWarning(R"(C:\Data\x)", "Path does NOT exist"),
              R"(['C:\\Data\\x', Path does NOT exist])");
}

TEST(SmallForms, SizeDigestAndList) {
    EXPECT_EQ(sizeText(0), "0");
    // The largest 64-bit value; passing through a signed type would print -1.
    EXPECT_EQ(sizeText(18446744073709551615ULL), "18446744073709551615");
    const unsigned char digest[16] = {0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04,
                                      0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e};
    EXPECT_EQ(md5Text(digest), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(listText({}), "[]");
    EXPECT_EQ(listText({".pdf"}), "['.pdf']");
    EXPECT_EQ(listText({"Image", "Video"}), "['Image', 'Video']");
}

TEST(UnicodeText, LowerCaseMappingAndInvalidBytes) {
    EXPECT_EQ(toLowerUtf8("C:\\X\\REPORT.TXT"), "c:\\x\\report.txt");
    EXPECT_EQ(toLowerUtf8("\xc3\x84PFEL"), "\xc3\xa4pfel");  // Ä -> ä
    EXPECT_EQ(toLowerUtf8("\xc4\xb0"), "i\xcc\x87");         // İ -> i + dot above
    EXPECT_EQ(toLowerUtf8("\xd0\x9c\xd0\x9e\xd0\xa1"), "\xd0\xbc\xd0\xbe\xd1\x81");  // МОС
    // The literals are split because a hex escape takes in every hex digit that follows, and B is
    // one.
    EXPECT_EQ(toLowerUtf8("A\xff"
                          "B"),
              "a\xff"
              "b");
    EXPECT_EQ(codePointCount("\xc3\xa4\xc3\xa4  "), 4u);
    EXPECT_TRUE(
        isValidUtf8("Gr\xc3\xbc\xc3\x9f"
                    "e"));
    // Both byte groups have correct lead and continuation bits; they fail for what they decode to,
    // U+D800 and a two-byte '/'.
    EXPECT_FALSE(isValidUtf8("\xed\xa0\x80"));  // an encoded surrogate
    EXPECT_FALSE(isValidUtf8("\xc0\xaf"));      // an overlong form
}

}  // namespace
}  // namespace tavrin
