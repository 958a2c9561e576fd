// Stand-ins for the option dialogs, the questions and the themes until their modules join the
// program: they apply the saved settings (or the defaults) without showing a dialog, and ask
// the exit question with a plain message box.
#include <QMessageBox>

#include "engine/file_class.h"
#include "engine/platform/std_streams.h"
#include "engine/text_render.h"
#include "gui/shell_dialogs.h"

namespace tavrin::gui {

namespace {

// A function-local static is built on the first call, so the name exists whenever the theme
// functions first run. The returned reference lets setCurrentTheme assign through it, and all the
// theme functions here see that one string.
QString& themeName() {
    static QString name = QStringLiteral("DarkBlack");
    return name;
}

// Drops white space and lowers the case, so "Dark Grey 11" and "DarkGrey11" both compare equal to
// "darkgrey11".
QString normalisedTheme(const QString& name) {
    QString out;
    for (const QChar c : name) {
        if (!c.isSpace()) {
            out += c.toLower();
        }
    }
    return out;
}

// Reads one switch: the fallback goes to getEntry as the key's default, and settingsTruth turns
// the result into a bool.
bool storedSwitch(const SettingsStore& settings, std::string_view key, bool fallback) {
    return settingsTruth(settings.getEntry(key, fallback));
}

}  // namespace

// Changes the name only. A window takes on the new theme when applyTheme is next called for it.
void setCurrentTheme(const QString& name) {
    themeName() = name;
}

QString currentTheme() {
    return themeName();
}

// Only "darkgrey11" has a style sheet here. Any other name, the initial "DarkBlack" included,
// leaves the window's present style sheet as it is.
void applyTheme(QWidget* window) {
    if (normalisedTheme(themeName()) == QStringLiteral("darkgrey11")) {
        window->setStyleSheet(QStringLiteral(
            "QWidget { background-color: #1c1e23; color: #cccdcf; }"
            "QLineEdit { background-color: #313641; color: #cccdcf; border: 1px solid #313641; }"
            "QPushButton { color: #f5f5f6; background-color: #313641; border: 1px solid #313641;"
            " padding: 3px 10px; }"));
    }
}

std::optional<QString> archive_config(SettingsStore& settings, const ImageSet&, bool silentRead,
                                      QWidget*) {
    const bool tar = storedSwitch(settings, "-tarEnabled-", true);
    // TAR wins over ZIP: with both stored as true, tar is true and zip becomes false, so the
    // result is "TAR".
    const bool zip = !tar && storedSwitch(settings, "-zipEnabled-", false);
    // Only a silent read writes the pair back, so afterwards the settings never hold both as true.
    // An interactive call leaves them untouched.
    if (silentRead) {
        settings.setEntry("-tarEnabled-", tar);
        settings.setEntry("-zipEnabled-", zip);
    }
    if (tar) {
        return QStringLiteral("TAR");
    }
    if (zip) {
        return QStringLiteral("ZIP");
    }
    return std::nullopt;
}

std::optional<JsonOptions> json_config(SettingsStore& settings, Output& out, RunLog& log,
                                       const ImageSet&, bool silentRead, QWidget*) {
    // An interactive call ends here, before any setting is read or written.
    if (!silentRead) {
        return std::nullopt;
    }
    FileClassSwitches switches;
    switches.image = storedSwitch(settings, "-jsonft_images-", true);
    switches.video = storedSwitch(settings, "-jsonft_videos-", true);
    switches.document = storedSwitch(settings, "-jsonft_documents-", false);
    switches.pdf = storedSwitch(settings, "-jsonft_pdf-", false);
    switches.archive = storedSwitch(settings, "-jsonft_archive-", false);
    const bool physical = storedSwitch(settings, "-physical_location-", false);
    // The values just read are written back, so a default that was only implied becomes a stored
    // entry.
    settings.setEntry("-jsonft_images-", switches.image);
    settings.setEntry("-jsonft_videos-", switches.video);
    settings.setEntry("-jsonft_documents-", switches.document);
    settings.setEntry("-jsonft_pdf-", switches.pdf);
    settings.setEntry("-jsonft_archive-", switches.archive);
    settings.setEntry("-physical_location-", physical);
    const FileTypeLists lists = buildFileTypeLists(switches);
    log.info("File Types Selected for JSON Processing : " + listText(lists.jsonfiletypes));
    // The two lists are stored only for a valid selection, while the switches above are stored
    // either way. An invalid one leaves the lists of an earlier run in the settings.
    if (lists.valid()) {
        settings.setEntry("-jsonfiletypes-", lists.jsonfiletypes);
        settings.setEntry("-mimetypes-", lists.mimetypes);
    } else {
        out.print("At least 1 File Type must be selected in JSON Options");
    }
    // Returned for an invalid selection too, so a caller cannot take the presence of a value as
    // proof that a class is selected.
    return JsonOptions{lists.jsonfiletypes, lists.mimetypes, physical};
}

bool confirmclose(RunLog& log, const ImageSet&, const std::function<void()>& quit,
                  QWidget* parent) {
    // No is the default button, so pressing Enter straight away does not end the program.
    const auto answer = QMessageBox::question(parent, QStringLiteral("Quit"),
                                              QStringLiteral("Are you sure you want to exit?"),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes) {
        log.info("Program Close Confirmed");
        quit();
    }
    // The result is false for both answers: a confirmed exit happens through quit() alone.
    return false;
}

void rootCheck(PlatformKind kind, Output& out, RunLog&, const ImageSet&, QWidget*) {
    const bool root = isWindows(kind) ? false : platform::runsAsRoot();
    out.print(std::string("Root Privilages Detected = ") + (root ? "True" : "False"));
    // With root the status line is all that is printed. Otherwise a warning worded for the
    // platform follows, closed by a rule of 47 equals signs.
    if (root) {
        return;
    }
    if (kind == PlatformKind::Mac) {
        for (const char* line :
             {"*Warning, Root Privilages Not Detected*",
              "Tavrin requires root privilages to ensure all selected files can be collected.",
              "It is recommened to close and restart using sudo.", ""}) {
            out.print(line);
        }
    } else {
        for (const char* line :
             {"***Warning***",
              "Unable to get root/admin privilages. Tavrin requires elevated privilages to "
              "ensure all selected files can be collected.",
              "It is recommened to close and restart as Admin or grant requested privilages "
              "when prompted.",
              "***Warning***", ""}) {
            out.print(line);
        }
    }
    out.print(std::string(47, '='));
    out.print("");
}

}  // namespace tavrin::gui
