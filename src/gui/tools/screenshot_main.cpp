// Tool for the README: builds the main window with its first-start values and a few console
// lines, and saves a picture of it.
//   tavrin_screenshot <output.png>
#include <QApplication>
#include <QPixmap>
#include <QTest>
#include <cstdio>

#include "engine/settings/settings_store.h"
#include "gui/builtin_images.h"
#include "gui/console_pane.h"
#include "gui/main_window.h"
#include "gui/run_panel.h"

int main(int argc, char** argv) {
    // Exactly one argument passes. The count is taken before QApplication removes the options Qt
    // knows, so adding "-platform offscreen" makes argc 4 and ends with 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.png>\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    using namespace tavrin;
    using namespace tavrin::gui;
    gui::InitialFormValues initial;
    initial.caseId = QStringLiteral("2024-0142");
    MainWindow window(PlatformKind::Linux, builtinImagesFor(PlatformKind::Linux), initial);
    window.field(FormField::SourceId)->setText(QStringLiteral("EV-007"));
    window.field(FormField::TargetFolder)->setText(QStringLiteral("/media/evidence/EV-007"));
    window.setStatus(QStringLiteral("Completed"), endingColour(RunEndKind::completed));
    window.console()->appendBytes(
        "Tavrin 1.3.7\n==========================\n"
        "OS Platform Build:\tLinux-6.1.0-amd64-x86_64\n"
        "Detected Platform:\tLinux\n===============================================\n"
        "Root Privilages Detected = True\n\n"
        "Extractions will be saved to: /opt/tavrin/TavData/Extractions/\n"
        "===============================================\n"
        "Output path set to: /opt/tavrin/TavData/Extractions/2024-0142/EV-007/\n"
        "CaseID Set to: 2024-0142\n"
        "Completed\nTotal Files Successfully Read:\t1287\n\nTotal Runtime= 0:00:41.207733\n");
    window.show();
    window.move(0, 0);
    // The wait keeps the event loop running for half a second, so the window gets its layout and
    // paint events before the picture; a plain sleep would leave them queued.
    QTest::qWait(500);
    // grab() renders the widget itself, so nothing lying over the window gets into the picture.
    // The exit code is 0 when the file was written and 1 when saving failed.
    return window.grab().save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
