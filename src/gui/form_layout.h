#pragma once
// Pieces that let the main window's form fit the screen it is on: the scrolling form area, the
// status field and empty text lines that give way on a small screen, an image that gives up some
// of its height when the window is short, and the pair of form columns, side by side where
// both fit and one under the other where they do not.
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QWidget>

class QGridLayout;

namespace tavrin::gui {

// The form scrolls inside the window on a screen smaller than it; where there is room it asks
// for its whole size, so the window shows it as drawn, without scroll bars.
class FormArea : public QScrollArea {
  public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override {
        if (widget() == nullptr) {
            return QScrollArea::sizeHint();
        }
        const int frame = 2 * frameWidth();
        return widget()->sizeHint() + QSize(frame, frame);
    }
    QSize minimumSizeHint() const override { return {120, 80}; }
};

// The status field asks for its 120 characters and gives way on a narrow screen.
class StatusField : public QLabel {
  public:
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(QLatin1Char('0')) * 120,
                QLabel::sizeHint().height()};
    }
};

// An empty text line: it asks for its width in characters and one line, and gives both up on a
// small screen.
class EmptyText : public QLabel {
  public:
    EmptyText(int width, bool lineHigh) : width_(width), lineHigh_(lineHigh) {}
    QSize sizeHint() const override {
        return {width_, lineHigh_ ? QLabel::sizeHint().height() : 0};
    }
    QSize minimumSizeHint() const override { return {0, 0}; }

  private:
    int width_;
    bool lineHigh_;
};

// Shows a picture at its own size where there is room and scales it down, keeping its
// proportions, to no less than minScale of it where there is not.
class ScaledImage : public QWidget {
  public:
    ScaledImage(const QPixmap& pixmap, double minScale, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    const QPixmap& pixmap() const { return pixmap_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPixmap pixmap_;
    double minScale_;
};

// Two columns, aligned to the top: side by side, with a leading space that gives way first,
// while the width holds both; otherwise the second under the first.
class ColumnPair : public QWidget {
  public:
    ColumnPair(QWidget* first, QWidget* second, int leadingSpace, QWidget* parent = nullptr);

    // The narrowest width that still holds both side by side.
    int sideBySideWidth() const;
    // The least height of the pair side by side or one under the other.
    int heightFor(bool sideBySide) const;
    // Arranges the columns for the width they are given.
    void arrangeFor(int width);
    bool sideBySide() const { return sideBySide_; }

  private:
    void place(bool sideBySide);

    QWidget* first_;
    QWidget* second_;
    int leadingSpace_;
    QGridLayout* grid_;
    bool sideBySide_ = true;
};

}  // namespace tavrin::gui
