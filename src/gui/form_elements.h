#pragma once
// The main window's form elements as they are made: text fields, check boxes, images and empty
// lines at the shell's fonts and sizes, and the rows and columns that hold them.
#include <QBoxLayout>
#include <QCheckBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QString>
#include <string_view>

namespace tavrin::gui {

constexpr int kDefaultPointSize = 10;
constexpr int kLabelPointSize = 11;
constexpr int kFieldChars = 45;
constexpr int kCompactFieldChars = 32;

// The width of one character ("0") of the font.
int charWidth(const QFont& font);
// The picture of a built-in image's Base64 text.
QPixmap pixmapFrom(std::string_view base64);
// The widget alone in a row, in its middle.
QHBoxLayout* centred(QWidget* widget);
// A bare widget that holds the layout, without margins (so that the whole row can be hidden).
QWidget* holding(QLayout* layout);
// A column of `owner` without margins, aligned to the top.
QVBoxLayout* bareColumn(QWidget* owner);

// A text field named by its key, kFieldChars characters wide.
QLineEdit* makeField(const QString& key, const QString& text, const QString& tooltip = {});
// Makes a text field `chars` characters of its font wide.
void setFieldWidth(QLineEdit* field, int chars);
// A check box named by its key, at the label font, at least widthChars characters wide.
QCheckBox* makeCheckBox(const QString& key, const QString& text, bool checked, int widthChars,
                        const QString& tooltip);
QLabel* makeImage(std::string_view base64);
// A field's label at the label font, its tooltip the field's.
QLabel* makeLabel(const QString& text, const QString& tooltip);
// Adds a label and its field (or the row that holds it) to a column, the label close above.
void addLabelled(QBoxLayout* column, QLabel* label, QWidget* field);
// An empty line widthChars characters of `font` wide, one line high unless not lineHigh; it
// gives both up on a small screen.
QLabel* makeEmptyText(const QFont& font, int widthChars = 0, bool lineHigh = true);

// Where a file or folder chooser opens: the folder of the path the field holds when it exists,
// else the folder last chosen in this program, else the user's home.
QString browseStartFolder(const QString& fieldText = {});
// Notes the folder of a path just chosen, where the next chooser opens.
void rememberBrowsed(const QString& chosen);

}  // namespace tavrin::gui
