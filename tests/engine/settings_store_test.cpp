/*
 * Checks how SettingsStore keeps settings as one JSON object on disk: defaults, member order,
 * escapes, and what happens when reading or writing fails. The file tests work in a fresh
 * temporary folder, change values through setEntry and compare the file's bytes with the expected
 * text. Tests that look at failures use RecordingStore, which collects what the store reports. Two
 * tests also pass the file to Python, so its form is judged by a second JSON implementation.
 */
#include "engine/settings/settings_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

struct Report {
    std::string title;
    std::string text;
};

// A store on a settings file whose reports are kept for inspection.
struct RecordingStore {
    // The callback captures this, so a RecordingStore must stay where it was built: a copy's store
    // would still append to the first object's reports.
    explicit RecordingStore(const fs::path& file)
        : store(file, [this](const std::string& title, const std::string& text) {
              reports.push_back({title, text});
          }) {}
    // Declared before the store because members are built in this order: opening a bad file
    // reports from inside the store's constructor, and the vector must exist by then.
    std::vector<Report> reports;
    SettingsStore store;
};

// Order and repetition matter here: ".psd" stands twice and must appear twice in the stored list,
// since the expected file text is compared byte for byte.
const std::vector<std::string> kImageTypes = {
    ".ai",   ".bmp", ".cam", ".cr2", ".gif",  ".heic", ".heif", ".ind",  ".indd", ".j2k", ".jfi",
    ".jfif", ".jif", ".jp2", ".jpe", ".jpeg", ".jpf",  ".jpg",  ".jpx",  ".k25",  ".mj2", ".nrw",
    ".pct",  ".png", ".psb", ".psd", ".psd",  ".raw",  ".rw2",  ".svg",  ".svgz", ".tif", ".tiff",
    ".wdp",  ".x3f", ".xcf", ".arw", ".dib",  ".dsc",  ".eps",  ".indt", ".jpm",  ".webp"};
const std::vector<std::string> kVideoTypes = {
    ".dv",   ".3g2",  ".3gp", ".amv", ".asf", ".avi", ".drc", ".f4a",  ".f4b", ".f4v", ".flv",
    ".gifv", ".m2ts", ".m2v", ".m4p", ".m4v", ".mng", ".mov", ".mp2",  ".mp4", ".mpe", ".mpeg",
    ".mpg",  ".mts",  ".nsv", ".ogg", ".ogv", ".rm",  ".roq", ".svi",  ".ts",  ".viv", ".vob",
    ".wmv",  ".yuv",  ".f4p", ".m4v", ".mkv", ".mpv", ".mxf", ".rmvb", ".webm"};

// What start-up stores on the first start of a version: the container format's silent apply,
// then the JSON options' silent apply with the default classes.
void applyFirstStartDefaults(SettingsStore& store) {
    // The order of these calls fixes the order of the members in the file, so moving one breaks
    // the comparison with kFirstStartFile.
    store.setEntry("-tarEnabled-", true);
    store.setEntry("-zipEnabled-", false);
    store.setEntry("-jsonft_images-", true);
    store.setEntry("-jsonft_videos-", true);
    store.setEntry("-jsonft_documents-", false);
    store.setEntry("-jsonft_pdf-", false);
    store.setEntry("-jsonft_archive-", false);
    store.setEntry("-physical_location-", false);
    // The image types become a JSON array and the video types are appended to it, so one member
    // holds both lists, images first.
    SettingsValue extensions = kImageTypes;
    for (const auto& video : kVideoTypes) {
        extensions.push_back(video);
    }
    store.setEntry("-jsonfiletypes-", extensions);
    store.setEntry("-mimetypes-", std::vector<std::string>{"Image", "Video"});
}

// The adjacent literals join into a single line with ", " and ": " as separators and no line break
// at the end. The version member comes first although applyFirstStartDefaults never sets it: the
// store puts it there on opening.
const char* const kFirstStartFile =
    R"({"-SCRIPT_VERSION-": "1.3.7", "-tarEnabled-": true, "-zipEnabled-": false, )"
    R"("-jsonft_images-": true, "-jsonft_videos-": true, "-jsonft_documents-": false, )"
    R"("-jsonft_pdf-": false, "-jsonft_archive-": false, "-physical_location-": false, )"
    R"("-jsonfiletypes-": [".ai", ".bmp", ".cam", ".cr2", ".gif", ".heic", ".heif", ".ind", )"
    R"(".indd", ".j2k", ".jfi", ".jfif", ".jif", ".jp2", ".jpe", ".jpeg", ".jpf", ".jpg", )"
    R"(".jpx", ".k25", ".mj2", ".nrw", ".pct", ".png", ".psb", ".psd", ".psd", ".raw", ".rw2", )"
    R"(".svg", ".svgz", ".tif", ".tiff", ".wdp", ".x3f", ".xcf", ".arw", ".dib", ".dsc", )"
    R"(".eps", ".indt", ".jpm", ".webp", ".dv", ".3g2", ".3gp", ".amv", ".asf", ".avi", )"
    R"(".drc", ".f4a", ".f4b", ".f4v", ".flv", ".gifv", ".m2ts", ".m2v", ".m4p", ".m4v", )"
    R"(".mng", ".mov", ".mp2", ".mp4", ".mpe", ".mpeg", ".mpg", ".mts", ".nsv", ".ogg", )"
    R"(".ogv", ".rm", ".roq", ".svi", ".ts", ".viv", ".vob", ".wmv", ".yuv", ".f4p", ".m4v", )"
    R"(".mkv", ".mpv", ".mxf", ".rmvb", ".webm"], "-mimetypes-": ["Image", "Video"]})";

// In a fresh temporary folder neither TavData nor Settings exists, so a first write has to create
// both.
fs::path settingsFileIn(const fs::path& root) {
    return root / "TavData" / "Settings" / settingsFileName();
}

// Python's own writer with its default separators writes exactly the settings file's form.
void expectPythonWritesTheSame(const fs::path& file) {
    // Opening as ASCII makes Python fail on a byte above 0x7f, and then "same" is not printed.
    // Loading keeps the member order, so a changed separator, escape or number form shows up as a
    // difference.
    const auto result = test::runPython(
        "import json, sys\n"
        "text = open(sys.argv[1], encoding='ascii').read()\n"
        "again = json.dumps(json.loads(text))\n"
        "print('same' if again == text else 'differs:' + again)\n",
        {file.string()});
    EXPECT_EQ(result.output, "same\n");
}

TEST(SettingsStoreTest, FileNameCarriesTheVersion) {
    EXPECT_EQ(settingsFileName(), "Tavrin_settings_1.3.7.json");
    EXPECT_EQ(settingsFileName("2.0"), "Tavrin_settings_2.0.json");
}

TEST(SettingsStoreTest, FirstStartWritesTheDefaultsInOrder) {
    TempDir root;
    const fs::path file = settingsFileIn(root.path());
    RecordingStore opened(file);
    EXPECT_FALSE(fs::exists(file.parent_path())) << "opening writes nothing";
    // These two reads name keys that are not stored, so the defaults come back; the dump below
    // shows that they were not added to the map.
    EXPECT_EQ(opened.store.getEntry("-archiveEnabled-", true), true);
    EXPECT_EQ(opened.store.getEntry("-keywordFileInput-", ""), "");
    EXPECT_EQ(opened.store.entries().dump(), R"({"-SCRIPT_VERSION-":"1.3.7"})");

    applyFirstStartDefaults(opened.store);

    EXPECT_TRUE(opened.reports.empty());
    EXPECT_EQ(readFile(file), kFirstStartFile);
    expectPythonWritesTheSame(file);
    // Comparing the whole folder listing with a one-element list fails on an extra file as well as
    // on a missing one.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(file.parent_path()), {}),
              std::vector<fs::path>{file})
        << "no temporary file is left beside the settings file";
}

TEST(SettingsStoreTest, ChangedValueKeepsItsPlaceAndNewKeyGoesToTheEnd) {
    TempDir root;
    const fs::path file = settingsFileIn(root.path());
    {
        // The inner scope ends the first store before the second opens, so whatever the second
        // knows must have come from the file.
        SettingsStore first(file);
        first.setEntry("-tarEnabled-", true);
        first.setEntry("-zipEnabled-", false);
        first.setEntry("-caseID-", "2024-0001");
    }
    SettingsStore next(file);
    EXPECT_EQ(next.getEntry("-caseID-", ""), "2024-0001");
    // The two known keys are changed where they stand, ahead of "-caseID-", while the key that is
    // new is added after it.
    next.setEntry("-tarEnabled-", false);
    next.setEntry("-zipEnabled-", true);
    next.setEntry("-keywordFilteringEnabled-", true);
    EXPECT_EQ(readFile(file),
              R"({"-SCRIPT_VERSION-": "1.3.7", "-tarEnabled-": false, "-zipEnabled-": true, )"
              R"("-caseID-": "2024-0001", "-keywordFilteringEnabled-": true})");
}

TEST(SettingsStoreTest, UnknownKeyGivesTheDefaultAndWritesNothing) {
    TempDir root;
    const fs::path file = settingsFileIn(root.path());
    SettingsStore store(file);
    store.setEntry("-tarEnabled-", true);
    const std::string before = readFile(file);
    // The time stamp is checked besides the text because rewriting the same bytes would leave the
    // text equal.
    const auto stamp = fs::last_write_time(file);

    EXPECT_EQ(store.getEntry("-caseID-", ""), "");
    EXPECT_EQ(store.getEntry("-jsonEnabled-", false), false);
    // A list can be a default too, and it comes back as an array.
    EXPECT_EQ(store.getEntry("-mimetypes-", {"PDF"}), SettingsValue({"PDF"}));
    EXPECT_FALSE(store.entries().contains("-caseID-"));
    EXPECT_EQ(readFile(file), before);
    EXPECT_EQ(fs::last_write_time(file), stamp);
}

TEST(SettingsStoreTest, ValuesAreReturnedAsStored) {
    TempDir root;
    const fs::path file = root / settingsFileName();
    writeFile(file, R"({"-archiveEnabled-": "yes", "-count-": 3, "-none-": null})");
    SettingsStore store(file);
    // The stored type wins over the default's type: the text "yes" is returned unchanged although
    // the default is a bool. Turning it into a truth value is the separate job of settingsTruth.
    EXPECT_EQ(store.getEntry("-archiveEnabled-", false), "yes");
    EXPECT_TRUE(settingsTruth(store.getEntry("-archiveEnabled-", false)));
    // The key exists with the value null, so the default true is not used, and null counts as
    // false.
    EXPECT_FALSE(settingsTruth(store.getEntry("-none-", true)));
    // The reread before the write makes the file's object the map, so the version member that
    // only the opening put into memory is gone.
    store.setEntry("-jsonEnabled-", false);
    EXPECT_EQ(readFile(file), R"({"-archiveEnabled-": "yes", "-count-": 3, "-none-": null, )"
                              R"("-jsonEnabled-": false})");
}

TEST(SettingsStoreTest, TextsAreWrittenInAsciiWithLowerCaseEscapes) {
    struct Case {
        std::string text;
        std::string written;
    };
    // The explicit lengths let a text hold a zero byte, which would otherwise end it: "a\0b" has 3
    // bytes. Characters from space to "~" stay as they are, apart from the quote and the
    // backslash, while 0x7f is escaped. A character above U+FFFF becomes two escapes: U+1F600 less
    // 0x10000 is 0xF600, whose upper ten bits 0x3D give d83d and lower ten bits 0x200 give de00. A
    // byte that is not valid UTF-8 becomes U+FFFD.
    const std::vector<Case> cases = {
        {"C:/Cases/kw.txt", R"("C:/Cases/kw.txt")"},
        {"C:\\Cases\\\"kw\".txt", R"("C:\\Cases\\\"kw\".txt")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")"},
        {std::string("a\0b", 3), R"("a\u0000b")"},
        {"caf\u00e9 \u00fc\u00df", R"("caf\u00e9 \u00fc\u00df")"},
        {"\u65e5\u672c\u00a0\ufeff", R"("\u65e5\u672c\u00a0\ufeff")"},
        {"\U0001F600 \U0010FFFF", R"("\ud83d\ude00 \udbff\udfff")"},
        {"bad \xff byte", R"("bad \ufffd byte")"},
        {"~ ", R"("~ ")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(settingsJsonText(c.text), c.written) << c.written;
    }
    // Empty containers are written without a space inside; the nested value after them shows the
    // separators being used at each depth.
    EXPECT_EQ(settingsJsonText(SettingsValue::array()), "[]");
    EXPECT_EQ(settingsJsonText(SettingsValue::object()), "{}");
    EXPECT_EQ(settingsJsonText(SettingsValue::parse(R"({"a": [true, {"b": [1, 2.5]}]})")),
              R"({"a": [true, {"b": [1, 2.5]}]})");
}

TEST(SettingsStoreTest, NonAsciiPathSurvivesTheNextStart) {
    TempDir root;
    // The folder's name is non-ASCII as well, so the test covers the path the file is opened by
    // and not just the text stored in it.
    const fs::path file = settingsFileIn(root / "F\u00e4lle \u65e5\u672c");
    const std::string keywordFile = "/home/\u00e9quipe/\u30ad\u30fc\U0001F511 \"1\"\\list.txt";
    {
        RecordingStore first(file);
        first.store.setEntry("-keywordFileInput-", keywordFile);
        EXPECT_TRUE(first.reports.empty());
    }
    const std::string text = readFile(file);
    // The raw literal holds the escapes as plain characters, so this looks for the backslash
    // sequences themselves and not for the characters they stand for.
    EXPECT_NE(text.find(R"("-keywordFileInput-": "/home/\u00e9quipe/\u30ad\u30fc\ud83d\udd11 )"
                        R"(\"1\"\\list.txt")"),
              std::string::npos)
        << text;
    // The test works whether char is signed or not: a byte above 0x7f is either negative and fails
    // the lower bound, or large and fails the upper one. The cast prints it as 128 to 255.
    for (const char c : text) {
        EXPECT_TRUE(c >= 0x20 && c <= 0x7e) << "byte " << int(static_cast<unsigned char>(c));
    }
    expectPythonWritesTheSame(file);
    // The value is written as UTF-8 bytes to the underlying buffer, so neither the locale's
    // encoding nor an added line end can alter it before the comparison.
    const auto python = test::runPython(
        "import json, sys\n"
        "sys.stdout.buffer.write(json.load(open(sys.argv[1]))['-keywordFileInput-'].encode())\n",
        {file.string()});
    EXPECT_EQ(python.output, keywordFile);

    RecordingStore next(file);
    EXPECT_EQ(next.store.getEntry("-keywordFileInput-", ""), keywordFile);
    EXPECT_TRUE(next.reports.empty());
}

TEST(SettingsStoreTest, AnotherVersionsFileIsNeitherReadNorChanged) {
    TempDir root;
    // The older file lies in the same folder as the current one and differs in name alone, so it
    // is the version in the name that keeps the two apart.
    const fs::path older = root / "Settings" / settingsFileName("1.3.6");
    const std::string olderText = R"({"-SCRIPT_VERSION-": "1.3.6", "-caseID-": "OLD-CASE"})";
    fs::create_directories(older.parent_path());
    writeFile(older, olderText);
    SettingsStore store(root / "Settings" / settingsFileName());
    EXPECT_EQ(store.getEntry("-caseID-", ""), "");
    store.setEntry("-caseID-", "NEW-CASE");
    EXPECT_EQ(readFile(older), olderText);
    EXPECT_EQ(readFile(root / "Settings" / settingsFileName()),
              R"({"-SCRIPT_VERSION-": "1.3.7", "-caseID-": "NEW-CASE"})");
}

TEST(SettingsStoreTest, ChangesOfAnotherInstanceAreTakenInBeforeWriting) {
    TempDir root;
    const fs::path file = settingsFileIn(root.path());
    // Both stores open before there is a file, so each starts with just the version member in
    // memory. The second must reread before it writes, or its write would drop "CASE-1".
    SettingsStore first(file);
    SettingsStore second(file);
    first.setEntry("-caseID-", "CASE-1");
    second.setEntry("-tarEnabled-", false);
    EXPECT_EQ(second.getEntry("-caseID-", ""), "CASE-1");
    EXPECT_EQ(readFile(file), R"({"-SCRIPT_VERSION-": "1.3.7", "-caseID-": "CASE-1", )"
                              R"("-tarEnabled-": false})");
}

TEST(SettingsStoreTest, UnreadableFileIsReportedAtOpeningAndAtTheNextWriteThenReplaced) {
    // Two kinds of bad content are mixed: texts that are not valid JSON (cut short, empty, with
    // trailing words) and valid JSON whose top level is not an object. Both must be treated alike.
    const std::vector<std::string> badFiles = {"[\"-caseID-\", \"X\"]", "{\"-caseID-\": \"X\"", "",
                                               "\"text\"", "{\"a\": 1} trailing"};
    for (const auto& bad : badFiles) {
        SCOPED_TRACE(bad);
        TempDir root;
        const fs::path file = settingsFileIn(root.path());
        fs::create_directories(file.parent_path());
        writeFile(file, bad);
        RecordingStore opened(file);
        // The warning is raised during construction. ASSERT is used because the next line indexes
        // the first report.
        ASSERT_EQ(opened.reports.size(), 1u);
        EXPECT_EQ(opened.reports[0].title, "User Settings read warning");
        const auto lines = test::splitLines(opened.reports[0].text);
        ASSERT_EQ(lines.size(), 3u) << opened.reports[0].text;
        EXPECT_EQ(lines[0], "Error reading settings from file");
        EXPECT_EQ(lines[1], file.string());
        // The third line gives the cause. Its wording differs with the kind of damage, so it is
        // just required not to be empty.
        EXPECT_FALSE(lines[2].empty());
        EXPECT_EQ(opened.store.getEntry("-caseID-", "default"), "default");
        // The one entry is the version member, so nothing of the bad file got into the map.
        EXPECT_EQ(opened.store.entries().size(), 1u);

        opened.store.setEntry("-tarEnabled-", true);
        // setEntry rereads the file before writing and finds it still bad, hence the second
        // warning. The write then goes ahead from memory and replaces the file.
        ASSERT_EQ(opened.reports.size(), 2u);
        EXPECT_EQ(opened.reports[1].title, "User Settings read warning");
        EXPECT_EQ(readFile(file), R"({"-SCRIPT_VERSION-": "1.3.7", "-tarEnabled-": true})");

        opened.store.setEntry("-zipEnabled-", false);
        // This reread finds the object that the last write left, so no third warning follows.
        EXPECT_EQ(opened.reports.size(), 2u) << "the file is valid again";
    }
}

TEST(SettingsStoreTest, WriteFailureIsReportedAndTheValueKeptInMemory) {
    TempDir root;
    // The Settings folder cannot be created: a plain file stands where it should be.
    writeFile(root / "TavData", "not a folder");
    const fs::path file = settingsFileIn(root.path());
    RecordingStore opened(file);
    EXPECT_TRUE(opened.reports.empty()) << "a missing file is no failure";

    opened.store.setEntry("-caseID-", "CASE-9");

    // One report and not two: the reread before the write finds no file and stays silent, and just
    // the write fails.
    ASSERT_EQ(opened.reports.size(), 1u);
    EXPECT_EQ(opened.reports[0].title, "UserSettings.save error");
    const auto lines = test::splitLines(opened.reports[0].text);
    ASSERT_EQ(lines.size(), 3u) << opened.reports[0].text;
    EXPECT_EQ(lines[0], "*** UserSettings.save()  Error saving settings to file:***");
    EXPECT_EQ(lines[1], file.string());
    EXPECT_FALSE(lines[2].empty());
    EXPECT_EQ(opened.store.getEntry("-caseID-", ""), "CASE-9");
}

TEST(SettingsStoreTest, FileThatCannotBeReplacedIsReportedOnBothSides) {
    TempDir root;
    // A folder stands where the settings file should be: it can be neither read nor replaced.
    const fs::path file = settingsFileIn(root.path());
    // The inner folder keeps the one at the file's path from being empty, so a plain remove cannot
    // clear it out of the way.
    fs::create_directories(file / "inside");
    RecordingStore opened(file);
    ASSERT_EQ(opened.reports.size(), 1u);
    EXPECT_EQ(opened.reports[0].title, "User Settings read warning");

    opened.store.setEntry("-jsonEnabled-", true);

    // The order is the warning from opening, the warning from the reread before the write, and
    // then the failure of the write itself.
    ASSERT_EQ(opened.reports.size(), 3u);
    EXPECT_EQ(opened.reports[1].title, "User Settings read warning");
    EXPECT_EQ(opened.reports[2].title, "UserSettings.save error");
    EXPECT_EQ(opened.store.getEntry("-jsonEnabled-", false), true);
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(file.parent_path()), {}),
              std::vector<fs::path>{file})
        << "the temporary file is removed";
}

}  // namespace
}  // namespace tavrin
