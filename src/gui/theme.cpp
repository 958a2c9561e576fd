// The two colour themes of the program and the current-theme switch.
#include "gui/theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QProxyStyle>
#include <QRadioButton>
#include <QStyleOption>
#include <QToolTip>
#include <QWidget>
#include <algorithm>

namespace tavrin::gui {
namespace {

// Reduces a name to the form used for comparing: "Dark Grey 11 " and "DARKGREY11" both give
// "darkgrey11". Tabs and other white space go as well.
QString themeKey(const QString& name) {
    QString key;
    for (const QChar c : name) {
        if (!c.isSpace()) {
            key += c.toLower();
        }
    }
    return key;
}

// The values are positional, in the order of ThemeColours: background, text, input, input text,
// scroll bar, button, button text. Moving a field in the struct silently recolours both themes.
const ThemeColours kDarkGrey11{"#1c1e23", "#cccdcf", "#313641", "#cccdcf",
                               "#313641", "#313641", "#f5f5f6"};
const ThemeColours kDarkBlack{"#000000", "#FFFFFF", "#4D4D4D", "#FFFFFF",
                              "#707070", "#FFFFFF", "#000000"};

// One value for the whole process, without a lock, so it must be set and read on the same thread.
QString gCurrentTheme = QStringLiteral("DarkGrey11");

// The places %1 to %7 follow the order of the arg call below, which is the field order of
// ThemeColours. %5, the scroll-bar colour, also serves for borders and disabled button text. The
// amber of the focus rules is written out, so it is the same in both themes.
QString styleSheetFor(const ThemeColours& c) {
    return QStringLiteral(
               "QDialog, QMainWindow { background-color: %1; color: %2; }"
               "QLabel, QCheckBox, QRadioButton { background: transparent; color: %2; }"
               "QLineEdit, QTextEdit, QPlainTextEdit {"
               " background-color: %3; color: %4; border: 1px solid %5; }"
               "QPushButton, QToolButton {"
               " background-color: %6; color: %7; border: 1px solid %5; padding: 2px 8px; }"
               "QPushButton:disabled { color: %5; }"
               "QScrollBar { background: %1; border: 1px solid %5; }"
               "QScrollBar::handle { background: %5; }"
               // The element that has the keyboard focus shows it, as in the main window.
               "QPushButton:focus, QToolButton:focus { border: 2px solid #FFB000; }"
               "QCheckBox:focus, QRadioButton:focus { border: 1px solid #FFB000; }")
        .arg(c.background, c.text, c.input, c.inputText, c.scrollBar, c.button, c.buttonText);
}

// The same colours as the style sheet, in palette form, because IndicatorStyle reads its colours
// from the option's palette and not from style rules. AlternateBase equals Base, so alternating
// rows show no stripes.
QPalette paletteFor(const ThemeColours& c) {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(c.background));
    palette.setColor(QPalette::WindowText, QColor(c.text));
    palette.setColor(QPalette::Base, QColor(c.input));
    palette.setColor(QPalette::AlternateBase, QColor(c.input));
    palette.setColor(QPalette::Text, QColor(c.inputText));
    palette.setColor(QPalette::Button, QColor(c.button));
    palette.setColor(QPalette::ButtonText, QColor(c.buttonText));
    palette.setColor(QPalette::PlaceholderText, QColor(c.scrollBar));
    return palette;
}

void useToolTipColours() {
    // Tooltips are drawn on a pale yellow ground in every window.
    QPalette tips = QToolTip::palette();
    tips.setColor(QPalette::ToolTipBase, QColor("#ffffe0"));
    tips.setColor(QPalette::ToolTipText, QColor("#000000"));
    // The window pair repeats the tooltip pair, so a tip drawn from either pair comes out black on
    // pale yellow.
    tips.setColor(QPalette::Window, QColor("#ffffe0"));
    tips.setColor(QPalette::WindowText, QColor("#000000"));
    QToolTip::setPalette(tips);
}

// Draws check-box and radio-button indicators in the widget's own colours: the input-field
// colour inside, a text-coloured edge and mark. The platform style draws them from colours
// derived for light themes, which all but vanish on a dark background.
class IndicatorStyle : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        QColor edge = option->palette.color(QPalette::WindowText);
        QColor mark = option->palette.color(QPalette::Text);
        // An alpha of 110 out of 255 leaves edge and mark about 43 per cent opaque on a disabled
        // control; the ground inside stays solid.
        if (!(option->state & State_Enabled)) {
            edge.setAlpha(110);
            mark.setAlpha(110);
        }
        // A one-pixel pen is centred on the outline, so the box is a pixel smaller than the
        // rectangle and starts half a pixel in. In a 14 by 14 rectangle the side is 13 and the
        // outline runs from 0.5 to 13.5, which fills whole pixels and stays sharp under
        // antialiasing. The smaller dimension is used to keep the mark square.
        const qreal side = std::min(option->rect.width(), option->rect.height()) - 1;
        const QRectF box(option->rect.x() + 0.5, option->rect.y() + 0.5, side, side);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(edge, 1));
        painter->setBrush(option->palette.color(QPalette::Base));
        const bool on = option->state & State_On;
        if (element == PE_IndicatorCheckBox) {
            painter->drawRect(box);
            if (on) {
                QPainterPath tick;
                // The points are fractions of the side, with y growing downwards: for a side of 13
                // the tick runs from (2.86, 6.76) down to (5.46, 9.36) and up to (10.14, 3.64).
                tick.moveTo(box.left() + side * 0.22, box.top() + side * 0.52);
                tick.lineTo(box.left() + side * 0.42, box.top() + side * 0.72);
                tick.lineTo(box.left() + side * 0.78, box.top() + side * 0.28);
                painter->setPen(QPen(mark, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                // drawPath also fills the path with the current brush, so the brush is cleared to
                // leave just the two strokes.
                painter->setBrush(Qt::NoBrush);
                painter->drawPath(tick);
            }
        } else {
            painter->drawEllipse(box);
            if (on) {
                painter->setPen(Qt::NoPen);
                painter->setBrush(mark);
                // Taking 28 per cent off each edge leaves a dot 44 per cent as wide as the circle:
                // 5.72 for a side of 13.
                const qreal inset = side * 0.28;
                painter->drawEllipse(box.adjusted(inset, inset, -inset, -inset));
            }
        }
        painter->restore();
    }
};

// One style object serves all indicators, since QWidget::setStyle takes no ownership; the
// application as parent deletes it. The first call reads the application's style, so a
// QApplication must exist by then.
QStyle* indicatorStyle() {
    static QStyle* style = [] {
        // The base style is given by name, so the proxy gets an instance of its own. A QProxyStyle
        // takes ownership of a style object passed to it, which must not happen to the one the
        // application is using.
        auto* made = new IndicatorStyle(QApplication::style()->name());
        made->setParent(qApp);
        return made;
    }();
    return style;
}

// Tooltips wake after 400 ms; the rest is the platform's own style.
class ShellStyle : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_ToolTip_WakeUpDelay) {
            return 400;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    // On the main window's black the check boxes show as white boxes with a black tick.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        // The null test must come before widget->window(). The white boxes depend on the top-level
        // window's object name: if it is no longer "MainWindow", its check boxes fall back to the
        // base style's drawing.
        if (element != PE_IndicatorCheckBox || widget == nullptr ||
            widget->window()->objectName() != QStringLiteral("MainWindow")) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Width and height are each reduced by one pixel, so this box fills its rectangle even
        // when that is not square, unlike the one in IndicatorStyle.
        const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        painter->setPen(QPen(QColor(0x70, 0x70, 0x70), 1));
        painter->setBrush(QColor(0xFF, 0xFF, 0xFF));
        painter->drawRect(box);
        if (option->state & State_On) {
            painter->setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            const qreal w = box.width();
            const qreal h = box.height();
            const QPointF tick[] = {box.topLeft() + QPointF(w * 0.22, h * 0.52),
                                    box.topLeft() + QPointF(w * 0.42, h * 0.74),
                                    box.topLeft() + QPointF(w * 0.78, h * 0.28)};
            // drawPolyline does not fill, so the white brush can stay set.
            painter->drawPolyline(tick, 3);
        }
        painter->restore();
    }
};

}  // namespace

// A further theme needs its lower-case, blank-free key here, to match what themeKey returns, and a
// branch in themeColours, which otherwise gives it the grey colours.
QString canonicalThemeName(const QString& name) {
    const QString key = themeKey(name);
    if (key == QLatin1String("darkgrey11")) {
        return QStringLiteral("DarkGrey11");
    }
    if (key == QLatin1String("darkblack")) {
        return QStringLiteral("DarkBlack");
    }
    return name;
}

ThemeColours themeColours(const QString& name) {
    return canonicalThemeName(name) == QLatin1String("DarkBlack") ? kDarkBlack : kDarkGrey11;
}

void setCurrentTheme(const QString& name) {
    // An unknown name is stored as given: after "Blue", currentTheme returns "Blue" while
    // applyTheme paints with DarkGrey11's colours.
    gCurrentTheme = canonicalThemeName(name);
}

QString currentTheme() {
    return gCurrentTheme;
}

void applyTheme(QWidget* window) {
    if (window == nullptr) {
        return;
    }
    const ThemeColours colours = themeColours(gCurrentTheme);
    useToolTipColours();
    // The style sheet paints the ground of dialogs and main windows only; filling from the palette
    // covers a window of another widget class.
    window->setAutoFillBackground(true);
    window->setPalette(paletteFor(colours));
    window->setStyleSheet(styleSheetFor(colours));
    // A style set on a widget is not passed on to its children, so each indicator gets it
    // directly. The search goes through all levels but finds only the widgets that exist now.
    for (QWidget* indicator : window->findChildren<QCheckBox*>()) {
        indicator->setStyle(indicatorStyle());
    }
    for (QWidget* indicator : window->findChildren<QRadioButton*>()) {
        indicator->setStyle(indicatorStyle());
    }
}

// The colours are written out and do not follow the current theme; several repeat kDarkBlack, so a
// change there has to be made here too. The QWidget rule reaches every widget under the sheet,
// tooltips included, which is why QToolTip gets its own colours back. An input field's border
// equals its ground and becomes visible only with the focus colour.
QString darkBlackStyleSheet() {
    return QStringLiteral(
        "QWidget { background-color: #000000; color: #FFFFFF; }"
        "QLabel, QCheckBox { background-color: #000000; color: #FFFFFF; }"
        "QLineEdit, QPlainTextEdit { background-color: #4D4D4D; color: #FFFFFF;"
        " border: 1px solid #4D4D4D; selection-background-color: #FFFFFF;"
        " selection-color: #000000; }"
        "QPushButton { color: #000000; background-color: #FFFFFF; border: 1px solid #FFFFFF;"
        " padding: 2px 6px; }"
        "QPushButton:disabled { color: #707070; }"
        "QLineEdit:disabled { color: #A0A0A0; }"
        "QCheckBox:disabled { color: #A0A0A0; }"
        "QProgressBar { background-color: #4D4D4D; color: #FFFFFF; border: 1px solid #707070;"
        " text-align: center; }"
        "QProgressBar::chunk { background-color: #3D8B3D; }"
        "QPushButton:pressed { background-color: #C8C8C8; }"
        "QScrollBar { background-color: #707070; }"
        "QScrollBar::handle { background-color: #A0A0A0; }"
        "QToolTip { background-color: #ffffe0; color: #000000; border: 1px solid #000000; }"
        // The element that has the keyboard focus shows it with an amber ring.
        "QPushButton:focus { border: 2px solid #FFB000; }"
        "QLineEdit:focus, QPlainTextEdit:focus { border: 1px solid #FFB000; }"
        "QCheckBox:focus { border: 1px solid #FFB000; }");
}

QString fieldMessageStyleSheet() {
    return QStringLiteral("QLabel { color: #FF6060; }");
}

// Set on the field itself, this sheet wins over one inherited from the window, so the red frame
// stays even while the field has the focus.
QString markedFieldStyleSheet() {
    return QStringLiteral("QLineEdit { border: 2px solid #FF4040; }");
}

void installShellStyle() {
    // The test keeps a repeated call from replacing the style with a second copy.
    // QApplication::setStyle takes ownership of the new object, and Fusion is the base on every
    // platform.
    if (dynamic_cast<ShellStyle*>(QApplication::style()) == nullptr) {
        QApplication::setStyle(new ShellStyle(QStringLiteral("Fusion")));
    }
    useToolTipColours();
}

QFont shellFont(int pointSize) {
    QFont font(QStringLiteral("Helvetica"), pointSize);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

}  // namespace tavrin::gui
