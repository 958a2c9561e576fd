#pragma once
// Named colour themes. Setting a theme changes the current theme; every window built afterwards
// applies it while it is built, windows already on screen keep theirs. Theme names are matched
// without regard to blanks and letter case: "Dark Grey 11", "Dark Grey 11 " and "DarkGrey11"
// all name DarkGrey11.
#include <QFont>
#include <QString>

class QWidget;

namespace tavrin::gui {

// The colours of one theme.
struct ThemeColours {
    QString background;  // window, labels, check boxes
    QString text;        // labels and check-box texts
    QString input;       // input fields and console pane
    QString inputText;   // their text
    QString scrollBar;   // scroll bars
    QString button;      // button face
    QString buttonText;  // button text
};

// The theme's canonical name ("DarkGrey11", "DarkBlack") for any spelling of it, or the name
// as given when no theme is known by it.
QString canonicalThemeName(const QString& name);

// The colours of a theme by any spelling of its name; DarkGrey11's for an unknown name.
ThemeColours themeColours(const QString& name);

void setCurrentTheme(const QString& name);
// The canonical name of the current theme (DarkGrey11 until another is set).
QString currentTheme();

// Gives a window being built the current theme's palette and style sheet, and draws the
// indicators of the check boxes and radio buttons it holds in the theme's colours. Call it once
// the window's widgets exist (calling it again is harmless).
void applyTheme(QWidget* window);

// The main window's look, the "DarkBlack" scheme: its style sheet, and the font of the form in
// a point size ("Helvetica", falling back to the system's sans-serif face).
QString darkBlackStyleSheet();
// A field a start check refused: a red frame around it.
QString markedFieldStyleSheet();
// The message of a refused field, shown under it.
QString fieldMessageStyleSheet();
QFont shellFont(int pointSize);

// The application-wide look the shell needs: tooltips after 400 ms on a pale yellow ground, and
// the main window's check boxes drawn as white boxes with a black tick on its black ground.
void installShellStyle();

}  // namespace tavrin::gui
