#pragma once
// The events the main window reports and the main loop serves: presses of the buttons, entries
// of the right-click menu, attempts to close the window and the end of a run.
#include <QPoint>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace tavrin::gui {

// Every event the event loop tells apart.
enum class ShellEvent {
    Start,
    Logs,
    UserManual,
    Quit,
    ArchiveFormat,
    JsonSettings,
    Cut,
    Copy,
    Paste,
    Help,
    CloseAttempt,    // the window's own close button
    WindowClosed,    // the window no longer exists
    RunEnded,        // "-END KEY-": the run's worker has returned
    Stop,            // the stop control beside the progress bar
    OpenItemFolder,  // the result summary's buttons
    OpenReport,
    Verify,
    VerifyItem,  // the main window's check of any item
    CollectionOptions,
};

// The event's name as the log and the console show it: a button's or menu entry's caption, or
// the key of an event that has none ("-END KEY-").
QString eventText(ShellEvent event);

// The events of the window's right-click menu, in its order, and their captions.
const std::vector<ShellEvent>& menuEvents();
QStringList menuEntries();
// Shows the menu at a point of the screen; the event of the entry chosen, none when none was.
std::optional<ShellEvent> chooseFromMenu(const QPoint& globalPos);

}  // namespace tavrin::gui
