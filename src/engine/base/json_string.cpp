#include "engine/base/json_string.h"

#include <fmt/format.h>

#include "engine/base/unicode_text.h"

namespace tavrin {

namespace {

void appendUnitEscape(std::string& out, char32_t unit) {
    out += fmt::format("\\u{:04x}", static_cast<unsigned>(unit));
}

void appendEscapedCodePoint(std::string& out, char32_t cp) {
    switch (cp) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        case '\b':
            out += "\\b";
            return;
        case '\f':
            out += "\\f";
            return;
        default:
            break;
    }
    // DEL lies just above "~" and so is escaped, as are the control characters without a short
    // form.
    if (cp >= ' ' && cp <= '~') {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x10000) {
        appendUnitEscape(out, cp);
    } else {
        const char32_t offset = cp - 0x10000;
        appendUnitEscape(out, 0xD800 + (offset >> 10));
        appendUnitEscape(out, 0xDC00 + (offset & 0x3FF));
    }
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text, InvalidByteForm invalid) {
    out.push_back('"');
    for (std::size_t pos = 0; pos < text.size();) {
        const DecodedUnit unit = decodeUtf8At(text, pos);
        // Only invalid bytes are replaced; otherwise the value from decodeUtf8At is escaped as it
        // stands.
        const bool replace = unit.invalidByte && invalid == InvalidByteForm::Replacement;
        appendEscapedCodePoint(out, replace ? U'\uFFFD' : unit.value);
        pos += unit.length;
    }
    out.push_back('"');
}

}  // namespace tavrin
