#include "gui/startup.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "engine/base/resource_path.h"
#include "engine/base/tavrin_error.h"
#include "engine/log/run_log.h"
#include "engine/platform/file_access.h"
#include "engine/platform/host_info.h"
#include "engine/settings/settings_store.h"
#include "engine/settings/workspace.h"
#include "gui/builtin_images.h"
#include "gui/console_capture.h"
#include "gui/console_output.h"
#include "gui/console_pane.h"
#include "gui/main_loop.h"
#include "gui/main_window.h"
#include "gui/shell_dialogs.h"

namespace tavrin::gui {

namespace {

// Lines printed before the window exists go to the process's own standard output.
class StdoutOutput : public Output {
  public:
    void print(std::string_view line) override {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    void setStatus(std::string_view) override {}
};

// The program's folder made absolute; a windows folder with a drive letter is absolute already,
// whatever system runs this.
std::string absoluteBase(const QString& baseFolder, PlatformKind kind) {
    const bool driveAbsolute =
        isWindows(kind) && baseFolder.size() >= 2 && baseFolder[1] == QLatin1Char(':');
    return (driveAbsolute ? baseFolder : QDir(baseFolder).absolutePath()).toStdString();
}

void showSettingsFailure(const std::string& title, const std::string& text) {
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(title),
                    QString::fromStdString(text), QMessageBox::Ok);
    box.exec();
}

}  // namespace

QString resourcePath(const QString& relativePath, PlatformKind kind, const QString& baseFolder) {
    return QString::fromStdString(
        tavrin::resourcePath(relativePath.toStdString(), kind, absoluteBase(baseFolder, kind)));
}

QString resourceFolderFor(const QString& programFolder) {
    const auto exists = [](const QString& path) {
        return platform::pathExists(path.toUtf8().toStdString());
    };
    const QString shared = QDir::cleanPath(programFolder + QStringLiteral("/../share/tavrin"));
    return !exists(programFolder + QStringLiteral("/Help")) && exists(shared) ? shared
                                                                              : programFolder;
}

QString resourcePath(const QString& relativePath, PlatformKind kind) {
    return resourcePath(relativePath, kind,
                        resourceFolderFor(QCoreApplication::applicationDirPath()));
}

QString guidePathFor(PlatformKind kind, const QString& baseFolder) {
    return QString::fromStdString(tavrin::guidePathFor(kind, absoluteBase(baseFolder, kind)));
}

QString sleuthKitFolderFor(PlatformKind kind, const QString& baseFolder) {
    return QString::fromStdString(tavrin::sleuthKitFolderFor(kind, absoluteBase(baseFolder, kind)));
}

QString pathWithFolderAppended(const QString& path, const QString& folder, PlatformKind kind) {
    return QString::fromStdString(
        tavrin::pathWithFolderAppended(path.toStdString(), folder.toStdString(), kind));
}

void printBanner(Output& out, const std::string& platformDescription) {
    out.print(std::string(kProgramName) + " " + std::string(kProgramVersion));
    out.print(std::string(26, '='));
    out.print("OS Platform Build:\t" + platformDescription);
    const QString lower = QString::fromStdString(platformDescription).toLower();
    const std::string rule(47, '=');
    if (lower.contains(QStringLiteral("windows"))) {
        out.print("Detected Platform:\tWindows");
        out.print(rule);
    }
    if (lower.contains(QStringLiteral("mac"))) {
        out.print(std::string("Detected Platform: ") +
                  (lower.contains(QStringLiteral("arm64")) ? "mac_arm" : "mac"));
        out.print(rule);
    }
    if (lower.contains(QStringLiteral("linux"))) {
        // Root is admitted to the display only by the relaunch under sudo, which needs it.
        out.print("Detected Platform:\tLinux");
        out.print(rule);
    }
}

int runDesktop(int argc, char** argv) {
    QApplication app(argc, argv);

    // 1. The platform.
    const std::string platformDescription = hostPlatformDescription();
    const PlatformKind kind = kindFromDescription(platformDescription);

    // 2. Work directory and workspace paths; the line printed here reaches standard output only.
    StdoutOutput early;
    const std::string workDirectory =
        workDirectoryOfThisProgram(kind, argc > 0 ? argv[0] : "", early);
    const Workspace workspace = Workspace::at(workDirectory, kind);

    // 3. Settings store.
    SettingsStore settings(platform::pathFromText(workspace.settings + settingsFileName()),
                           showSettingsFailure);

    // 4. Built-in images.
    const BuiltinImageSet images = builtinImagesFor(kind);

    // 5. Main window; from here on the console pane shows standard output and standard error.
    setCurrentTheme(QStringLiteral("DarkBlack"));
    MainWindow window(kind, images, InitialFormValues::from(settings));
    ConsoleOutput out(window.statusField());
    ConsoleCapture capture;
    window.console()->follow(&capture);
    if (!capture.start()) {
        std::fprintf(stderr, "tavrin: the console pane cannot show standard output\n");
    }
    window.bringToFront();

    // 6. No splash screen in this build.
    // 7-9. Banner, platform lines, X-display access on linux.
    printBanner(out, platformDescription);

    // 11. Guide path and, on windows, the Sleuth Kit folder at the end of PATH.
    const QString base = resourceFolderFor(QCoreApplication::applicationDirPath());
    const QString guidePath = guidePathFor(kind, base);
    platform::addSleuthKitFolderToSearchPath(kind, absoluteBase(base, kind));

    // 12. Workspace folders, the day's log and its start entries.
    RunLog log;
    try {
        workspace.ensure();
        openDaysLog(log, workspace);
    } catch (const TavrinError& e) {
        capture.stop();
        const QString message =
            QStringLiteral("Tavrin cannot start: %1").arg(QString::fromStdString(e.what()));
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        QMessageBox::critical(&window, QStringLiteral("Tavrin"), message);
        return 2;
    }
    writeStartEntries(log, kind, platformDescription);
    log.flush();
    // Entries reach the file within a second even when no other entry follows them.
    QTimer logFlush;
    QObject::connect(&logFlush, &QTimer::timeout, [&log] { log.flush(); });
    logFlush.start(1000);

    // 13. Privilege check.
    rootCheck(out, log, kind, images, std::vector<std::string>(argv, argv + argc), {}, &window);

    // 14. The event loop.
    MainLoop loop(window, ShellContext{kind, workspace, settings, log, out, images, guidePath});
    loop.main();
    const int status = app.exec();
    log.flush();
    capture.stop();
    return status;
}

}  // namespace tavrin::gui
