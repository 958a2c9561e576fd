#pragma once
// The main window "Kelmorra | Tavrin": the case form, the collection switches, the buttons, the
// status field "-STATUS-" and the console pane "-OUTPUT-". Every element carries its key as its
// object name. Presses of the buttons, entries of the right-click menu and attempts to close
// the window are reported as events named by their text; the window itself acts on none of them.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <functional>

#include "engine/base/platform_kind.h"
#include "engine/run/collection_run.h"
#include "engine/settings/settings_store.h"
#include "gui/builtin_images.h"

namespace tavrin::gui {

class ConsolePane;

// Event names that are not a button's text.
inline const QString kCloseAttemptEvent = QStringLiteral("-WINDOW CLOSE ATTEMPTED-");
inline const QString kWindowClosedEvent = QStringLiteral("-WINDOW CLOSED-");
inline const QString kEndEvent = QStringLiteral("-END KEY-");

// The five values the form starts with, from the settings.
struct InitialFormValues {
    QString caseID;
    QString keywordFileInput;
    bool archiveEnabled = true;
    bool jsonEnabled = false;
    bool keywordFilteringEnabled = false;

    static InitialFormValues from(const SettingsStore& settings);
};

enum class BrowseKind { Folder, TextFile };

class MainWindow : public QWidget {
    Q_OBJECT
  public:
    // Shows a browse dialog and gives the chosen path ("/" separators), or empty when cancelled.
    using Browser = std::function<QString(BrowseKind)>;

    MainWindow(PlatformKind kind, const BuiltinImageSet& images, const InitialFormValues& initial,
               QWidget* parent = nullptr);

    // The values delivered with every event.
    FormValues values() const;

    void setStatus(const QString& text);
    void setStartEnabled(bool enabled);
    // Shows the window at its place and brings it above the other windows.
    void bringToFront();
    // Closes the window for good (the close button only reports an attempt).
    void closeForGood();

    ConsolePane* console() const { return console_; }
    QLabel* statusField() const { return status_; }
    QPushButton* button(const QString& text) const;
    QLineEdit* field(const QString& key) const;
    QCheckBox* checkBox(const QString& key) const;
    // The entries of the right-click menu, in order.
    static QStringList menuEntries();
    // Replaces the system's browse dialogs (for tests).
    void setBrowser(Browser browser) { browser_ = std::move(browser); }

  signals:
    // A button's text, a menu entry's text, or kCloseAttemptEvent.
    void eventRaised(const QString& event);
    // The window no longer exists on screen.
    void windowClosed();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void build(const InitialFormValues& initial);
    QWidget* buildCaseSetupColumn(const InitialFormValues& initial);
    QWidget* buildCollectionModeColumn(const InitialFormValues& initial);
    QPushButton* makeButton(const QString& text, const QString& tooltip = {});
    QLineEdit* makeField(const QString& key, const QString& text, const QString& tooltip = {});
    QCheckBox* makeCheckBox(const QString& key, const QString& text, bool checked, int widthChars,
                            const QString& tooltip);
    QLabel* makeImage(std::string_view base64);
    QLabel* makeEmptyText(int widthChars = 0);
    QWidget* withBrowseButton(QLineEdit* field, BrowseKind kind, const QString& tooltip = {});
    void browseInto(QLineEdit* field, BrowseKind kind);
    void showMenu(const QPoint& globalPos);
    void routeMenusOfChildren();
    int charWidth(const QFont& font) const;

    PlatformKind kind_;
    BuiltinImageSet images_;
    ConsolePane* console_ = nullptr;
    QLabel* status_ = nullptr;
    Browser browser_;
    bool closing_ = false;
    bool dragging_ = false;
    QPoint dragOffset_;
};

// The stylesheet of the "DarkBlack" colour scheme.
QString darkBlackStyleSheet();

// The application-wide look the shell needs: tooltips after 400 ms on a pale yellow ground.
void installShellStyle();

}  // namespace tavrin::gui
