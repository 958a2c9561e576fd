// Pictures of the two option dialogs and the two questions as the user sees them, written into
// the build folder (screenshot-*.png) for a person to look at.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QTest>
#include <string>

#include "gui/dialogs_archive.h"
#include "gui/dialogs_json.h"
#include "gui/questions.h"
#include "gui/theme.h"
#include "support/test_support.h"

namespace tavrin::gui {
namespace {

// Shows the dialog, saves its picture under the name and closes it.
std::function<int(QDialog&)> photographedAs(const std::string& name) {
    return [name](QDialog& dialog) {
        dialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        const QPixmap picture = dialog.grab();
        EXPECT_FALSE(picture.isNull());
        const QString file =
            QStringLiteral(TAVRIN_BUILD_DIR "/screenshot-%1.png").arg(QString::fromStdString(name));
        EXPECT_TRUE(picture.save(file)) << file.toStdString();
        dialog.close();
        return dialog.result();
    };
}

class ScreenshotTest : public testing::Test {
  protected:
    test::TempDir dir;
    SettingsStore settings{dir / "Tavrin_settings_1.3.7.json"};
    test::RecordingOutput out;
    RunLog log;
};

TEST_F(ScreenshotTest, OptionDialogs) {
    for (const PlatformKind kind : {PlatformKind::Linux, PlatformKind::Windows}) {
        const std::string form = kind == PlatformKind::Linux ? "gif" : "png";
        const BuiltinImageSet images = builtinImagesFor(kind);
        chooseArchiveFormat(
            settings, images, false, nullptr,
            {.kind = kind, .exec = photographedAs("archive_config-" + form), .chooseFile = {}});
        chooseJsonOptions(
            settings, out, log, images, false, nullptr,
            {.kind = kind, .exec = photographedAs("json_config-" + form), .chooseFile = {}});
    }
}

TEST_F(ScreenshotTest, Questions) {
    const BuiltinImageSet images = builtinImagesFor(PlatformKind::Linux);
    setCurrentTheme(QStringLiteral("DarkGrey11"));
    QuestionHooks hooks;
    hooks.exec = photographedAs("confirmclose");
    confirmExit(out, log, PlatformKind::Linux, images, hooks);
    setCurrentTheme(QStringLiteral("DarkBlack"));
    hooks.exec = photographedAs("confirmrestart");
    confirmRestart(out, log, PlatformKind::Linux, images, {"tavrin"}, hooks);
}

}  // namespace
}  // namespace tavrin::gui
