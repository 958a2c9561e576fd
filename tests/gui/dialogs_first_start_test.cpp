// The first start of a version: the silent reads of the container format and of the JSON
// options on an empty settings folder leave the settings file holding the defaults, in the
// order the two dialogs write them.
#include <gtest/gtest.h>

#include <string>

#include "gui/dialogs_archive.h"
#include "gui/dialogs_json.h"
#include "support/test_support.h"

namespace tavrin::gui {
namespace {

namespace fs = std::filesystem;

// The settings file after the first start, as one line.
const char* const kFirstStartSettings =
    R"({"-SCRIPT_VERSION-": "1.3.7", "-tarEnabled-": true, "-zipEnabled-": false, )"
    R"("-jsonft_images-": true, "-jsonft_videos-": true, "-jsonft_documents-": false, )"
    R"("-jsonft_pdf-": false, "-jsonft_archive-": false, "-physical_location-": false, )"
    R"("-one_filesystem-": false, "-digest_sha1-": false, "-digest_sha256-": false, )"
    R"("-hash_sets-": [], "-leave_out_sets-": [], )"
    R"("-jsonfiletypes-": [".ai", ".bmp", ".cam", ".cr2", ".gif", ".heic", ".heif", ".ind", )"
    R"(".indd", ".j2k", ".jfi", ".jfif", ".jif", ".jp2", ".jpe", ".jpeg", ".jpf", ".jpg", )"
    R"(".jpx", ".k25", ".mj2", ".nrw", ".pct", ".png", ".psb", ".psd", ".psd", ".raw", ".rw2", )"
    R"(".svg", ".svgz", ".tif", ".tiff", ".wdp", ".x3f", ".xcf", ".arw", ".dib", ".dsc", )"
    R"(".eps", ".indt", ".jpm", ".webp", ".dv", ".3g2", ".3gp", ".amv", ".asf", ".avi", )"
    R"(".drc", ".f4a", ".f4b", ".f4v", ".flv", ".gifv", ".m2ts", ".m2v", ".m4p", ".m4v", )"
    R"(".mng", ".mov", ".mp2", ".mp4", ".mpe", ".mpeg", ".mpg", ".mts", ".nsv", ".ogg", )"
    R"(".ogv", ".rm", ".roq", ".svi", ".ts", ".viv", ".vob", ".wmv", ".yuv", ".f4p", ".m4v", )"
    R"(".mkv", ".mpv", ".mxf", ".rmvb", ".webm"], "-mimetypes-": ["Image", "Video"]})";

TEST(FirstStartTest, SilentReadsOnAnEmptySettingsFolderWriteTheDefaultsInOrder) {
    test::TempDir dir;
    const fs::path file = dir / "TavData" / "Settings" / "Tavrin_settings_1.3.7.json";
    std::vector<std::string> reports;
    SettingsStore settings(file, [&](const std::string& title, const std::string& text) {
        reports.push_back(title + ": " + text);
    });
    RunLog log;
    test::RecordingOutput out;
    const BuiltinImageSet images = builtinImagesFor(PlatformKind::Linux);

    EXPECT_EQ(chooseArchiveFormat(settings, images, true), QStringLiteral("TAR"));
    const auto options = chooseJsonOptions(settings, out, log, images, true);

    ASSERT_TRUE(options.has_value());
    EXPECT_EQ(options->acceptedExtensions.size(), 85u);
    EXPECT_EQ(options->classNames, (std::vector<std::string>{"Image", "Video"}));
    EXPECT_FALSE(options->physicalLocation);
    EXPECT_EQ(test::readFile(file), kFirstStartSettings);
    EXPECT_TRUE(out.lines.empty());
    EXPECT_TRUE(reports.empty());

    // A reader we did not write sees the same members in the same order.
    const auto python = test::runPython(
        "import json, sys\n"
        "d = json.load(open(sys.argv[1]), object_pairs_hook=lambda p: p)\n"
        "print(','.join(k for k, v in d))\n"
        "print(json.dumps(dict(d)) == open(sys.argv[1]).read())\n",
        {file.string()});
    EXPECT_EQ(python.output,
              "-SCRIPT_VERSION-,-tarEnabled-,-zipEnabled-,-jsonft_images-,-jsonft_videos-,"
              "-jsonft_documents-,-jsonft_pdf-,-jsonft_archive-,-physical_location-,"
              "-one_filesystem-,-digest_sha1-,-digest_sha256-,-hash_sets-,-leave_out_sets-,-"
              "jsonfiletypes-,"
              "-mimetypes-\nTrue\n");
}

}  // namespace
}  // namespace tavrin::gui
