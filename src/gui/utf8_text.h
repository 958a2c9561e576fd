#pragma once
// The engine's text is UTF-8 in std::string; Qt's is QString. The two conversions the window's
// files use.
#include <QString>
#include <string>
#include <string_view>

namespace tavrin::gui {

inline std::string utf8(const QString& text) {
    return text.toStdString();
}

inline QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

}  // namespace tavrin::gui
