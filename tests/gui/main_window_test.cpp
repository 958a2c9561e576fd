// The main window as the examiner first sees it: defaults, stored values, tooltips, the
// right-click menu everywhere, the close button, the browse buttons.
#include "gui/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include "gui/builtin_images.h"
#include "gui/console_pane.h"
#include "gui/theme.h"
#include "support/test_support.h"

namespace tavrin::gui {
namespace {

using test::TempDir;

// The platform kind and the images are fixed to Linux, so the tests see the same window on
// whichever system they run. The store is turned into InitialFormValues before the window is
// built. The window is shown here because the tests need it visible for focus, clicks and layout;
// the caller owns it and it goes when the test ends.
std::unique_ptr<MainWindow> windowFor(const SettingsStore& settings) {
    auto window =
        std::make_unique<MainWindow>(PlatformKind::Linux, builtinImagesFor(PlatformKind::Linux),
                                     InitialFormValues::from(settings));
    window->show();
    return window;
}

// The keyboard starts in Case #, and every Tab stop is a control one can see: the walk through
// the window meets no invisible stop (the scrolling area of the form) and comes back to Case #.
TEST(MainWindowTest, TheKeyboardStartsInCaseAndEveryTabStopIsVisible) {
    TempDir dir;
    SettingsStore settings(dir / "Settings" / settingsFileName());
    const auto window = windowFor(settings);
    // Qt reports a focus widget only while one of the program's windows is active. Without this
    // wait focusWidget() could be null, and the key presses below would have no target.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QWidget* caseField = window->field(FormField::CaseId);
    EXPECT_EQ(QApplication::focusWidget(), caseField);
    QStringList walk;
    // The bound ends the walk if Tab never leads back to the first field. The check after the loop
    // then fails and prints the whole path.
    for (int i = 0; i < 60; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        walk << focused->objectName();
        EXPECT_TRUE(focused->isVisible()) << walk.join(QStringLiteral(" > ")).toStdString();
        // Qt counts a scrolling area as visible although the user sees no sign of it having the
        // focus, so isVisible() would let it pass; it has to be ruled out by its object name.
        EXPECT_NE(focused->objectName(), QStringLiteral("formArea"))
            << walk.join(QStringLiteral(" > ")).toStdString();
        if (focused == caseField) {
            break;
        }
    }
    EXPECT_EQ(QApplication::focusWidget(), caseField)
        << walk.join(QStringLiteral(" > ")).toStdString();
}

TEST(MainWindowTest, FirstStartShowsTheDefaults) {
    TempDir dir;
    SettingsStore settings(dir / "Settings" / settingsFileName());
    const auto window = windowFor(settings);

    EXPECT_EQ(window->windowTitle(), QStringLiteral("Kelmorra | Tavrin"));
    // Qt keeps the opacity in steps of 1/255, so the value read back is not exactly 0.99: 0.99 *
    // 255 = 252.45 is cut to 252, and 252 / 255 is about 0.988. The tolerance of 0.005 covers
    // that.
    EXPECT_NEAR(window->windowOpacity(), 0.99, 0.005);
    EXPECT_FALSE(window->windowIcon().isNull());
    // Square, so a title bar's 16 pixels do not squeeze it.
    for (const QSize size : window->windowIcon().availableSizes()) {
        EXPECT_EQ(size.width(), size.height());
    }
    EXPECT_TRUE(window->checkBox(FormSwitch::Archive)->isChecked());
    EXPECT_FALSE(window->checkBox(FormSwitch::Json)->isChecked());
    EXPECT_FALSE(window->checkBox(FormSwitch::KeywordFiltering)->isChecked());
    for (const FormField key : {FormField::CaseId, FormField::SourceId, FormField::TargetFolder,
                                FormField::KeywordFile}) {
        EXPECT_TRUE(window->field(key)->text().isEmpty())
            << window->field(key)->objectName().toStdString();
    }
    EXPECT_TRUE(window->statusField()->text().isEmpty());
    EXPECT_EQ(window->statusField()->objectName(), QStringLiteral("-STATUS-"));
    EXPECT_EQ(window->console()->objectName(), QStringLiteral("-OUTPUT-"));
    // Each button is bound to its event and carries its caption; pressing it raises that event.
    QSignalSpy events(window.get(), &MainWindow::eventRaised);
    // Each caption is compared twice below, with the text on the button and with eventText(), so a
    // new wording has to reach both.
    const std::pair<ShellEvent, const char*> buttons[] = {
        {ShellEvent::Start, "Start"},
        {ShellEvent::Logs, "Logs"},
        {ShellEvent::UserManual, "User Manual"},
        {ShellEvent::Quit, "Quit"},
        {ShellEvent::ArchiveFormat, "Archive Format"},
        {ShellEvent::JsonSettings, "JSON Settings"}};
    for (const auto& [event, text] : buttons) {
        ASSERT_NE(window->button(event), nullptr) << text;
        EXPECT_EQ(window->button(event)->text(), QString::fromUtf8(text));
        EXPECT_EQ(eventText(event), QString::fromUtf8(text));
        QTest::mouseClick(window->button(event), Qt::LeftButton);
        // takeLast() removes the event it returns. With one event per click the spy is empty again
        // before the next button, so this check cannot pass on an event left over from an earlier
        // one.
        ASSERT_FALSE(events.isEmpty());
        EXPECT_EQ(events.takeLast().at(0).value<ShellEvent>(), event) << text;
    }
    // This event has no button in the table above, so its text is checked apart.
    EXPECT_EQ(eventText(ShellEvent::RunEnded), QStringLiteral("-END KEY-"));
    // The store was given a path that nothing has written to. The file must still be missing after
    // the window was built, shown and its buttons pressed.
    EXPECT_FALSE(std::filesystem::exists(settings.path())) << "building the window writes nothing";
}

TEST(MainWindowTest, ItemAndSourceFolderStartEmptyWhateverWasStored) {
    TempDir dir;
    SettingsStore settings(dir / "Settings" / settingsFileName());
    settings.setEntry("-caseID-", "CASE-7");
    // The letter outside ASCII shows that the text keeps its encoding on the way through the
    // settings file and into a QString.
    settings.setEntry("-keywordFileInput-", "/cases/w\u00f6rter.txt");
    // The three switches are stored as the opposite of their first-start state (archive on, the
    // other two off). A window that ignored the stored values would fail here.
    settings.setEntry("-archiveEnabled-", false);
    settings.setEntry("-jsonEnabled-", true);
    settings.setEntry("-keywordFilteringEnabled-", true);
    // These two are stored like the others but expected empty below: they name one item and its
    // folder, and must not be carried over into the next start.
    settings.setEntry("-sourceID-", "ITEM");
    settings.setEntry("-targetFolder-", "/evidence");
    // A second store is built from the same path while the first still exists, so the entries must
    // already have reached the file by now, not just the memory of the first store.
    const auto window = windowFor(SettingsStore(settings.path()));

    EXPECT_EQ(window->field(FormField::CaseId)->text(), QStringLiteral("CASE-7"));
    EXPECT_EQ(window->field(FormField::KeywordFile)->text(),
              QStringLiteral("/cases/w\u00f6rter.txt"));
    EXPECT_FALSE(window->checkBox(FormSwitch::Archive)->isChecked());
    EXPECT_TRUE(window->checkBox(FormSwitch::Json)->isChecked());
    EXPECT_TRUE(window->checkBox(FormSwitch::KeywordFiltering)->isChecked());
    EXPECT_TRUE(window->field(FormField::SourceId)->text().isEmpty());
    EXPECT_TRUE(window->field(FormField::TargetFolder)->text().isEmpty());
}

TEST(MainWindowTest, ValuesComeFromTheForm) {
    TempDir dir;
    // Nothing has written s.json, so the form starts with the defaults. The store is a temporary
    // that ends with this statement.
    const auto window = windowFor(SettingsStore(dir / "s.json"));
    // Two fields are typed into key by key and one is set by code; values() has to report both
    // kinds of change.
    QTest::keyClicks(window->field(FormField::CaseId), "CASE");
    QTest::keyClicks(window->field(FormField::SourceId), "ITEM 1");
    window->field(FormField::TargetFolder)->setText("C:\\evidence");
    window->checkBox(FormSwitch::Json)->setChecked(true);
    const RunRequest values = window->values();
    EXPECT_EQ(values.caseId, "CASE");
    EXPECT_EQ(values.sourceId, "ITEM 1");
    EXPECT_EQ(values.targetFolder, "C:\\evidence");
    // The archive and keyword switches were not touched, so these two checks see the defaults, on
    // and off, while the JSON switch shows the change made above.
    EXPECT_TRUE(values.archiveEnabled);
    EXPECT_TRUE(values.jsonEnabled);
    EXPECT_FALSE(values.keywordFilteringEnabled);
}

TEST(MainWindowTest, TooltipsWakeAfter400MillisecondsOnPaleYellow) {
    TempDir dir;
    const auto window = windowFor(SettingsStore(dir / "s.json"));
    EXPECT_EQ(window->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 400);
    // The match stops after the background colour, so the rest of the QToolTip rule may change
    // freely. Spacing counts: the style sheet is searched as plain text.
    EXPECT_TRUE(darkBlackStyleSheet().contains("QToolTip { background-color: #ffffe0"));
    struct Case {
        QWidget* widget;
        QString tooltip;
    };
    const Case cases[] = {
        {window->button(ShellEvent::Start), "Initiate Configured Tavrining and Collection."},
        {window->button(ShellEvent::Logs), "Open Tavrin Log Folder"},
        {window->button(ShellEvent::UserManual), "Open Tavrin User Manual"},
        {window->field(FormField::SourceId),
         "Enter unique identifier for the collection target,\nsuch as evidence number"},
        {window->browseButton(FormField::TargetFolder),
         "Select folder/directory containing files for collection.\n"
         "Recursively Searches folder and subfolders to collect."},
        {window->checkBox(FormSwitch::Archive), "Add Sifted Files to TAR or ZIP Archive"},
        {window->field(FormField::KeywordFile),
         "Enable Filtered Collection of data based on keyword file."},
    };
    // The line breaks inside the expected texts count as well, since the comparison is exact.
    for (const Case& c : cases) {
        ASSERT_NE(c.widget, nullptr);
        EXPECT_EQ(c.widget->toolTip(), c.tooltip) << c.widget->objectName().toStdString();
    }
    // Not every control has a tooltip. These two are expected to have none, so a text added there
    // by mistake shows up.
    EXPECT_TRUE(window->field(FormField::CaseId)->toolTip().isEmpty());
    EXPECT_TRUE(window->button(ShellEvent::Quit)->toolTip().isEmpty());
}

// Opens the context menu of a widget, reads the entries, chooses one.
QStringList menuOf(QWidget* target, const QString& choose, QWidget* window) {
    QStringList entries;
    // The timer must be armed before the event is sent: the open menu keeps sendEvent() from
    // returning, and the timer fires inside the menu's own event loop. The locals are captured by
    // reference, which holds only as long as this function is still waiting there.
    QTimer::singleShot(50, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // If no menu came up, the list stays empty and the caller's comparison fails, instead of a
        // key press going to a null widget.
        if (menu == nullptr) {
            return;
        }
        for (QAction* action : menu->actions()) {
            entries << action->text();
            // The loop goes on after the match, so the entries behind the chosen one are read too.
            if (action->text() == choose) {
                menu->setActiveAction(action);
            }
        }
        // Return triggers the active entry and closes the menu, which lets the blocked sendEvent()
        // below come back.
        QTest::keyClick(menu, Qt::Key_Return);
    });
    // The event carries the same point twice, relative to the widget and on the screen, because a
    // menu is placed by screen coordinates.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                            target->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(target, &event);
    Q_UNUSED(window);
    return entries;
}

TEST(MainWindowTest, RightClickMenuEverywhereRaisesItsEntryAsEvent) {
    TempDir dir;
    const auto window = windowFor(SettingsStore(dir / "s.json"));
    QSignalSpy events(window.get(), &MainWindow::eventRaised);
    const QStringList expected{"Cut", "Copy", "Paste", "Help", "Quit"};
    EXPECT_EQ(menuEntries(), expected);
    // Qt's text fields, text panes and scroll bars bring context menus of their own. The console
    // is tested through its viewport and its scroll bar because these are separate widgets that
    // receive the right click themselves.
    QWidget* targets[] = {window.get(), window->field(FormField::CaseId),
                          window->console()->viewport(), window->console()->verticalScrollBar(),
                          window->statusField()};
    for (QWidget* target : targets) {
        EXPECT_EQ(menuOf(target, "Help", window.get()), expected)
            << target->metaObject()->className();
    }
    // One choice per target must give exactly one event: five targets, five events. A handler that
    // ran both in the child and in the window would raise the count.
    ASSERT_EQ(events.count(), int(std::size(targets)));
    for (const auto& event : events) {
        EXPECT_EQ(event.at(0).value<ShellEvent>(), ShellEvent::Help);
    }
}

TEST(MainWindowTest, CloseButtonReportsAnAttemptAndTheWindowStays) {
    TempDir dir;
    const auto window = windowFor(SettingsStore(dir / "s.json"));
    QSignalSpy events(window.get(), &MainWindow::eventRaised);
    QSignalSpy closed(window.get(), &MainWindow::windowClosed);
    // close() returns false when the window refuses the close event. The refusal is reported as
    // CloseAttempt, which leaves the decision to whoever listens.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(events.count(), 1);
    EXPECT_EQ(events.at(0).at(0).value<ShellEvent>(), ShellEvent::CloseAttempt);
    EXPECT_EQ(closed.count(), 0);
    // This is the way to close the window without the refusal above. windowClosed is raised here
    // for the first time, and once.
    window->closeForGood();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(closed.count(), 1);
}

TEST(MainWindowTest, BrowseButtonsFillTheirFieldAndCancelKeepsIt) {
    TempDir dir;
    const auto window = windowFor(SettingsStore(dir / "s.json"));
    QString answer = "C:/Evidence/Disk 1";
    std::vector<BrowseKind> asked;
    // The injected function stands in for the file dialog. It captures answer by reference, so
    // each assignment below decides what the next click gets.
    window->setBrowser([&](BrowseKind kind) {
        asked.push_back(kind);
        return answer;
    });
    QTest::mouseClick(window->browseButton(FormField::TargetFolder), Qt::LeftButton);
    EXPECT_EQ(window->field(FormField::TargetFolder)->text(), QStringLiteral("C:/Evidence/Disk 1"));
    // An empty answer stands for a cancelled dialog; the field must keep the earlier path and not
    // be cleared.
    answer.clear();
    QTest::mouseClick(window->browseButton(FormField::TargetFolder), Qt::LeftButton);
    EXPECT_EQ(window->field(FormField::TargetFolder)->text(), QStringLiteral("C:/Evidence/Disk 1"));
    answer = "/cases/keywords.txt";
    QTest::mouseClick(window->browseButton(FormField::KeywordFile), Qt::LeftButton);
    EXPECT_EQ(window->field(FormField::KeywordFile)->text(), QStringLiteral("/cases/keywords.txt"));
    // The cancelled click counts as asked too, hence Folder twice. The keyword field asks for a
    // text file, not for a folder.
    EXPECT_EQ(asked, (std::vector<BrowseKind>{BrowseKind::Folder, BrowseKind::Folder,
                                              BrowseKind::TextFile}));
}

TEST(MainWindowTest, ExtraHeightGoesToTheConsolePane) {
    TempDir dir;
    const auto window = windowFor(SettingsStore(dir / "s.json"));
    // Once the form shows whole (a window shorter than that gives its height to the form
    // first), the console takes what is added.
    window->resize(1366, 768 - 30);
    // The layout has to settle before the heights are read, otherwise the sizes from before the
    // resize would be compared.
    QApplication::processEvents();
    const int pane = window->console()->height();
    const int field = window->field(FormField::CaseId)->height();
    window->resize(window->width(), window->height() + 200);
    QApplication::processEvents();
    // Of the 200 pixels added, at least 150 must reach the console; the remainder is leeway for
    // the rest of the layout. The height of the field must not change at all.
    EXPECT_GE(window->console()->height(), pane + 150);
    EXPECT_EQ(window->field(FormField::CaseId)->height(), field);
}

TEST(MainWindowTest, DraggingTheBackgroundMovesTheWindow) {
    TempDir dir;
    const auto window = windowFor(SettingsStore(dir / "s.json"));
    window->move(100, 100);
    QApplication::processEvents();
    // The position is read back after the events are processed, since a window manager may place
    // the window elsewhere than asked. The final check is therefore relative to this point.
    const QPoint before = window->pos();
    QTest::mousePress(window.get(), Qt::LeftButton, {}, QPoint(3, 3));
    // In a move event no button changes, hence NoButton, while the held left button is what makes
    // it a drag. Pressed at (3, 3) and moved to (43, 23), the window has to shift by (40, 20).
    QMouseEvent move(QEvent::MouseMove, QPointF(43, 23), window->mapToGlobal(QPointF(43, 23)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &move);
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, QPoint(43, 23));
    EXPECT_EQ(window->pos(), before + QPoint(40, 20));
}

}  // namespace
}  // namespace tavrin::gui
