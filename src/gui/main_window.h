#pragma once
// The main window "Kelmorra | Tavrin": the case form, the collection switches, the buttons, the
// status field "-STATUS-" and the console pane "-OUTPUT-". Every element carries its key as its
// object name (for people and style sheets; the code holds the widgets themselves). Presses of
// the buttons, entries of the right-click menu and attempts to close the window are reported as
// `ShellEvent`s bound to the widgets when they are built, so a button's caption can change
// without changing what it does; the window itself acts on none of them.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QWidget>
#include <functional>
#include <map>
#include <vector>

#include "engine/base/platform_kind.h"
#include "engine/run/collection_run.h"
#include "engine/settings/settings_store.h"
#include "gui/builtin_images.h"
#include "gui/field_marks.h"
#include "gui/form_density.h"
#include "gui/pointer_drag.h"
#include "gui/record_fields.h"
#include "gui/shell_event.h"

namespace tavrin::gui {

class ColumnPair;
class ConsolePane;
class ProgressPanel;
class ScaledImage;
class ResultSummary;

// The five values the form starts with, from the settings.
struct InitialFormValues {
    QString caseId;
    QString keywordFileInput;
    bool archiveEnabled = true;
    bool jsonEnabled = false;
    bool keywordFilteringEnabled = false;
    RecordFieldValues record;

    static InitialFormValues from(const SettingsStore& settings);
};

enum class BrowseKind { Folder, TextFile };

// The local path a drag from a file manager carries: its first local URL, or its text (a path,
// or a "file://" URL as some file managers give); empty when it carries none.
QString droppedPath(const QMimeData& data);

class MainWindow : public QWidget {
    Q_OBJECT
  public:
    // Shows a browse dialog and gives the chosen path ("/" separators), or empty when cancelled.
    using Browser = std::function<QString(BrowseKind)>;

    MainWindow(PlatformKind kind, const BuiltinImageSet& images, const InitialFormValues& initial,
               QWidget* parent = nullptr);

    // The values delivered with every event.
    RunRequest values() const;

    // The status line's text, in the colour given ("#RRGGBB"; empty for the theme's own).
    void setStatus(const QString& text, const QString& colour = {});
    void setStartEnabled(bool enabled);
    // Locks the form while a run lasts (fields, check boxes, Browse, Archive Format, JSON
    // Settings and Start) and shows the progress panel; unlocking hides it again.
    void setFormLocked(bool locked);
    bool formLocked() const { return locked_; }
    // Marks a field a start check refused: a red frame and the message as its tooltip, until
    // its text changes. Unmarking gives back its own tooltip.
    void markField(FormField field, const QString& message);
    bool fieldMarked(FormField field) const;
    // The message shown under a refused field (hidden while the field is not marked).
    QLabel* fieldMessage(FormField field) const;
    void clearFieldMarks();
    // Shows the archive format the next run writes ("TAR", "ZIP"; empty for none).
    void setArchiveFormatShown(const QString& format);
    QString archiveFormatShown() const;
    // Shows what the collection options turn on ("MD5, SHA-256; 2 hash sets").
    void setCollectionOptionsShown(const QString& text);
    QString collectionOptionsShown() const;
    // Takes the last run's summary away (a Start that did not launch a run).
    void hideResultSummary();
    ColumnPair* columnPair() const { return columns_; }
    ScaledImage* logo() const { return logo_; }
    // Shows the result summary of the run that has ended.
    void showResultSummary();
    // Shows the window at its place and brings it above the other windows.
    void bringToFront();
    // Closes the window for good (the close button only reports an attempt).
    void closeForGood();

    ConsolePane* console() const { return console_; }
    ProgressPanel* progressPanel() const { return progress_; }
    ResultSummary* resultSummary() const { return summary_; }
    // The scrolling frame around the form, for small screens.
    QScrollArea* formArea() const { return formArea_; }
    QLabel* statusField() const { return status_; }
    // The button bound to an event (the six buttons of the form), or null.
    QPushButton* button(ShellEvent event) const;
    // The browse button beside a field (source folder, keyword file), or null.
    QPushButton* browseButton(FormField field) const;
    QLineEdit* field(FormField field) const;
    QCheckBox* checkBox(FormSwitch which) const;
    // The entries of the right-click menu, in order, and their captions.
    // Replaces the system's browse dialogs (for tests).
    void setBrowser(Browser browser) { browser_ = std::move(browser); }
    // Examiner, notes and the DFXML and bodyfile boxes.
    const RecordFields& recordFields() const { return recordFields_; }

  signals:
    // A button pressed, a menu entry chosen, or the close button (ShellEvent::CloseAttempt).
    void eventRaised(tavrin::gui::ShellEvent event);
    // The window no longer exists on screen.
    void windowClosed();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void build(const InitialFormValues& initial);
    QWidget* buildCaseSetupColumn(const InitialFormValues& initial);
    QWidget* buildCollectionModeColumn(const InitialFormValues& initial);
    QPushButton* makeButton(ShellEvent event, const QString& tooltip = {});
    QWidget* withBrowseButton(QLineEdit* field, BrowseKind kind, QPushButton*& button,
                              const QString& tooltip = {});
    void browseInto(QLineEdit* field, BrowseKind kind);
    // A drag over or a drop onto a path field; true when it was taken.
    bool takeDrop(QLineEdit* target, QEvent* event);
    void showMenu(const QPoint& globalPos);
    void routeMenusOfChildren();
    void growToContent();
    // Registers a widget that only the full form shows.
    QWidget* decoration(QWidget* widget);
    // The console's least size in characters (width) and lines (height) of its font.
    void setConsoleMinimum(QSize chars);
    // Notes what the full form asks of the window, to choose the density by the window's size.
    void measureFullForm();
    void fitFrameToScreen();

    PlatformKind kind_;
    BuiltinImageSet images_;
    ConsolePane* console_ = nullptr;
    QLabel* status_ = nullptr;
    // The form's elements.
    QLineEdit* caseId_ = nullptr;
    QLineEdit* sourceId_ = nullptr;
    QLineEdit* targetFolder_ = nullptr;
    QLineEdit* keywordFile_ = nullptr;
    QPushButton* targetFolderBrowse_ = nullptr;
    QPushButton* keywordFileBrowse_ = nullptr;
    QCheckBox* archiveEnabled_ = nullptr;
    QCheckBox* jsonEnabled_ = nullptr;
    QCheckBox* keywordFilteringEnabled_ = nullptr;
    std::map<ShellEvent, QPushButton*> buttons_;
    QScrollArea* formArea_ = nullptr;
    ScaledImage* logo_ = nullptr;
    ColumnPair* columns_ = nullptr;
    QLabel* archiveFormatShown_ = nullptr;
    QLabel* collectionOptionsShown_ = nullptr;
    QString collectionOptions_;   // the whole text the label shows
    QWidget* runSide_ = nullptr;  // beside the console: the progress or the summary
    ProgressPanel* progress_ = nullptr;
    ResultSummary* summary_ = nullptr;
    bool locked_ = false;
    FieldMarks marks_{this};
    RecordFields recordFields_;
    Browser browser_;
    bool closing_ = false;
    PointerDrag drag_;
    FormDensity density_;
    FullFormNeeds fullNeeds_;
};

}  // namespace tavrin::gui
