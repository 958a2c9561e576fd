/*
 * Gives the window's events their captions and runs the right-click menu. One table maps events to
 * texts, and one list fixes which events the menu offers and in what order. menuEntries and
 * chooseFromMenu both build from these, so their captions and order agree.
 */
#include "gui/shell_event.h"

#include <QAction>
#include <QMenu>
#include <QVariant>

namespace tavrin::gui {

namespace {

struct EventCaption {
    ShellEvent event;
    const char* text;
};

constexpr EventCaption kEventCaptions[] = {
    {ShellEvent::Start, "Start"},
    {ShellEvent::Logs, "Logs"},
    {ShellEvent::UserManual, "User Manual"},
    {ShellEvent::Quit, "Quit"},
    {ShellEvent::ArchiveFormat, "Archive Format"},
    {ShellEvent::JsonSettings, "JSON Settings"},
    {ShellEvent::Cut, "Cut"},
    {ShellEvent::Copy, "Copy"},
    {ShellEvent::Paste, "Paste"},
    {ShellEvent::Help, "Help"},
    {ShellEvent::CloseAttempt, "-WINDOW CLOSE ATTEMPTED-"},
    {ShellEvent::WindowClosed, "-WINDOW CLOSED-"},
    {ShellEvent::RunEnded, "-END KEY-"},
    {ShellEvent::Stop, "Stop"},
    {ShellEvent::OpenItemFolder, "Open Item Folder"},
    {ShellEvent::OpenReport, "Open Report"},
    {ShellEvent::Verify, "Verify"},
    {ShellEvent::VerifyItem, "Verify Item"},
    {ShellEvent::CollectionOptions, "Collection Options"},
};

}  // namespace

// Searches the table from the top; an event without a row gives a null string.
QString eventText(ShellEvent event) {
    for (const EventCaption& caption : kEventCaptions) {
        if (caption.event == event) {
            return QString::fromUtf8(caption.text);
        }
    }
    return {};
}

const std::vector<ShellEvent>& menuEvents() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<ShellEvent> events{
        ShellEvent::Cut, ShellEvent::Copy, ShellEvent::Paste, ShellEvent::Help, ShellEvent::Quit};
    return events;
}

QStringList menuEntries() {
    QStringList entries;
    for (const ShellEvent event : menuEvents()) {
        entries << eventText(event);
    }
    return entries;
}

std::optional<ShellEvent> chooseFromMenu(const QPoint& globalPos) {
    // A menu without parent keeps the system's menu colours.
    QMenu menu;
    for (const ShellEvent event : menuEvents()) {
        // The event travels with the action, so the choice is read back without comparing
        // captions.
        menu.addAction(eventText(event))->setData(QVariant::fromValue(event));
    }
    // exec blocks until the menu closes and gives null when it is dismissed without a choice.
    if (QAction* chosen = menu.exec(globalPos)) {
        return chosen->data().value<ShellEvent>();
    }
    return std::nullopt;
}

}  // namespace tavrin::gui
