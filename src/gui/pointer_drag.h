#pragma once
// Moving a window with the pointer from a press on its own surface, for the main window and the
// frameless dialogs: the press marks where the pointer holds the window, each move with the left
// button held puts the window there.
#include <QMouseEvent>
#include <QPoint>
#include <QWidget>

namespace tavrin::gui {

class PointerDrag {
  public:
    void start(const QWidget& window, const QMouseEvent& event) {
        dragging_ = true;
        offset_ = event.globalPosition().toPoint() - window.frameGeometry().topLeft();
    }
    // Moves the window with the pointer; true when a drag is going on.
    bool follow(QWidget& window, const QMouseEvent& event) const {
        if (!dragging_ || !(event.buttons() & Qt::LeftButton)) {
            return false;
        }
        window.move(event.globalPosition().toPoint() - offset_);
        return true;
    }
    // Ends the drag; true when one was going on.
    bool stop() {
        const bool was = dragging_;
        dragging_ = false;
        return was;
    }

  private:
    bool dragging_ = false;
    QPoint offset_;
};

}  // namespace tavrin::gui
