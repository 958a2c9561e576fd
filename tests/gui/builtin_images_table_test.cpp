/*
 * Pins the built-in image table to fixed names, order and sizes, and checks that the Linux and
 * Windows image sets hand out the matching form of each entry. A second test writes every image's
 * Base64 text to a temporary folder together with a listing of the stated sizes. A Python script
 * then decodes the files and compares signature and dimensions with that listing.
 */
#include <gtest/gtest.h>

#include <string>

#include "gui/builtin_images.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

struct Expected {
    std::string_view name;
    int width;
    int height;
};

// Order matters: entry i here is compared with entry i of the table and with the i-th member
// pointer in the test below.
constexpr Expected kExpected[] = {
    {"icon_path", 64, 63},
    {"logo_path", 400, 172},
    {"casesetup_path", 200, 43},
    {"processing_mode_path", 300, 52},
    {"keywordsettings_logo", 300, 50},
    {"archivesettings_logo", 280, 50},
    {"jsonsettings_logo", 300, 49},
    {"red_x", 25, 25},
};

TEST(BuiltinImagesTest, LinuxTakesTheGifFormsAndTheOthersThePngForms) {
    EXPECT_EQ(imageFormFor(PlatformKind::Linux), ImageForm::Gif);
    EXPECT_EQ(imageFormFor(PlatformKind::Windows), ImageForm::Png);
    EXPECT_EQ(imageFormFor(PlatformKind::Mac), ImageForm::Png);
    EXPECT_EQ(imageFormFor(PlatformKind::Other), ImageForm::Png);

    const BuiltinImageSet onLinux = builtinImagesFor(PlatformKind::Linux);
    const BuiltinImageSet onWindows = builtinImagesFor(PlatformKind::Windows);
    const auto table = builtinImages();
    // This has to stop the test, because the loop below uses the table's size to index two arrays
    // of eight elements.
    ASSERT_EQ(table.size(), 8u);
    const std::string_view BuiltinImageSet::*const members[] = {
        &BuiltinImageSet::icon,
        &BuiltinImageSet::logo,
        &BuiltinImageSet::caseSetupBanner,
        &BuiltinImageSet::processingModeBanner,
        &BuiltinImageSet::keywordSettingsBanner,
        &BuiltinImageSet::archiveSettingsBanner,
        &BuiltinImageSet::jsonSettingsBanner,
        &BuiltinImageSet::closeButton};
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(table[i].name);
        EXPECT_EQ(table[i].name, kExpected[i].name);
        EXPECT_EQ(table[i].width, kExpected[i].width);
        EXPECT_EQ(table[i].height, kExpected[i].height);
        // The member pointer picks the field that belongs to row i, so two swapped fields in a set
        // would fail here.
        EXPECT_EQ(onLinux.*members[i], table[i].gif);
        EXPECT_EQ(onWindows.*members[i], table[i].png);
        EXPECT_NE(table[i].gif, table[i].png);
    }
}

// Python's own Base64 decoder checks the text (strict alphabet, canonical padding, no line
// breaks) and the decoded files carry the right signature and size.
TEST(BuiltinImagesTest, DataAreStandardBase64OfPngAndGifFilesOfTheStatedSize) {
    test::TempDir dir;
    std::string listing;
    for (const BuiltinImage& image : builtinImages()) {
        for (const auto& [form, data] : {std::pair{"png", image.png}, {"gif", image.gif}}) {
            const std::string file = std::string(image.name) + "." + form;
            test::writeFile(dir / file, data);
            // The script splits each line at white space into exactly three parts, so an image
            // name must not contain a space.
            listing += file + " " + std::to_string(image.width) + " " +
                       std::to_string(image.height) + "\n";
        }
    }
    test::writeFile(dir / "listing", listing);
    const auto result = test::runPython(R"(
import base64, os, struct, sys
folder = sys.argv[1]
for line in open(os.path.join(folder, 'listing')):
    name, w, h = line.split()
    text = open(os.path.join(folder, name), 'rb').read()
    data = base64.b64decode(text, validate=True)
    assert base64.b64encode(data) == text, name + ': not canonical'
    if name.endswith('.png'):
        assert data[:8] == b'\x89PNG\r\n\x1a\n', name
        size = struct.unpack('>II', data[16:24])
    else:
        assert data[:6] == b'GIF89a', name
        size = struct.unpack('<HH', data[6:10])
    assert size == (int(w), int(h)), (name, size)
print('ok')
)",
                                        {dir.path().string()});
    // The script prints ok after its loop, so a failed assertion ends it before that and the
    // output differs.
    EXPECT_EQ(result.output, "ok\n");
}

}  // namespace
}  // namespace tavrin
