#pragma once
// Pieces that let the main window's form fit the screen it is on: an image that gives up some
// of its height when the window is short, and the pair of form columns, side by side where
// both fit and one under the other where they do not.
#include <QPixmap>
#include <QWidget>

class QGridLayout;

namespace tavrin::gui {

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
