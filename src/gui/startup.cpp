#include "gui/startup.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "engine/base/tavrin_error.h"
#include "engine/log/run_log.h"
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

QString backslashed(QString path, PlatformKind kind) {
    if (isWindows(kind)) {
        path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    }
    return path;
}

void showSettingsFailure(const std::string& title, const std::string& text) {
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(title),
                    QString::fromStdString(text), QMessageBox::Ok);
    box.exec();
}

}  // namespace

QString resource_path(const QString& relative_path, PlatformKind kind, const QString& baseFolder) {
    // A windows folder with a drive letter is absolute already, whatever system runs this.
    const bool driveAbsolute =
        isWindows(kind) && baseFolder.size() >= 2 && baseFolder[1] == QLatin1Char(':');
    QString base = driveAbsolute ? baseFolder : QDir(baseFolder).absolutePath();
    if (isWindows(kind)) {
        base.replace(QLatin1Char('/'), QLatin1Char('\\'));
    }
    const QChar separator = isWindows(kind) ? QLatin1Char('\\') : QLatin1Char('/');
    if (!base.endsWith(separator)) {
        base += separator;
    }
    return base + relative_path;
}

QString resource_path(const QString& relative_path, PlatformKind kind) {
    return resource_path(relative_path, kind, QCoreApplication::applicationDirPath());
}

QString guidePathFor(PlatformKind kind, const QString& baseFolder) {
    return backslashed(resource_path(QStringLiteral("Help/Tavrin-Guide.pdf"), kind, baseFolder),
                       kind);
}

QString sleuthKitFolderFor(PlatformKind kind, const QString& baseFolder) {
    return backslashed(resource_path(QStringLiteral("TSK/"), kind, baseFolder), kind);
}

QString pathWithFolderAppended(const QString& path, const QString& folder, PlatformKind kind) {
    const QChar listSeparator = isWindows(kind) ? QLatin1Char(';') : QLatin1Char(':');
    return path + listSeparator + folder;
}

void printBanner(Output& out, const std::string& osplatform) {
    out.print(std::string(SCRIPT_NAME) + " " + std::string(SCRIPT_VERSION));
    out.print(std::string(26, '='));
    out.print("OS Platform Build:\t" + osplatform);
    const QString lower = QString::fromStdString(osplatform).toLower();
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
        out.print("Detected Platform:\tLinux");
        out.print(rule);
        admitRootToDisplay();
    }
}

void admitRootToDisplay() {
    QProcess xhost;
    xhost.setProcessChannelMode(QProcess::ForwardedChannels);
    xhost.start(QStringLiteral("xhost"), {QStringLiteral("+SI:localuser:root")});
    if (xhost.waitForStarted(5000)) {
        xhost.waitForFinished(5000);
    }
}

int runDesktop(int argc, char** argv) {
    QApplication app(argc, argv);

    // 1. The platform.
    const std::string osplatform = hostPlatformDescription();
    const PlatformKind kind = kindFromDescription(osplatform);

    // 2. Work directory and workspace paths; the line printed here reaches standard output only.
    StdoutOutput early;
    const std::string workDirectory =
        decideWorkDirectory(kind, argc > 0 ? argv[0] : "", platform::currentDirectory(), early);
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
    printBanner(out, osplatform);

    // 11. Guide path and, on windows, the Sleuth Kit folder at the end of PATH.
    const QString base = QCoreApplication::applicationDirPath();
    const QString guidePath = guidePathFor(kind, base);
    if (isWindows(kind)) {
        const QString path = qEnvironmentVariable("PATH");
        platform::setEnvironmentVariable(
            "PATH",
            pathWithFolderAppended(path, sleuthKitFolderFor(kind, base), kind).toStdString());
    }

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
    writeStartEntries(log, kind, osplatform);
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
