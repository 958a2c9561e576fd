/*
 * Switches the registered widgets, fields and rows between the full and the compact form, doing
 * nothing when that density is already set.
 */
#include "gui/form_density.h"

#include "gui/form_elements.h"

namespace tavrin::gui {

void FormDensity::setCompact(bool compact) {
    if (compact == compact_) {
        return;
    }
    compact_ = compact;
    for (QWidget* widget : decorations_) {
        // A QPointer turns null when its object is deleted, so widgets that are gone are skipped.
        if (widget != nullptr) {
            widget->setVisible(!compact);
        }
    }
    for (QLineEdit* field : fields_) {
        if (field != nullptr) {
            setFieldWidth(field, compact ? kCompactFieldChars : kFieldChars);
        }
    }
    for (QBoxLayout* row : rows_) {
        if (row != nullptr) {
            row->setDirection(compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
        }
    }
}

}  // namespace tavrin::gui
