/*
 * Pins the extension tables of the file classes and what is derived from them. The first tests fix
 * the tables' contents, their separation and the names tied to each class; the next classifies
 * file names by their ending. The rest turn class switches into lists of accepted extensions and
 * class names, then use those lists to accept names and to print them as text. The counts and
 * positions expected of the lists follow from the tables, so a changed table shows up in several
 * tests.
 */
#include "engine/vics/file_class.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {
namespace {

// Puts a space after each extension, the last included, so the expected strings below end in a
// space too.
std::string joined(std::span<const std::string_view> table) {
    std::string out;
    for (const std::string_view ext : table) {
        out += std::string(ext) + " ";
    }
    return out;
}

// Comparing the joined text catches a reordered, dropped or added entry, which a comparison as
// sets would miss for the repeated .psd and .m4v.
TEST(FileClassTables, HoldEveryExtensionInOrderWithTheirDuplicates) {
    EXPECT_EQ(joined(kImageExtensions),
              ".ai .bmp .cam .cr2 .gif .heic .heif .ind .indd .j2k .jfi .jfif .jif .jp2 .jpe "
              ".jpeg .jpf .jpg .jpx .k25 .mj2 .nrw .pct .png .psb .psd .psd .raw .rw2 .svg "
              ".svgz .tif .tiff .wdp .x3f .xcf .arw .dib .dsc .eps .indt .jpm .webp ");
    EXPECT_EQ(joined(kVideoExtensions),
              ".dv .3g2 .3gp .amv .asf .avi .drc .f4a .f4b .f4v .flv .gifv .m2ts .m2v .m4p .m4v "
              ".mng .mov .mp2 .mp4 .mpe .mpeg .mpg .mts .nsv .ogg .ogv .rm .roq .svi .ts .viv "
              ".vob .wmv .yuv .f4p .m4v .mkv .mpv .mxf .rmvb .webm ");
    EXPECT_EQ(joined(kDocumentExtensions), ".doc .docx .xls .xlsx .ppt .pptx .odt .ods .odp ");
    EXPECT_EQ(joined(kPdfExtensions), ".pdf ");
    EXPECT_EQ(joined(kArchiveExtensions), ".zip .rar .7z .dmg .tar .gz ");

    EXPECT_EQ(kImageExtensions.size(), 43u);
    EXPECT_EQ(kVideoExtensions.size(), 42u);
    EXPECT_EQ(kImageExtensions[25], ".psd");  // places 26 and 27
    EXPECT_EQ(kImageExtensions[26], ".psd");
    EXPECT_EQ(kVideoExtensions[15], ".m4v");  // places 16 and 37
    EXPECT_EQ(kVideoExtensions[36], ".m4v");
}

// An extension may repeat within one table but not appear in two. Each one is tried against every
// class in the order list, and classify must agree with the single owner.
TEST(FileClassTables, ClassesAreDisjoint) {
    for (const FileClass owner : kFileClassOrder) {
        for (const std::string_view ext : extensionsOf(owner)) {
            const std::string name = "file" + std::string(ext);
            for (const FileClass other : kFileClassOrder) {
                EXPECT_EQ(belongsTo(name, other), other == owner) << name;
            }
            EXPECT_EQ(classify(name), owner) << name;
        }
    }
}

// Document and PDF share both MIME type and folder, so neither value is enough to tell the two
// classes apart.
TEST(FileClassTables, NamesMimeTypesAndFolders) {
    struct Row {
        FileClass fileClass;
        const char* className;
        const char* mimeType;
        const char* folder;
    };
    const Row rows[] = {
        {FileClass::Image, "Image", "image", "IMAGES"},
        {FileClass::Video, "Video", "video", "VIDEO"},
        {FileClass::Document, "Document", "text", "DOCUMENTS"},
        {FileClass::Pdf, "PDF", "text", "DOCUMENTS"},
        {FileClass::Archive, "Archive", "archive", "ARCHIVES"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(classNameOf(row.fileClass), row.className);
        EXPECT_EQ(mimeTypeOf(row.fileClass), row.mimeType);
        EXPECT_EQ(packageFolderOf(row.fileClass), row.folder);
    }
}

TEST(FileClassify, ByTheLowerCasedEndOfTheName) {
    struct Row {
        const char* name;
        std::optional<FileClass> expected;
    };
    // The dot is part of the match: "jpg" has no class while ".jpg" alone is an image. Only the
    // end counts, so "photo.jpg.bak" has none and "archive.tar.gz" matches through ".gz". The
    // Kelvin sign row needs lower-casing beyond ASCII to reach ".k25"; its literal is split
    // because the hex escape would otherwise swallow the digits 25.
    const Row rows[] = {
        {"Photo.JPG", FileClass::Image},
        {"scan.final.jpg", FileClass::Image},
        {".jpg", FileClass::Image},
        {"jpg", std::nullopt},
        {"photo.jpg.bak", std::nullopt},
        {"CLIP.MP4", FileClass::Video},
        {"Report.PDF", FileClass::Pdf},
        {"Budget.XlSx", FileClass::Document},
        {"steps", std::nullopt},  // not ".eps"
        {"notwebm", std::nullopt},
        {"archive.tar.gz", FileClass::Archive},
        {"movie.m2ts", FileClass::Video},  // through ".m2ts", not ".ts"
        {"IMG.PSD", FileClass::Image},
        {"\xc3\x89T\xc3\x89.JPEG", FileClass::Image},  // non-ASCII letters before the extension
        {"raw.\xe2\x84\xaa"
         "25",
         FileClass::Image},  // the Kelvin sign lower-cases to "k"
        {"", std::nullopt},
        {"notes.txt", std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(classify(row.name), row.expected) << row.name;
    }
}

TEST(FileTypeLists, BuiltFromTheSwitchesInClassOrder) {
    struct Row {
        FileClassSwitches switches;
        std::size_t extensions;
        std::vector<std::string> names;
    };
    // The sizes are sums of table lengths, duplicates counted: 43 + 42 = 85 for image and video,
    // 85 + 9 + 1 + 6 = 101 for all five, and 9 + 6 = 15 for document and archive.
    const Row rows[] = {
        {{.image = true, .video = true}, 85, {"Image", "Video"}},
        {{true, true, true, true, true}, 101, {"Image", "Video", "Document", "PDF", "Archive"}},
        {{.pdf = true}, 1, {"PDF"}},
        {{.document = true, .archive = true}, 15, {"Document", "Archive"}},
        {{}, 0, {}},
    };
    for (const Row& row : rows) {
        const FileTypeLists lists = buildFileTypeLists(row.switches);
        EXPECT_EQ(lists.acceptedExtensions.size(), row.extensions);
        EXPECT_EQ(lists.classNames, row.names);
        // A selection with no switch on gives empty lists and is not valid.
        EXPECT_EQ(lists.valid(), row.extensions > 0);
    }
}

TEST(FileTypeLists, ImageAndVideoSelectionKeepsDuplicatesAndTableOrder) {
    const FileTypeLists lists = buildFileTypeLists({.image = true, .video = true});
    const auto& types = lists.acceptedExtensions;
    EXPECT_EQ(std::count(types.begin(), types.end(), ".psd"), 2);
    EXPECT_EQ(std::count(types.begin(), types.end(), ".m4v"), 2);
    EXPECT_EQ(types.front(), ".ai");
    // The image table fills places 0 to 42, so its last entry is at 42 and the video table starts
    // at 43.
    EXPECT_EQ(types[42], ".webp");
    EXPECT_EQ(types[43], ".dv");
    EXPECT_EQ(types.back(), ".webm");
}

TEST(FileTypeLists, AcceptanceFollowsTheSelection) {
    struct Row {
        FileClassSwitches switches;
        const char* name;
        bool accepted;
    };
    const Row rows[] = {
        {{.document = true}, "Letter.DOCX", true},
        {{.document = true}, "Report.pdf", false},  // same folder and MimeType, switched apart
        {{.pdf = true}, "Report.pdf", true},
        {{.image = true, .video = true}, "CLIP.MP4", true},
        {{.image = true, .video = true}, "backup.zip", false},
        {{.archive = true}, "archive.tar.gz", true},
        {{}, "Photo.jpg", false},
    };
    for (const Row& row : rows) {
        // The name is matched without regard to case, as "Letter.DOCX" shows, and an empty list
        // accepts nothing.
        EXPECT_EQ(acceptedBy(row.name, buildFileTypeLists(row.switches).acceptedExtensions),
                  row.accepted)
            << row.name;
    }
}

TEST(FileTypeLists, TextForm) {
    // The text looks like a Python list: single quotes, a comma and a space between items, and
    // "[]" when nothing is selected.
    EXPECT_EQ(fileTypeListText(buildFileTypeLists({.pdf = true}).acceptedExtensions), "['.pdf']");
    EXPECT_EQ(fileTypeListText(buildFileTypeLists({.image = true, .video = true}).classNames),
              "['Image', 'Video']");
    EXPECT_EQ(fileTypeListText(buildFileTypeLists({}).classNames), "[]");
    EXPECT_EQ(fileTypeListText(buildFileTypeLists({.archive = true}).acceptedExtensions),
              "['.zip', '.rar', '.7z', '.dmg', '.tar', '.gz']");
}

}  // namespace
}  // namespace tavrin
