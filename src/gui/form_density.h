#pragma once
// The main window's form in two densities. Full: the logo, the banners and the spacing lines,
// text fields of their whole width, the collection types' title beside them. Compact, for a
// screen too short for the full form (a laptop at a scale factor of 1.5): what only decorates
// goes, the fields narrow and the types' title moves above them, so the form and the buttons
// still show whole. The window chooses from its own size against what the full form was
// measured to need, never from the form's current size, so the choice cannot swing back and
// forth as the form changes under it.
#include <QBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QSize>
#include <vector>

namespace tavrin::gui {

// What the full form asks of the window, measured once while the form is full.
struct FullFormNeeds {
    int sideBySideWidth = 0;   // the form's width that holds its two columns side by side
    int sideBySideHeight = 0;  // the window's height that shows the form so, with the rest
    int stackedHeight = 0;     // and with one column under the other
    int formMargins = 0;       // the window's width less the form's

    bool fitIn(QSize window) const {
        const bool sideBySide = window.width() - formMargins >= sideBySideWidth;
        return window.height() >= (sideBySide ? sideBySideHeight : stackedHeight);
    }
};

class FormDensity {
  public:
    // Widgets shown only in the full form.
    void hideWhenCompact(QWidget* widget) { decorations_.emplace_back(widget); }
    // Fields of fullChars in the full form and compactChars in the compact one.
    void narrowWhenCompact(QLineEdit* field) { fields_.emplace_back(field); }
    // A row in the full form, a column in the compact one.
    void stackWhenCompact(QBoxLayout* layout) { rows_.emplace_back(layout); }

    void setCompact(bool compact);
    bool compact() const { return compact_; }

  private:
    std::vector<QPointer<QWidget>> decorations_;
    std::vector<QPointer<QLineEdit>> fields_;
    std::vector<QPointer<QBoxLayout>> rows_;
    bool compact_ = false;
};

}  // namespace tavrin::gui
