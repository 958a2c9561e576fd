/*
 * Checks how keyword text becomes a keyword list. The splitting function is tried on strings
 * alone; the builder is then run on files in a temporary directory, where it fills the caller's
 * vector and reports to two places, a recording output and a run log. The result has three states
 * to tell apart: words, an empty list, and no value when the bytes are not UTF-8.
 */
#include "engine/run/keyword_list.h"

#include <gtest/gtest.h>

#include "engine/log/run_log.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

using test::RecordingOutput;
using test::TempDir;

TEST(KeywordText, SplitsAtAnyWhiteSpaceKeepingFirstOccurrenceOrder) {
    struct Case {
        std::string text;
        // Repeats are dropped by exact bytes: "tax data tax" gives tax and data, while Invoice,
        // invoice and INVOICE stay three words.
        std::vector<std::string> words;
    } cases[] = {
        {"Invoice\ninvoice\r\nINVOICE\n", {"Invoice", "invoice", "INVOICE"}},
        {"a,b c", {"a,b", "c"}},
        {"  tax\t\tdata  tax\n", {"tax", "data"}},
        {"x\xe3\x80\x80y\xc2\xa0z\xe2\x80\xa8w", {"x", "y", "z", "w"}},  // ideographic, nbsp, LS
        {"\xef\xbb\xbfinvoice", {"invoice"}},                            // byte-order mark
        {"", {}},
        {" \n\t ", {}},
        {"\"quoted phrase\"", {"\"quoted", "phrase\""}},
    };
    for (const Case& c : cases) {
        // Comparing with a plain vector passes only if a value is present, so blank text must give
        // an empty list, not nothing.
        EXPECT_EQ(splitKeywordText(c.text), c.words) << c.text;
    }
    // The byte FF cannot occur in UTF-8; one such byte refuses the whole text, and "ok" is not
    // kept.
    EXPECT_FALSE(splitKeywordText("ok \xff bad").has_value());
}

TEST(buildKeywordList, BuildsLowerCasedListWithItsLines) {
    TempDir dir;
    RunLog log;
    log.open(dir / "x.log");
    // The literal is broken before E because a hex escape swallows following hex digits: \x9fE
    // would be one escape.
    test::writeFile(dir / "k.txt",
                    "Invoice invoice INVOICE Gr\xc3\x9c\xc3\x9f"
                    "E\n");
    RecordingOutput out;
    // A word already in the vector must be gone afterwards: the list is replaced, not added to.
    std::vector<std::string> keywords{"left over"};
    const std::string path = (dir / "k.txt").string();
    EXPECT_EQ(buildKeywordList(path, keywords, out, log), std::optional<bool>(true));
    // Lower-casing does not remove duplicates again, so three equal words remain. C3 9C becomes C3
    // BC, while C3 9F stays.
    EXPECT_EQ(keywords, (std::vector<std::string>{"invoice", "invoice", "invoice",
                                                  "gr\xc3\xbc\xc3\x9f"
                                                  "e"}));
    // The messages show the words as the file spells them, although the list holds them in lower
    // case.
    const std::vector<std::string> expected = {path + " Selected",
                                               "Keyword File Found",
                                               "Builiding Keyword List...",
                                               "Keyword Added: Invoice",
                                               "Keyword Added: invoice",
                                               "Keyword Added: INVOICE",
                                               "Keyword Added: Gr\xc3\x9c\xc3\x9f"
                                               "E",
                                               "Keyword List Successfully Built"};
    EXPECT_EQ(out.lines, expected);
    // Flush before reading the file back, or entries still buffered could be missed.
    log.flush();
    const std::string text = test::readFile(dir / "x.log");
    for (const char* entry : {"Keyword File is valid file", "Building Keyword List",
                              "Keyword Added: INVOICE", "Keyword List Successfully Built"}) {
        EXPECT_NE(text.find(entry), std::string::npos) << entry;
    }
}

TEST(buildKeywordList, UndecodableFileGivesNoResult) {
    TempDir dir;
    RunLog log;
    log.open(dir / "x.log");
    test::writeFile(dir / "k.txt", "caf\xe9\n");  // Latin-1, not UTF-8
    RecordingOutput out;
    std::vector<std::string> keywords;
    const std::string path = (dir / "k.txt").string();
    EXPECT_FALSE(buildKeywordList(path, keywords, out, log).has_value());
    EXPECT_TRUE(keywords.empty());
    // Nothing is output after this line on failure; the reason and the path are looked for in the
    // log.
    EXPECT_EQ(out.lines.back(), "Builiding Keyword List...");
    log.flush();
    EXPECT_NE(test::readFile(dir / "x.log").find("Open Failed: " + path), std::string::npos);
}

TEST(buildKeywordList, EmptyFileBuildsAnEmptyList) {
    TempDir dir;
    RunLog log;
    // Two line breaks hold no word, which counts as success and not as a failed read.
    test::writeFile(dir / "k.txt", "\n\n");
    RecordingOutput out;
    std::vector<std::string> keywords;
    EXPECT_EQ(buildKeywordList((dir / "k.txt").string(), keywords, out, log),
              std::optional<bool>(true));
    EXPECT_TRUE(keywords.empty());
    EXPECT_EQ(out.lines.back(), "Keyword List Successfully Built");
}

}  // namespace
}  // namespace tavrin
