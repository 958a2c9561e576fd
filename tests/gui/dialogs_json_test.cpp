// The JSON options dialog on real widgets: the silent read at start, Apply with valid and
// invalid selections, the red X, closing without Apply, and the dialog's look.
#include "gui/dialogs_json.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "engine/vics/file_class.h"
#include "gui/theme.h"
#include "support/test_support.h"

namespace tavrin::gui {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

// Finds a child widget by its object name and type. A missing one is recorded as a failure, but
// the null pointer is still returned, because the fatal ASSERT macros can't be used in a function
// that returns a value. A caller that dereferences the result straight away would then crash.
template <class Widget>
Widget* element(QDialog& dialog, const char* key) {
    auto* widget = dialog.findChild<Widget*>(QString::fromUtf8(key));
    EXPECT_NE(widget, nullptr) << key;
    return widget;
}

// Clicks 8 pixels from the left edge at mid height, not in the centre. A check box reacts to
// clicks on its indicator and label, so in a box stretched wider than its label the centre may hit
// nothing.
void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(8, widget->height() / 2));
}

// Sets a check box by clicking it when it is not in the wanted state.
void setBox(QDialog& dialog, const char* key, bool on) {
    auto* box = element<QCheckBox>(dialog, key);
    ASSERT_NE(box, nullptr);
    // A click toggles, so it is sent just when the state differs; clicking unconditionally would
    // turn a box that is already right into the wrong state.
    if (box->isChecked() != on) {
        click(box);
    }
    // A disabled box ignores the click and fails here. That is why the tests that tick
    // physical_location ask for the Windows form, where that box is enabled.
    EXPECT_EQ(box->isChecked(), on) << key;
}

// Stands in for the user: the returned exec hook shows the dialog without a blocking loop, runs
// the steps on it and hands back its result. The steps have to close the dialog themselves,
// through Apply, the red X, a key or close().
DialogHooks answeredBy(std::function<void(QDialog&)> steps,
                       PlatformKind kind = PlatformKind::Linux) {
    DialogHooks hooks;
    hooks.kind = kind;
    // The steps are moved into the hook, while what they capture by reference stays with the test.
    // That holds because the tests pass the hook to a choose call that runs it before returning.
    hooks.exec = [steps = std::move(steps)](QDialog& dialog) {
        dialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        steps(dialog);
        // Steps that leave the dialog open are a mistake in the test or a dialog that refused to
        // close. It is reported and closed here, so that one test's window doesn't stay up with
        // the choice undecided.
        if (dialog.isVisible()) {
            ADD_FAILURE() << "the dialog is still open";
            dialog.close();
        }
        // result() is the value a blocking exec() would have returned, so the code under test can
        // tell an accepted dialog from a rejected one as usual.
        return dialog.result();
    };
    return hooks;
}

// The order matters: the red X test pairs these keys by index with a list of expected states.
const std::vector<const char*> kClassKeys = {"jsonft_images", "jsonft_videos", "jsonft_documents",
                                             "jsonft_pdf", "jsonft_archive"};

// Gives each test its own temporary folder, settings store, log and recorded output, so that
// nothing stored by one test is seen by the next. The tests compare three things: the options
// returned, the lines printed and the bytes in the settings file.
class JsonConfigTest : public testing::Test {
  protected:
    JsonConfigTest()
        : settings(
              dir_ / "Settings" / "Tavrin_settings_1.3.7.json",
              [this](const std::string& title, const std::string&) { reports.push_back(title); }) {
        // Just the Logs folder is made here. The Settings folder is left out on purpose for the
        // tests: a first write has to create it, and a test that writes the settings file by hand
        // must create it first.
        fs::create_directories(dir_ / "Logs");
        EXPECT_TRUE(log.open(dir_ / "Logs" / "today_Tavrin.log"));
    }
    fs::path settingsFile() const { return settings.path(); }
    // Flushes before reading, so that entries still held in the log's buffer are in the text that
    // is searched.
    std::string logText() {
        log.flush();
        return readFile(log.path());
    }
    // Parses the file on disk anew instead of asking the settings object, so a check passes only
    // if the value was really written out.
    SettingsValue stored(const char* key) const {
        return SettingsValue::parse(readFile(settingsFile())).at(key);
    }
    // Opens the dialog with the silent flag off and lets the steps answer it. The result is empty
    // when the dialog was closed without a valid Apply.
    std::optional<JsonOptions> interactive(std::function<void(QDialog&)> steps,
                                           PlatformKind kind = PlatformKind::Linux) {
        return chooseJsonOptions(settings, out, log, images, false, nullptr,
                                 answeredBy(std::move(steps), kind));
    }

    // Members are built in this order and the constructor relies on it: the settings path is made
    // from dir_, and the store's callback appends to reports, which therefore has to exist before
    // the store and outlive it.
    TempDir dir_;
    std::vector<std::string> reports;
    SettingsStore settings;
    test::RecordingOutput out;
    RunLog log;
    BuiltinImageSet images = builtinImagesFor(PlatformKind::Linux);
};

// Builds the expected default list: images first, then videos, with repeats kept. The comparisons
// are between vectors, so order and duplicates count; \".psd\" and \".m4v\" each stand twice in
// the 85 entries, and a list without repeats would have 83.
std::vector<std::string> imageAndVideoTypes() {
    std::vector<std::string> types(kImageExtensions.begin(), kImageExtensions.end());
    types.insert(types.end(), kVideoExtensions.begin(), kVideoExtensions.end());
    return types;
}

// The silent read shows no window, returns the defaults and also writes them. The archive format
// isn't read in this test, so its two keys are missing from the list of keys expected below.
TEST_F(JsonConfigTest, FirstStartSilentReadReturnsTheDefaultsAndWritesEveryKey) {
    const auto options = chooseJsonOptions(settings, out, log, images, true);
    ASSERT_TRUE(options.has_value());
    EXPECT_EQ(options->acceptedExtensions.size(), 85u);
    EXPECT_EQ(options->acceptedExtensions, imageAndVideoTypes());
    EXPECT_EQ(options->classNames, (std::vector<std::string>{"Image", "Video"}));
    EXPECT_FALSE(options->physicalLocation);
    EXPECT_FALSE(options->oneFilesystem);
    EXPECT_EQ(options->digests, ExtraDigests{});
    EXPECT_TRUE(out.lines.empty());
    std::vector<std::string> keys;
    const SettingsValue file = SettingsValue::parse(readFile(settingsFile()));
    for (const auto& [key, value] : file.items()) {
        keys.push_back(key);
    }
    // Compares the keys in the order they stand in the file. This works because SettingsValue
    // keeps that order; with sorted keys, \"-digest_sha1-\" would come before \"-jsonft_images-\".
    EXPECT_EQ(keys,
              (std::vector<std::string>{"-SCRIPT_VERSION-", "-jsonft_images-", "-jsonft_videos-",
                                        "-jsonft_documents-", "-jsonft_pdf-", "-jsonft_archive-",
                                        "-physical_location-", "-one_filesystem-", "-digest_sha1-",
                                        "-digest_sha256-", "-hash_sets-", "-leave_out_sets-",
                                        "-jsonfiletypes-", "-mimetypes-"}));
    EXPECT_NE(logText().find(" File Types Selected for JSON Processing : ['.ai', '.bmp', "),
              std::string::npos);
    EXPECT_TRUE(reports.empty());
}

// Hash sets are added through the file chooser in Collection Options, each read through when it
// is added (a file that is not a set is refused with its reason), left out with the labelled
// box, removed; Apply stores them and a later dialog shows them again.
TEST_F(JsonConfigTest, HashSetsAreCheckedOnAddLeftOutRemovedAndKept) {
    // known and other share a file name in different folders. The list has to hold both as
    // separate rows, since a set's name is taken from its file name without the extension:
    // NSRL.txt becomes NSRL, and both of these become known.
    const std::string nsrl = (dir_ / "sets" / "NSRL.txt").string();
    const std::string known = (dir_ / "cases" / "12" / "known.txt").string();
    const std::string other = (dir_ / "cases" / "13" / "known.txt").string();
    const std::string bad = (dir_ / "cases" / "notes.txt").string();
    for (const char* folder : {"sets", "cases/12", "cases/13"}) {
        fs::create_directories(dir_ / folder);
    }
    // The files cover the accepted forms: a digest followed by a file name, bare digests one to a
    // line, and both letter cases. The last file holds no digest and has to be refused.
    writeFile(nsrl, "2C1743A391305FBF367DF8E4F069F9F9  a.txt\n");
    writeFile(known, "d41d8cd98f00b204e9800998ecf8427e\n2C1743A391305FBF367DF8E4F069F9F9\n");
    writeFile(other, "2C1743A391305FBF367DF8E4F069F9F9\n");
    writeFile(bad, "remember the milk\n");
    DialogHooks hooks = answeredBy([&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Collection Options"));
        auto* add = element<QPushButton>(dialog, "add_hash_set");
        auto* list = element<QListWidget>(dialog, "hash_sets");
        auto* message = element<QLabel>(dialog, "hash_set_message");
        // The first press receives the bad file and the next three the real sets, following the
        // order of the chosen list below. Changing the number or order of the presses means
        // changing that list too.
        click(add);  // the file that is not a set
        EXPECT_EQ(list->count(), 0);
        EXPECT_TRUE(message->text().startsWith("Not added: ")) << message->text().toStdString();
        EXPECT_TRUE(message->text().contains(QString::fromStdString(bad)))
            << message->text().toStdString();
        for (int i = 0; i < 3; ++i) {
            click(add);
        }
        ASSERT_EQ(list->count(), 3);
        // The label shows the latest add alone, so it names the third file, which has one digest.
        EXPECT_EQ(message->text(), QString::fromStdString("Added " + other + ": 1 digests"));
        // The leave-out choice is a visible, labelled box for the set selected.
        auto* leaveOut = element<QCheckBox>(dialog, "leave_out_hash_set");
        EXPECT_TRUE(leaveOut->isVisible());
        EXPECT_EQ(leaveOut->text(),
                  QStringLiteral("Leave this set's files out of the archive and package"));
        // The labelled box follows the selected row. Row 0 is selected and ticked, then row 2 has
        // to show the box clear again; a box that kept its own state would still be ticked there.
        list->setCurrentRow(0);
        EXPECT_FALSE(leaveOut->isChecked());
        click(leaveOut);
        EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
        list->setCurrentRow(2);
        EXPECT_FALSE(leaveOut->isChecked());
        // Remove acts on the selected row, which is row 2, the second known.txt. NSRL and the
        // first known.txt remain for Apply to store.
        click(element<QPushButton>(dialog, "remove_hash_set"));
        click(element<QPushButton>(dialog, "Apply"));
    });
    const std::vector<QString> chosen = {QString::fromStdString(bad), QString::fromStdString(nsrl),
                                         QString::fromStdString(known),
                                         QString::fromStdString(other)};
    std::size_t next = 0;
    // Hands out one path for each press of Add. There are four paths for four presses; a fifth
    // press would index past the end of the vector.
    hooks.chooseFile = [&](QWidget*) { return chosen[next++]; };
    const auto options = chooseCollectionOptions(settings, out, log, images, nullptr, hooks);
    ASSERT_TRUE(options.has_value());
    const std::vector<HashSetSpec> expected = {{nsrl, "NSRL"}, {known, "known"}};
    EXPECT_EQ(options->hashSets, expected);
    EXPECT_EQ(options->leaveOutSets, std::vector<std::string>{"NSRL"});
    // A set is stored as one string, path then \"=\" then name, while the leave-out list holds
    // names alone. The two lists are therefore tied together by the name.
    EXPECT_EQ(stored("-hash_sets-"), SettingsValue({nsrl + "=NSRL", known + "=known"}));
    EXPECT_EQ(stored("-leave_out_sets-"), SettingsValue({"NSRL"}));
    EXPECT_EQ(collectionOptionsText(*options), QStringLiteral("MD5; 2 hash sets (1 left out)"));

    // A silent read has to rebuild the same two sets from the stored strings, which proves that
    // the path=name form can be read back without loss.
    const auto again = chooseJsonOptions(settings, out, log, images, true);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->hashSets, expected);
    EXPECT_EQ(again->leaveOutSets, std::vector<std::string>{"NSRL"});
    const auto shown = chooseCollectionOptions(
        settings, out, log, images, nullptr, answeredBy([&](QDialog& dialog) {
            auto* list = element<QListWidget>(dialog, "hash_sets");
            ASSERT_EQ(list->count(), 2);
            // The tick is restored from the stored leave-out names. Applying the reopened dialog
            // unchanged has to give the same sets again, so that opening and confirming loses
            // nothing.
            EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
            EXPECT_EQ(list->item(1)->text(), QString::fromStdString("known (" + known + ")"));
            click(element<QPushButton>(dialog, "Apply"));
        }));
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->hashSets, expected);
}

// The package dialog shows the package's classes only; the options that change every
// collection's report are in Collection Options, which shows no class.
TEST_F(JsonConfigTest, EachDialogShowsItsOwnOptions) {
    const char* const collectionKeys[] = {"physical_location", "one_filesystem", "digest_sha1",
                                          "digest_sha256", "hash_sets"};
    interactive([&](QDialog& dialog) {
        for (const char* key : kClassKeys) {
            EXPECT_TRUE(element<QWidget>(dialog, key)->isVisible()) << key;
        }
        for (const char* key : collectionKeys) {
            // element() finds the widget even though it isn't shown: both dialogs hold the full
            // set of widgets and hide those that belong to the other. Code that reads the boxes
            // can therefore count on hidden ones being there.
            EXPECT_FALSE(element<QWidget>(dialog, key)->isVisible()) << key;
        }
        click(element<QPushButton>(dialog, "_quit_"));
    });
    const auto options = chooseCollectionOptions(
        settings, out, log, images, nullptr, answeredBy([&](QDialog& dialog) {
            for (const char* key : kClassKeys) {
                EXPECT_FALSE(element<QWidget>(dialog, key)->isVisible()) << key;
            }
            for (const char* key : collectionKeys) {
                EXPECT_TRUE(element<QWidget>(dialog, key)->isVisible()) << key;
            }
            setBox(dialog, "digest_sha256", true);
            setBox(dialog, "one_filesystem", true);
            click(element<QPushButton>(dialog, "Apply"));
        }));
    ASSERT_TRUE(options.has_value());
    EXPECT_TRUE(options->digests.sha256);
    EXPECT_TRUE(options->oneFilesystem);
    // The classes stay as they were stored.
    EXPECT_EQ(options->classNames, (std::vector<std::string>{"Image", "Video"}));
    EXPECT_EQ(stored("-digest_sha256-"), true);
    EXPECT_EQ(stored("-one_filesystem-"), true);
    // The summary joins digests with a comma and separates groups with a semicolon. With no hash
    // set chosen, that group is left out altogether.
    EXPECT_EQ(collectionOptionsText(*options), QStringLiteral("MD5, SHA-256; One Filesystem"));
}

// One round of the test below: the box to leave ticked, and the extensions and class names that
// Apply must then return, in that order of entries.
struct OnlyOneClass {
    const char* key;
    std::vector<std::string> acceptedExtensions;
    std::vector<std::string> classNames;
};

// The rounds share one settings store, so the second opens with the boxes the first one applied.
// setBox is called for all five classes, ticking one and clearing the rest, which makes a round
// independent of what came before.
TEST_F(JsonConfigTest, OnlyOneClassApplied) {
    const OnlyOneClass cases[] = {
        {"jsonft_archive", {".zip", ".rar", ".7z", ".dmg", ".tar", ".gz"}, {"Archive"}},
        {"jsonft_pdf", {".pdf"}, {"PDF"}},
        {"jsonft_documents",
         {".doc", ".docx", ".xls", ".xlsx", ".ppt", ".pptx", ".odt", ".ods", ".odp"},
         {"Document"}},
    };
    for (const OnlyOneClass& only : cases) {
        SCOPED_TRACE(only.key);
        const auto options = interactive(
            [&](QDialog& dialog) {
                for (const char* key : kClassKeys) {
                    setBox(dialog, key, std::string(key) == only.key);
                }
                setBox(dialog, "physical_location", true);
                setBox(dialog, "one_filesystem", true);
                setBox(dialog, "digest_sha256", true);
                click(element<QPushButton>(dialog, "Apply"));
            },
            PlatformKind::Windows);  // where the physical location can be chosen
        ASSERT_TRUE(options.has_value());
        EXPECT_EQ(options->acceptedExtensions, only.acceptedExtensions);
        EXPECT_EQ(options->classNames, only.classNames);
        EXPECT_TRUE(options->physicalLocation);
        EXPECT_TRUE(options->oneFilesystem);
        EXPECT_EQ(stored("-one_filesystem-"), true);
        // The two members are SHA-1 and SHA-256 in that order, so this means SHA-1 off and SHA-256
        // on, as the stored keys below confirm.
        EXPECT_EQ(options->digests, (ExtraDigests{false, true}));
        EXPECT_EQ(stored("-digest_sha1-"), false);
        EXPECT_EQ(stored("-digest_sha256-"), true);
        for (const char* key : kClassKeys) {
            // Turns a widget name into its settings key by putting a dash on both sides:
            // jsonft_pdf becomes -jsonft_pdf-. The temporary string lives until the end of the
            // full expression, so passing its c_str() to stored() is valid.
            EXPECT_EQ(stored(("-" + std::string(key) + "-").c_str()), std::string(key) == only.key)
                << key;
        }
        EXPECT_EQ(stored("-physical_location-"), true);
        EXPECT_EQ(stored("-jsonfiletypes-"), SettingsValue(only.acceptedExtensions));
        EXPECT_EQ(stored("-mimetypes-"), SettingsValue(only.classNames));
    }
    EXPECT_TRUE(out.lines.empty());
}

// An Apply without a class is refused, yet it still stores the state of the boxes. The silent read
// at the top puts the default lists in the file first, so that the test can tell lists left alone
// from lists never written.
TEST_F(JsonConfigTest, AllClassesClearedKeepsTheDialogOpenAndStoresTheBoxes) {
    ASSERT_TRUE(chooseJsonOptions(settings, out, log, images, true).has_value());
    const auto options = interactive(
        [&](QDialog& dialog) {
            for (const char* key : kClassKeys) {
                setBox(dialog, key, false);
            }
            setBox(dialog, "physical_location", true);
            click(element<QPushButton>(dialog, "Apply"));
            EXPECT_TRUE(dialog.isVisible()) << "an invalid selection keeps the dialog open";
            EXPECT_FALSE(element<QCheckBox>(dialog, "jsonft_images")->isChecked());
            // The refused Apply left the dialog open, so it has to be closed here; closing is also
            // what makes the result empty.
            dialog.close();
        },
        PlatformKind::Windows);
    EXPECT_EQ(options, std::nullopt);
    EXPECT_EQ(out.lines,
              std::vector<std::string>{"At least 1 File Type must be selected in JSON Options"});
    for (const char* key : kClassKeys) {
        EXPECT_EQ(stored(("-" + std::string(key) + "-").c_str()), false) << key;
    }
    EXPECT_EQ(stored("-physical_location-"), true);
    // The boxes in the file now say that no class is chosen, while the two lists still hold the
    // last valid selection. Code that reads the file can't assume that boxes and lists agree.
    EXPECT_EQ(stored("-jsonfiletypes-"), SettingsValue(imageAndVideoTypes()));
    EXPECT_EQ(stored("-mimetypes-"), SettingsValue(std::vector<std::string>{"Image", "Video"}));
    EXPECT_NE(logText().find(" File Types Selected for JSON Processing : []\n"), std::string::npos);

    // The next start applies the stored boxes: the message again, empty lists.
    out.lines.clear();
    // A second store on the same file plays the part of a restarted program, which knows nothing
    // but what is on disk.
    SettingsStore nextStart(settingsFile());
    const auto atStart = chooseJsonOptions(nextStart, out, log, images, true);
    // With no class ticked the silent read still returns a value, with empty lists, whereas the
    // interactive call returns none. A caller has to tell \"nothing selected\" from \"closed
    // without applying\".
    ASSERT_TRUE(atStart.has_value());
    EXPECT_TRUE(atStart->acceptedExtensions.empty());
    EXPECT_TRUE(atStart->classNames.empty());
    EXPECT_TRUE(atStart->physicalLocation);
    EXPECT_EQ(out.lines,
              std::vector<std::string>{"At least 1 File Type must be selected in JSON Options"});
}

TEST_F(JsonConfigTest, InvalidApplyThenValidApplyReturnsTheValidOne) {
    const auto options = interactive([&](QDialog& dialog) {
        for (const char* key : kClassKeys) {
            setBox(dialog, key, false);
        }
        click(element<QPushButton>(dialog, "Apply"));
        // A fatal failure here leaves the steps alone, not the whole test; answeredBy then reports
        // and closes whatever is still open.
        ASSERT_TRUE(dialog.isVisible());
        setBox(dialog, "jsonft_pdf", true);
        click(element<QPushButton>(dialog, "Apply"));
    });
    ASSERT_TRUE(options.has_value());
    EXPECT_EQ(options->acceptedExtensions, std::vector<std::string>{".pdf"});
    // One line for the refused Apply and none for the valid one.
    EXPECT_EQ(out.lines.size(), 1u);
}

TEST_F(JsonConfigTest, RedXAfterChangesWritesNothingAndTheNextOpeningShowsTheStoredBoxes) {
    ASSERT_TRUE(chooseJsonOptions(settings, out, log, images, true).has_value());
    // The inode shows whether the file was replaced by a new one, even one with identical content.
    // A write into the same file would keep the inode, which is why the bytes are compared as
    // well.
    struct stat before {};
    ASSERT_EQ(stat(settingsFile().c_str(), &before), 0);
    const std::string bytes = readFile(settingsFile());
    const auto options = interactive(
        [&](QDialog& dialog) {
            setBox(dialog, "jsonft_images", false);
            setBox(dialog, "jsonft_archive", true);
            setBox(dialog, "physical_location", true);
            click(element<QPushButton>(dialog, "_quit_"));
        },
        PlatformKind::Windows);
    EXPECT_EQ(options, std::nullopt);
    struct stat after {};
    ASSERT_EQ(stat(settingsFile().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was rewritten";
    EXPECT_EQ(readFile(settingsFile()), bytes);
    EXPECT_TRUE(out.lines.empty());

    interactive([&](QDialog& dialog) {
        // In the order of kClassKeys: images and videos ticked, the other three clear. These are
        // the defaults from the silent read, not the changes dropped by the red X.
        const std::vector<bool> expected = {true, true, false, false, false};
        for (size_t i = 0; i < kClassKeys.size(); ++i) {
            EXPECT_EQ(element<QCheckBox>(dialog, kClassKeys[i])->isChecked(), expected[i])
                << kClassKeys[i];
        }
        EXPECT_FALSE(element<QCheckBox>(dialog, "physical_location")->isChecked());
        dialog.close();
    });
}

// Enter applies as the Apply button does; Escape closes as the red X does, writing nothing.
TEST_F(JsonConfigTest, EnterAppliesAndEscapeCloses) {
    auto options = interactive([](QDialog& dialog) {
        setBox(dialog, "jsonft_pdf", true);
        // The key goes to whichever widget has the focus, as it would for a user, so this also
        // covers Enter being passed on from a check box to the dialog.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_FALSE(dialog.isVisible());
    });
    ASSERT_TRUE(options.has_value());
    // Images and Videos are still ticked by default, so PDF is looked for among the names instead
    // of being expected alone.
    EXPECT_NE(std::find(options->classNames.begin(), options->classNames.end(), "PDF"),
              options->classNames.end());
    const std::string bytes = readFile(settingsFile());
    options = interactive([](QDialog& dialog) {
        // The box opens ticked, because Enter stored it above. Clearing it is a real change, so
        // the comparison of bytes would notice if Escape saved it.
        setBox(dialog, "jsonft_pdf", false);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible());
    });
    EXPECT_EQ(options, std::nullopt);
    EXPECT_EQ(readFile(settingsFile()), bytes);
}

// There is no silent read first, so no settings file exists yet. The last check shows that
// opening, changing and closing the dialog doesn't create one.
TEST_F(JsonConfigTest, ClosedWithoutApplyPrintsAndWritesNothing) {
    const auto options = interactive([](QDialog& dialog) {
        setBox(dialog, "jsonft_pdf", true);
        dialog.close();
    });
    EXPECT_EQ(options, std::nullopt);
    EXPECT_TRUE(out.lines.empty());
    EXPECT_FALSE(fs::exists(settingsFile()));
}

TEST_F(JsonConfigTest, BoxesStartFromTheStoredStates) {
    fs::create_directories(settingsFile().parent_path());
    // Three keys are given and the rest left out on purpose: boxes with a key take the stored
    // state, and those without fall back to the defaults, Videos ticked, Office Documents and
    // Archives clear.
    writeFile(settingsFile(),
              R"({"-jsonft_images-": false, "-jsonft_pdf-": true, "-physical_location-": true})");
    // Opened after the file was written. The fixture's own store was built before the file
    // existed, so it isn't used for this check.
    SettingsStore store(settingsFile());
    chooseJsonOptions(store, out, log, images, false, nullptr, answeredBy([](QDialog& dialog) {
                          EXPECT_FALSE(element<QCheckBox>(dialog, "jsonft_images")->isChecked());
                          EXPECT_TRUE(element<QCheckBox>(dialog, "jsonft_videos")->isChecked());
                          EXPECT_FALSE(element<QCheckBox>(dialog, "jsonft_documents")->isChecked());
                          EXPECT_TRUE(element<QCheckBox>(dialog, "jsonft_pdf")->isChecked());
                          EXPECT_FALSE(element<QCheckBox>(dialog, "jsonft_archive")->isChecked());
                          EXPECT_TRUE(element<QCheckBox>(dialog, "physical_location")->isChecked());
                          click(element<QPushButton>(dialog, "_quit_"));
                      }));
}

TEST_F(JsonConfigTest, ElementsHeadingsFontsAndTooltip) {
    // Sets a theme other than DarkGrey11, so that the check after the dialog can pass only if the
    // call changed the theme.
    setCurrentTheme(QStringLiteral("DarkBlack"));
    interactive([](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("JSON File Types"));
        EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
        EXPECT_TRUE(dialog.isModal());
        // Qt keeps the opacity in steps of 1/255, so 0.99 comes back as 252/255, about 0.988. The
        // tolerance of 0.005 allows for that rounding.
        EXPECT_NEAR(dialog.windowOpacity(), 0.99, 0.005);
        EXPECT_EQ(dialog.palette().color(QPalette::Window), QColor("#1c1e23"));
        const std::vector<std::pair<const char*, const char*>> labels = {
            {"jsonft_images", "Images"},
            {"jsonft_videos", "Videos"},
            {"jsonft_documents", "Office Documents"},
            {"jsonft_pdf", "PDF"},
            {"jsonft_archive", "Archives"},
            {"physical_location", "Physical Location"},
            {"one_filesystem", "One Filesystem"},
            {"digest_sha1", "SHA-1"},
            {"digest_sha256", "SHA-256"}};
        for (const auto& [key, label] : labels) {
            EXPECT_EQ(element<QCheckBox>(dialog, key)->text(), QString::fromUtf8(label));
        }
        // Outside Windows the reason the option is greyed out follows the tooltip.
        EXPECT_TRUE(element<QCheckBox>(dialog, "physical_location")
                        ->toolTip()
                        .startsWith(QStringLiteral(
                            "Attempts to compute starting sector value for each collected file.\n"
                            "**Warning**Will significantly increase collection time!\n\n")));
        std::map<QString, QFont> fonts;
        for (QLabel* label : dialog.findChildren<QLabel*>()) {
            fonts[label->text()] = label->font();
        }
        for (const char* headingText : {"File Types", "MetaData"}) {
            // The ASSERT has to come before the lookups: operator[] on a map inserts a default
            // font for a missing heading, which would hide that the heading isn't there.
            ASSERT_TRUE(fonts.count(headingText)) << headingText;
            EXPECT_EQ(fonts[headingText].family(), QStringLiteral("Helvetica"));
            EXPECT_EQ(fonts[headingText].pointSize(), 13);
            EXPECT_TRUE(fonts[headingText].bold());
        }
        ASSERT_TRUE(fonts.count("(Optional Fields)"));
        EXPECT_EQ(fonts["(Optional Fields)"].pointSize(), 9);
        EXPECT_TRUE(fonts["(Optional Fields)"].bold());
        auto* quit = element<QPushButton>(dialog, "_quit_");
        EXPECT_EQ(quit->toolTip(), QStringLiteral("Closes window"));
        click(quit);
    });
    EXPECT_EQ(currentTheme(), QStringLiteral("DarkGrey11"));
}

// The counterpart of the look checked above for Linux, where the dialog is frameless and modal.
TEST_F(JsonConfigTest, MacDialogHasATitleBarAndIsNotModal) {
    chooseJsonOptions(settings, out, log, images, false, nullptr,
                      answeredBy(
                          [](QDialog& dialog) {
                              EXPECT_FALSE(dialog.windowFlags() & Qt::FramelessWindowHint);
                              EXPECT_EQ(dialog.windowModality(), Qt::NonModal);
                              dialog.close();
                          },
                          PlatformKind::Mac));
}

TEST_F(JsonConfigTest, PhysicalLocationIsGreyedOutOutsideWindowsWithTheReason) {
    for (const PlatformKind kind :
         {PlatformKind::Linux, PlatformKind::Mac, PlatformKind::Windows}) {
        chooseJsonOptions(settings, out, log, images, false, nullptr,
                          answeredBy(
                              [kind](QDialog& dialog) {
                                  auto* box = element<QCheckBox>(dialog, "physical_location");
                                  EXPECT_EQ(box->isEnabled(), kind == PlatformKind::Windows);
                                  // Checked in both directions: the reason has to be there when
                                  // the box is disabled and must not appear on Windows, where the
                                  // box can be used.
                                  EXPECT_EQ(box->toolTip().contains("Available on Windows only"),
                                            kind != PlatformKind::Windows);
                                  EXPECT_TRUE(box->toolTip().startsWith("Attempts to compute"));
                                  // The dialog opens with the focus on its first box.
                                  EXPECT_NE(dialog.focusWidget(), nullptr);
                                  dialog.close();
                              },
                              kind));
    }
}

}  // namespace
}  // namespace tavrin::gui
