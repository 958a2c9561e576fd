#include "engine/base/markup_text.h"

#include <fmt/format.h>

#include "engine/base/unicode_text.h"

namespace tavrin {

namespace {

// Characters XML 1.0 does not allow, and the C1 controls a reader would act on.
bool isUnwritable(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xFFFE || cp == 0xFFFF;
}

}  // namespace

void appendMarkupEscaped(std::string& out, std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[pos]);
        switch (byte) {
            case '&':
                out += "&amp;";
                ++pos;
                continue;
            case '<':
                out += "&lt;";
                ++pos;
                continue;
            case '>':
                out += "&gt;";
                ++pos;
                continue;
            case '"':
                out += "&quot;";
                ++pos;
                continue;
            case '\'':
                out += "&#39;";
                ++pos;
                continue;
            case '\t':
            case '\n':
            case '\r':
                out += fmt::format("&#{};", byte);
                ++pos;
                continue;
            default:
                break;
        }
        const DecodedUnit unit = decodeUtf8At(text, pos);
        if (unit.invalidByte || isUnwritable(unit.value)) {
            for (std::size_t i = 0; i < unit.length; ++i) {
                out += fmt::format("\\x{:02X}", static_cast<unsigned char>(text[pos + i]));
            }
        } else {
            out.append(text.substr(pos, unit.length));
        }
        pos += unit.length;
    }
}

std::string markupEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendMarkupEscaped(out, text);
    return out;
}

}  // namespace tavrin
