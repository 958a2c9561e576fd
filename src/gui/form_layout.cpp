/*
 * Scales an image down to the room it has and arranges two form columns beside or under each
 * other. Both report their needs through size hints and minimum sizes, which the layouts around
 * them read. ColumnPair changes its arrangement only when arrangeFor is called with a width.
 */
#include "gui/form_layout.h"

#include <QGridLayout>
#include <QPainter>
#include <algorithm>

namespace tavrin::gui {

ScaledImage::ScaledImage(const QPixmap& pixmap, double minScale, QWidget* parent)
    : QWidget(parent), pixmap_(pixmap), minScale_(minScale) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QSize ScaledImage::sizeHint() const {
    return pixmap_.isNull() ? QSize(0, 0) : pixmap_.deviceIndependentSize().toSize();
}

QSize ScaledImage::minimumSizeHint() const {
    const QSize full = sizeHint();
    return {int(full.width() * minScale_), int(full.height() * minScale_)};
}

void ScaledImage::paintEvent(QPaintEvent*) {
    if (pixmap_.isNull()) {
        return;
    }
    // Bounding by the picture's own size keeps it from being enlarged. A 400 x 100 picture in a
    // 300 x 100 widget is drawn at 300 x 75, 12 pixels from the top.
    const QSize shown = sizeHint().scaled(size().boundedTo(sizeHint()), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2),
                       shown);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target, pixmap_);
}

ColumnPair::ColumnPair(QWidget* first, QWidget* second, int leadingSpace, QWidget* parent)
    : QWidget(parent),
      first_(first),
      second_(second),
      leadingSpace_(leadingSpace),
      grid_(new QGridLayout(this)) {
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(6);
    grid_->setVerticalSpacing(6);
    // Called directly, because arrangeFor would skip an arrangement that sideBySide_ already
    // names.
    place(true);
}

// Minimum widths of 300 and 280 with three gaps of 6 give 598. The leading space is left out, so
// it never forces the columns apart into a stack.
int ColumnPair::sideBySideWidth() const {
    return first_->minimumSizeHint().width() + second_->minimumSizeHint().width() +
           grid_->horizontalSpacing() * 3;
}

int ColumnPair::heightFor(bool sideBySide) const {
    const int first = first_->minimumSizeHint().height();
    const int second = second_->minimumSizeHint().height();
    return sideBySide ? std::max(first, second) : first + second + grid_->verticalSpacing();
}

void ColumnPair::arrangeFor(int width) {
    const bool fits = width >= sideBySideWidth();
    // The grid is rebuilt only when the arrangement changes, not at every new width.
    if (fits != sideBySide_) {
        place(fits);
    }
}

void ColumnPair::place(bool sideBySide) {
    sideBySide_ = sideBySide;
    while (grid_->count() > 0) {
        // This deletes the layout item only; the column widgets stay children of the pair and are
        // added again below.
        delete grid_->takeAt(0);
    }
    // Stretches and minimum widths outlive the removed items, so they are reset by hand.
    for (int c = 0; c < grid_->columnCount(); ++c) {
        grid_->setColumnStretch(c, 0);
        grid_->setColumnMinimumWidth(c, 0);
    }
    // Stretches on both sides centre the pair; the leading space before the first column is
    // kept while there is room and given up before anything else.
    auto* lead = new QSpacerItem(sideBySide ? leadingSpace_ : 0, 0, QSizePolicy::Preferred,
                                 QSizePolicy::Minimum);
    if (sideBySide) {
        grid_->setColumnStretch(0, 1);
        grid_->addItem(lead, 0, 1);
        grid_->addWidget(first_, 0, 2, Qt::AlignTop);
        grid_->addWidget(second_, 0, 3, Qt::AlignTop);
        grid_->setColumnStretch(4, 1);
    } else {
        // The spacer was never given to the grid, so it has to be deleted here.
        delete lead;
        grid_->setColumnStretch(0, 1);
        grid_->addWidget(first_, 0, 2, Qt::AlignTop | Qt::AlignHCenter);
        grid_->addWidget(second_, 1, 2, Qt::AlignTop | Qt::AlignHCenter);
        grid_->setColumnStretch(4, 1);
    }
    grid_->invalidate();
    // Tells the parent layout that the size hints have changed.
    updateGeometry();
}

}  // namespace tavrin::gui
