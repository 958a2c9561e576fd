// The container-format dialog on real widgets: the silent read at start, Apply, the red X, the
// window closed by the window system and the dialog's look.
#include "gui/dialogs_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "gui/theme.h"
#include "support/test_support.h"

namespace tavrin::gui {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

// A settings store whose reports are collected as "title: text" instead of being shown. The
// callback captures this, so an object must stay where it was built and not be copied or moved.
struct Settings {
    explicit Settings(const fs::path& file)
        : store(file, [this](const std::string& title, const std::string& text) {
              reports.push_back(title + ": " + text);
          }) {}
    // Declared before the store, so that it already exists if the store reports something while it
    // is being constructed.
    std::vector<std::string> reports;
    SettingsStore store;
};

// Looks a child up by its object name. A missing or differently typed child is recorded as a
// failure and returned as null, which click() then refuses.
template <class Widget>
Widget* element(QDialog& dialog, const char* key) {
    auto* widget = dialog.findChild<Widget*>(QString::fromUtf8(key));
    EXPECT_NE(widget, nullptr) << key;
    return widget;
}

void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    // A mouse event at the widget's centre takes the same path as a user's click, instead of
    // calling the button's slot directly.
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// A user who shows up, does the steps and leaves the dialog as they left it.
DialogHooks answeredBy(std::function<void(QDialog&)> steps,
                       PlatformKind kind = PlatformKind::Linux) {
    DialogHooks hooks;
    hooks.kind = kind;
    // Takes the place of the wait for a user: the steps run straight through once the window is
    // exposed. The steps are stored in the hook, so one DialogHooks object can answer several
    // openings.
    hooks.exec = [steps = std::move(steps)](QDialog& dialog) {
        dialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        steps(dialog);
        // Steps that forget to leave the dialog fail here, and the window is closed so that it
        // does not linger into later tests.
        if (dialog.isVisible()) {
            ADD_FAILURE() << "the dialog is still open";
            dialog.close();
        }
        return dialog.result();
    };
    return hooks;
}

// Equal bytes alone cannot show that a file was left untouched, because a rewrite may produce the
// same text. A changed inode reveals that a new file has replaced the old one.
struct Identity {
    std::string bytes;
    ino_t inode = 0;
};
Identity identityOf(const fs::path& file) {
    // The struct keyword is needed because the function stat hides the type of the same name.
    struct stat status {};
    EXPECT_EQ(stat(file.c_str(), &status), 0);
    return {readFile(file), status.st_ino};
}

class ArchiveConfigTest : public testing::Test {
  protected:
    // The fixture does not create the Settings folder; a test that writes the file by itself has
    // to do that first.
    fs::path settingsFile() const { return dir_ / "Settings" / "Tavrin_settings_1.3.7.json"; }
    BuiltinImageSet images = builtinImagesFor(PlatformKind::Linux);
    TempDir dir_;
};

// Passing true as the third argument asks for the format without showing a dialog, and no hooks
// are given to answer one.
TEST_F(ArchiveConfigTest, FirstStartSilentReadWritesTarOnAndReturnsTar) {
    Settings settings(settingsFile());
    EXPECT_EQ(chooseArchiveFormat(settings.store, images, true), QStringLiteral("TAR"));
    // The file is compared as raw text, so key order, spacing and the version entry are pinned
    // along with the two flags.
    EXPECT_EQ(readFile(settingsFile()),
              R"({"-SCRIPT_VERSION-": "1.3.7", "-tarEnabled-": true, "-zipEnabled-": false})");
    EXPECT_TRUE(settings.reports.empty());
}

TEST_F(ArchiveConfigTest, TheDialogOpensWithFocusAndTakesArrowsReturnAndEscape) {
    Settings settings(settingsFile());
    ASSERT_EQ(chooseArchiveFormat(settings.store, images, true), QStringLiteral("TAR"));
    // The arrow moves the selection to ZIP and Return applies it.
    auto format =
        chooseArchiveFormat(settings.store, images, false, nullptr, answeredBy([](QDialog& dialog) {
                                // Keys are sent to whichever widget has the focus, so this also
                                // proves that the dialog gave it to the selected button on
                                // opening.
                                QWidget* focused = QApplication::focusWidget();
                                ASSERT_NE(focused, nullptr);
                                EXPECT_EQ(focused->objectName(), QStringLiteral("TAR"));
                                QTest::keyClick(focused, Qt::Key_Down);
                                // The focus widget is asked for again, because the arrow key moves
                                // the focus together with the selection.
                                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                                EXPECT_FALSE(dialog.isVisible());
                            }));
    EXPECT_EQ(format, QStringLiteral("ZIP"));
    // Escape leaves as the red X does: the saved format, nothing written.
    format = chooseArchiveFormat(settings.store, images, false, nullptr, answeredBy([](QDialog&) {
                                     QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
                                     QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                                 }));
    EXPECT_EQ(format, QStringLiteral("ZIP"));
    // Checked once after both rounds: ZIP comes from Return in the first, and Escape in the second
    // left it in place.
    EXPECT_EQ(readFile(settingsFile()),
              R"({"-SCRIPT_VERSION-": "1.3.7", "-tarEnabled-": false, "-zipEnabled-": true})");
}

TEST_F(ArchiveConfigTest, ZipAppliedIsStoredAndReadBackAtTheNextStart) {
    {
        Settings settings(settingsFile());
        ASSERT_EQ(chooseArchiveFormat(settings.store, images, true), QStringLiteral("TAR"));
        const auto format = chooseArchiveFormat(settings.store, images, false, nullptr,
                                                answeredBy([](QDialog& dialog) {
                                                    click(element<QRadioButton>(dialog, "ZIP"));
                                                    click(element<QPushButton>(dialog, "Apply"));
                                                }));
        EXPECT_EQ(format, QStringLiteral("ZIP"));
        EXPECT_EQ(readFile(settingsFile()),
                  R"({"-SCRIPT_VERSION-": "1.3.7", "-tarEnabled-": false, "-zipEnabled-": true})");
    }
    // The first store is gone by now, since its block has ended. ZIP can therefore reach this new
    // store only through the file.
    Settings nextStart(settingsFile());
    EXPECT_EQ(chooseArchiveFormat(nextStart.store, images, true), QStringLiteral("ZIP"));
    EXPECT_EQ(readFile(settingsFile()),
              R"({"-SCRIPT_VERSION-": "1.3.7", "-tarEnabled-": false, "-zipEnabled-": true})");
}

TEST_F(ArchiveConfigTest, RedXAfterAChangeWritesNothingAndReturnsTheSavedFormat) {
    Settings settings(settingsFile());
    ASSERT_EQ(chooseArchiveFormat(settings.store, images, true), QStringLiteral("TAR"));
    // Taken after the silent read, because that call writes the file itself and would otherwise
    // look like a write by the dialog.
    const Identity before = identityOf(settingsFile());
    const auto format =
        chooseArchiveFormat(settings.store, images, false, nullptr, answeredBy([](QDialog& dialog) {
                                click(element<QRadioButton>(dialog, "ZIP"));
                                EXPECT_TRUE(element<QRadioButton>(dialog, "ZIP")->isChecked());
                                // Selecting ZIP has to clear TAR, which shows that the two buttons
                                // exclude each other before the red X discards the change.
                                EXPECT_FALSE(element<QRadioButton>(dialog, "TAR")->isChecked());
                                click(element<QPushButton>(dialog, "_quit_"));
                            }));
    EXPECT_EQ(format, QStringLiteral("TAR"));
    const Identity after = identityOf(settingsFile());
    EXPECT_EQ(after.bytes, before.bytes);
    EXPECT_EQ(after.inode, before.inode) << "the file was rewritten";
}

// Without a silent read beforehand there is no saved format to fall back on. The red X then
// returns the button the user last selected, here ZIP, and still creates no file.
TEST_F(ArchiveConfigTest, RedXWithNothingStoredTakesTheButtonsAsTheyStand) {
    Settings settings(settingsFile());
    const auto format =
        chooseArchiveFormat(settings.store, images, false, nullptr, answeredBy([](QDialog& dialog) {
                                click(element<QRadioButton>(dialog, "ZIP"));
                                click(element<QPushButton>(dialog, "_quit_"));
                            }));
    EXPECT_EQ(format, QStringLiteral("ZIP"));
    EXPECT_FALSE(fs::exists(settingsFile()));
}

// The event loop reopens the dialog while it returns nothing and prints an error line after
// each reopened dialog has returned; the user closes it twice, then applies.
TEST_F(ArchiveConfigTest, ClosedTwiceByTheWindowSystemThenApplied) {
    Settings settings(settingsFile());
    ASSERT_EQ(chooseArchiveFormat(settings.store, images, true), QStringLiteral("TAR"));
    const Identity before = identityOf(settingsFile());
    int openings = 0;
    // The counter is captured by reference, so it carries over from one opening to the next: the
    // first two are closed and the third applies.
    const DialogHooks hooks = answeredBy([&](QDialog& dialog) {
        ++openings;
        if (openings < 3) {
            dialog.close();
            EXPECT_EQ(identityOf(settingsFile()).inode, before.inode);
        } else {
            click(element<QPushButton>(dialog, "Apply"));
        }
    });
    test::RecordingOutput out;
    out.print("Archive Settings");
    auto format = chooseArchiveFormat(settings.store, images, false, nullptr, hooks);
    // The first call is made before the loop and prints no error. The loop then runs twice, once
    // for the second closing and once for Apply, and prints after each call, so two error lines
    // precede TAR.
    while (!format) {
        format = chooseArchiveFormat(settings.store, images, false, nullptr, hooks);
        out.print("Error: You must Apply a valid container format");
    }
    out.print(format->toStdString());
    EXPECT_EQ(openings, 3);
    EXPECT_EQ(out.lines, (std::vector<std::string>{
                             "Archive Settings", "Error: You must Apply a valid container format",
                             "Error: You must Apply a valid container format", "TAR"}));
}

TEST_F(ArchiveConfigTest, NeitherButtonSelectedYieldsNoFormatOnEveryPath) {
    fs::create_directories(settingsFile().parent_path());
    // Both flags stored as false differ from nothing stored, where TAR is the default. The folder
    // must exist before the file can be written.
    writeFile(settingsFile(), R"({"-tarEnabled-": false, "-zipEnabled-": false})");
    Settings settings(settingsFile());
    EXPECT_EQ(chooseArchiveFormat(settings.store, images, true), std::nullopt);
    // Apply reads the buttons and the red X goes back to the stored values; with neither selected
    // and neither stored, both end without a format.
    for (const char* button : {"Apply", "_quit_"}) {
        SCOPED_TRACE(button);
        const auto format = chooseArchiveFormat(
            settings.store, images, false, nullptr, answeredBy([button](QDialog& dialog) {
                EXPECT_FALSE(element<QRadioButton>(dialog, "TAR")->isChecked());
                EXPECT_FALSE(element<QRadioButton>(dialog, "ZIP")->isChecked());
                click(element<QPushButton>(dialog, button));
            }));
        EXPECT_EQ(format, std::nullopt);
    }
    // The silent read rewrote both keys; the reread before each write keeps the file's members.
    EXPECT_EQ(readFile(settingsFile()), R"({"-tarEnabled-": false, "-zipEnabled-": false})");
}

TEST_F(ArchiveConfigTest, ElementsTooltipsAndWindowShape) {
    Settings settings(settingsFile());
    // A different theme is set first, so that the check after the dialog proves that the call
    // itself changed it.
    setCurrentTheme(QStringLiteral("DarkBlack"));
    chooseArchiveFormat(settings.store, images, false, nullptr, answeredBy([](QDialog& dialog) {
                            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Container Format"));
                            EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
                            EXPECT_TRUE(dialog.isModal());
                            // Qt keeps the opacity in eight bits, so 0.99 comes back as about 252
                            // / 255 = 0.988, which the tolerance allows for.
                            EXPECT_NEAR(dialog.windowOpacity(), 0.99, 0.005);
                            EXPECT_EQ(element<QLabel>(dialog, "TAR_text")->toolTip(), "tt_TAR");
                            EXPECT_EQ(element<QLabel>(dialog, "ZIP_text")->toolTip(), "tt_lace");
                            EXPECT_EQ(element<QLabel>(dialog, "TAR_text")->text(), "TAR");
                            EXPECT_EQ(element<QLabel>(dialog, "ZIP_text")->text(), "ZIP");
                            // The radio button carries no caption; the visible word is the
                            // separate label checked above, which also holds the tooltip.
                            EXPECT_TRUE(element<QRadioButton>(dialog, "TAR")->text().isEmpty());
                            EXPECT_TRUE(element<QRadioButton>(dialog, "TAR")->isChecked());
                            auto* quit = element<QPushButton>(dialog, "_quit_");
                            EXPECT_EQ(quit->toolTip(), "Closes window");
                            EXPECT_TRUE(quit->text().isEmpty());
                            EXPECT_FALSE(quit->icon().isNull());
                            EXPECT_EQ(dialog.palette().color(QPalette::Window), QColor("#1c1e23"));
                            EXPECT_EQ(dialog.palette().color(QPalette::WindowText),
                                      QColor("#cccdcf"));
                            // The dialog has to be left from within the steps, or answeredBy()
                            // reports it as still open.
                            click(quit);
                        }));
    EXPECT_EQ(currentTheme(), QStringLiteral("DarkGrey11"));
}

// The platform is passed in through the hooks, so the mac behaviour can be tested on any system.
TEST_F(ArchiveConfigTest, MacHasATitleBarIsNotModalAndItsCloseButtonReturnsNothing) {
    Settings settings(settingsFile());
    const auto format = chooseArchiveFormat(
        settings.store, images, false, nullptr,
        answeredBy(
            [](QDialog& dialog) {
                EXPECT_FALSE(dialog.windowFlags() & Qt::FramelessWindowHint);
                EXPECT_FALSE(dialog.isModal());
                EXPECT_EQ(dialog.windowModality(), Qt::NonModal);
                EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize()) << "not resizable";
                dialog.close();
            },
            PlatformKind::Mac));
    // Closing the window gives no format even though TAR stands selected by default, unlike the
    // red X, which takes the buttons as they stand.
    EXPECT_EQ(format, std::nullopt);
    EXPECT_FALSE(fs::exists(settingsFile()));
}

// Without an injected answer the dialog waits for the user: modally on linux, beside the other
// windows on mac. The "user" here acts from the event loop the wait runs.
TEST_F(ArchiveConfigTest, WaitsForTheUserModallyOrBesideTheOtherWindows) {
    for (const PlatformKind kind : {PlatformKind::Linux, PlatformKind::Mac}) {
        SCOPED_TRACE(kind == PlatformKind::Mac ? "mac" : "linux");
        Settings settings(settingsFile());
        bool acted = false;
        // Queued before the call because chooseArchiveFormat() does not return until the dialog is
        // answered. The timer fires once that wait starts to process events.
        QTimer::singleShot(0, [&] {
            // The test holds no pointer to the dialog, so it searches the application's top-level
            // windows for a visible one.
            for (QWidget* window : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QDialog*>(window);
                if (dialog != nullptr && dialog->isVisible()) {
                    EXPECT_EQ(dialog->isModal(), kind != PlatformKind::Mac);
                    click(element<QRadioButton>(*dialog, "ZIP"));
                    click(element<QPushButton>(*dialog, "Apply"));
                    acted = true;
                }
            }
        });
        // An empty exec leaves the waiting to the dialog code itself, which is the path the other
        // tests replace.
        EXPECT_EQ(chooseArchiveFormat(settings.store, images, false, nullptr,
                                      {.kind = kind, .exec = {}, .chooseFile = {}}),
                  QStringLiteral("ZIP"));
        EXPECT_TRUE(acted);
        // Removes the stored ZIP, so that the next platform starts with nothing saved and has to
        // get ZIP from its own click.
        fs::remove(settingsFile());
    }
}

}  // namespace
}  // namespace tavrin::gui
