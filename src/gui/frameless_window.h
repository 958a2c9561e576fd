#pragma once
// The shared base of the program's dialogs and questions: a window drawn at 0.99 opacity that,
// without a title bar, is dragged by any point of its surface not taken by a control, and whose
// run ends with one event: a button's (done(code)) or the window closed by the window system
// (code 0, DialogEvent::Closed). Enter and Escape do what the window says (setKeys): each
// stands for one of its buttons; a window that says nothing ignores Escape.
#include <QDialog>
#include <QPoint>
#include <QString>
#include <functional>
#include <string_view>

#include "gui/pointer_drag.h"

class QHBoxLayout;
class QIcon;
class QLabel;
class QPixmap;

namespace tavrin::gui {

// The event that ended a dialog's run, as its result code.
enum DialogEvent : int {
    Closed = QDialog::Rejected,  // closed by the window system
    Apply = 1,
    Quit = 2,  // the red X, key "_quit_"
    Yes = 3,
    No = 4,
};

// Runs a built dialog and returns the code of the event that ended it. Tests pass their own,
// which shows the dialog, clicks its widgets and returns dialog.result().
using DialogExec = std::function<int(QDialog&)>;

struct WindowShape {
    bool titleBar = false;   // the system's title bar and frame
    bool modal = true;       // holds input to the other windows of the program
    bool resizable = true;   // the user may resize it
    bool keepOnTop = false;  // kept above other windows
};

class FramelessWindow : public QDialog {
    Q_OBJECT
  public:
    FramelessWindow(const QString& title, const WindowShape& shape, QWidget* parent = nullptr);

    const WindowShape& shape() const { return shape_; }

    // What Enter (Return) and Escape do: each as a click of one of the window's buttons.
    void setKeys(std::function<void()> onEnter, std::function<void()> onEscape) {
        onEnter_ = std::move(onEnter);
        onEscape_ = std::move(onEscape);
    }

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Called once the layout is complete: fixes the size of a window that is not resizable.
    void finishLayout();

  private:
    WindowShape shape_;
    PointerDrag drag_;
    std::function<void()> onEnter_;
    std::function<void()> onEscape_;
};

// Runs the dialog: through `exec` when given; otherwise modally for a modal dialog, or shown
// beside the other windows (which stay clickable) while the caller waits for its end.
int runDialog(QDialog& dialog, const DialogExec& exec);

// The image decoded from its Base64 text in memory; a null pixmap when it cannot be decoded.
QPixmap pixmapFromBase64(std::string_view base64);
QIcon iconFromBase64(std::string_view base64);

// Parts the two option dialogs share.
// The row holding, at its right edge, the close button: the red X image without text on a
// "#282923" face, key "_quit_", tooltip "Closes window"; a click ends the run with Quit.
QHBoxLayout* closeButtonRow(QDialog* dialog, std::string_view redX);
// A dialog's banner image.
QLabel* bannerLabel(std::string_view base64);
// An empty text line.
QLabel* emptyTextRow(QWidget* parent);

}  // namespace tavrin::gui
