// How the main window fares when a run prints 100,000 lines: a worker prints them through the
// console pane's capture of standard output while a 10 ms timer on the GUI thread measures the
// longest time the event loop went unanswered. Prints the figures; asserts nothing.
//   tavrin_console_bench [lines]   (QT_QPA_PLATFORM=offscreen works without a display)
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <string>
#include <thread>

#include "gui/builtin_images.h"
#include "gui/console_capture.h"
#include "gui/console_output.h"
#include "gui/console_pane.h"
#include "gui/main_window.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const int lines = argc > 1 ? std::stoi(argv[1]) : 100000;
    using namespace tavrin;
    gui::MainWindow window(PlatformKind::Linux, builtinImagesFor(PlatformKind::Linux), {});
    gui::ConsoleOutput out(window.statusField());
    gui::ConsoleCapture capture;
    window.console()->follow(&capture);
    window.show();
    if (!capture.start()) {
        std::fprintf(stderr, "cannot capture the standard streams\n");
        return 1;
    }

    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    int ticks = 0;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
        ++ticks;
    });
    tick.start();

    qint64 printedAt = 0;
    std::thread worker([&] {
        for (int i = 0; i < lines; ++i) {
            out.print("Processing File: /evidence/folder/sub/file_" + std::to_string(i) + ".jpg");
        }
        printedAt = clock.elapsed();
    });
    int blocks = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Every line ends with a line break, so the last block is the empty one after them.
        blocks = window.console()->document()->blockCount();
        if (blocks > lines || clock.elapsed() > 120000) {
            // exit, not quit: quitting first asks every window to close, and the main window
            // only reports such an attempt.
            QCoreApplication::exit(0);
        }
    });
    poll.start(200);
    app.exec();
    const qint64 shownAt = clock.elapsed();
    worker.join();
    capture.stop();
    std::printf("lines printed:            %d\n", lines);
    std::printf("lines in the pane:        %d\n", blocks - 1);
    std::printf("printing took:            %lld ms\n", static_cast<long long>(printedAt));
    std::printf("all lines shown after:    %lld ms\n", static_cast<long long>(shownAt));
    std::printf("timer ticks served:       %d\n", ticks);
    std::printf("longest event-loop gap:   %lld ms\n", static_cast<long long>(longestGap));
    return 0;
}
