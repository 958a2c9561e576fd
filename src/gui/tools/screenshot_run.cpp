// Tool for the README: a real run in the main window on a screen of the given size, pictured
// while it lasts (inside a large file) and once its summary shows.
//   tavrin_screenshot_run <docs folder> <width> <height>
// writes <docs>/screenshot-run-<w>x<h>.png and <docs>/screenshot-summary-<w>x<h>.png.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <fstream>

#include "gui/builtin_images.h"
#include "gui/console_capture.h"
#include "gui/console_output.h"
#include "gui/console_pane.h"
#include "gui/main_loop.h"
#include "gui/main_window.h"
#include "gui/run_panel.h"

namespace {

// Writes exactly `size` bytes by repeating one 1 MiB block, so memory use stays the same for a
// file of gigabytes. The last write is cut to what is left: 200997 bytes go out as one short
// block, and a size of 0 leaves an empty file.
void writeFile(const QString& path, std::uint64_t size) {
    std::ofstream out(path.toStdString(), std::ios::binary);
    std::string block(1 << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = char(i * 131 % 251);
    }
    for (std::uint64_t left = size; left > 0;) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(left, block.size()));
        out.write(block.data(), std::streamsize(n));
        left -= n;
    }
}

// Pending events are handled first so that the window's latest state is painted. Window id 0
// stands for the whole screen, so the picture holds everything on it and not just this window.
bool save(QWidget& window, const QString& path) {
    QApplication::processEvents();
    const bool ok = window.screen()->grabWindow(0).save(path, "PNG");
    std::printf("%s %s\n", ok ? "Wrote" : "Could not write", qPrintable(path));
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s <docs folder> <width> <height> [<name suffix>]\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    using namespace tavrin;
    using namespace tavrin::gui;
    const QString docs = QString::fromLocal8Bit(argv[1]);
    // The suffix names a scale factor the pictures were taken at ("-scale1.5").
    const QString size = QStringLiteral("%1x%2%3").arg(
        argv[2], argv[3], argc == 5 ? QString::fromLocal8Bit(argv[4]) : QString());

    // The workspace and the source files both lie in here, and the folder is deleted with its
    // contents when main returns. It is declared before the settings, log, window and loop, so it
    // is destroyed after them.
    QTemporaryDir temp;
    const QString root = temp.path() + QStringLiteral("/Tavrin");
    Workspace workspace = Workspace::at(root.toStdString(), PlatformKind::Linux);
    workspace.ensure();
    SettingsStore settings(std::filesystem::path(workspace.settings) / settingsFileName());
    RunLog log;
    openDaysLog(log, workspace);
    const BuiltinImageSet images = builtinImagesFor(PlatformKind::Linux);
    InitialFormValues initial;
    initial.caseId = QStringLiteral("2024-0142");
    MainWindow window(PlatformKind::Linux, images, initial);
    ConsoleOutput out(window.statusField());
    ConsoleCapture capture(false);
    window.console()->follow(&capture);
    capture.start();

    const QString source = temp.path() + QStringLiteral("/EV-007");
    QDir().mkpath(source + QStringLiteral("/DCIM"));
    // Each file is 997 bytes larger than the one before: IMG_1000.JPG has 200000 bytes and
    // IMG_1059.JPG has 258823.
    for (int i = 0; i < 60; ++i) {
        writeFile(source + QStringLiteral("/DCIM/IMG_%1.JPG").arg(1000 + i), 200000 + i * 997);
    }
    // 3000 MiB, or 3145728000 bytes, is beyond a 32-bit int, so the ull suffix is needed for the
    // shift. The bytes are really written, so the temporary folder needs that much room.
    writeFile(source + QStringLiteral("/HUGE01.bin"), 3000ull << 20);

    ShellServices services;
    // Both callbacks return at once with a fixed result, so neither of them can leave the run
    // waiting for someone to answer.
    services.completionMessage = [](const QString&) {};
    services.repeatRun = [](const RepeatRunQuestion&) { return RepeatRunAnswer::AddToIt; };
    MainLoop loop(window,
                  ShellContext{PlatformKind::Linux, workspace, settings, log, out, images,
                               QStringLiteral("Help/Tavrin-Guide.pdf")},
                  std::move(services));
    window.show();
    window.move(0, 0);
    // Maximised, as an examiner runs it: the form takes the height it needs, the console the rest.
    window.resize(window.screen()->availableSize());
    loop.main();
    window.field(FormField::SourceId)->setText(QStringLiteral("EV-007"));
    window.field(FormField::TargetFolder)->setText(source);
    window.checkBox(FormSwitch::Json)->setChecked(true);
    QTest::mouseClick(window.button(ShellEvent::Start), Qt::LeftButton);

    // Well inside the large file.
    while (loop.runActive() &&
           (!window.progressPanel()->currentFileText()->toolTip().contains("HUGE01") ||
            window.progressPanel()->fileBar()->value() < 300)) {
        // qWait handles events between two looks at the progress, so the window and the run can
        // move on. The loop also ends when no run is active, so a run that finishes early cannot
        // keep it waiting.
        QTest::qWait(50);
    }
    QTest::qWait(300);
    bool ok = save(window, docs + QStringLiteral("/screenshot-run-") + size + ".png");
    while (loop.runActive()) {
        QTest::qWait(100);
    }
    QTest::qWait(500);
    window.console()->drain();
    // save() stands to the left of &&, so the second picture is tried even when the first failed,
    // and the earlier failure still reaches the exit code.
    ok = save(window, docs + QStringLiteral("/screenshot-summary-") + size + ".png") && ok;
    capture.stop();
    return ok ? 0 : 1;
}
