/*
 * Escapes text for HTML or XML and turns the escapes back into characters. Escaping handles the
 * markup characters and the three permitted blanks byte by byte, and decodes everything else as
 * UTF-8 to decide whether it can be written. Unescaping knows exactly the entities that escaping
 * produces, so a change to one side needs the same change to the other.
 */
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
        // Comparing single bytes is enough for these characters: they are ASCII, and no byte of a
        // multi-byte UTF-8 sequence has such a value.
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
                // The number is decimal, so a tab becomes "&#9;", the form markupUnescaped looks
                // for.
                out += fmt::format("&#{};", byte);
                ++pos;
                continue;
            default:
                break;
        }
        const DecodedUnit unit = decodeUtf8At(text, pos);
        // A character that may not be written is shown byte by byte: U+0085 becomes "\xC2\x85". A
        // backslash in the text is not escaped, so a literal "\x41" looks just like such output
        // and the step cannot be undone.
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

// One pass from left to right, never rereading its own output: "&amp;lt;" gives "&lt;" and not
// "<".
std::string markupUnescaped(std::string_view markup) {
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&amp;", '&'},  {"&lt;", '<'},  {"&gt;", '>'},   {"&quot;", '"'},
        {"&#39;", '\''}, {"&#9;", '\t'}, {"&#10;", '\n'}, {"&#13;", '\r'}};
    std::string out;
    out.reserve(markup.size());
    for (std::size_t pos = 0; pos < markup.size();) {
        bool replaced = false;
        if (markup[pos] == '&') {
            for (const auto& [entity, character] : kEntities) {
                if (markup.substr(pos, entity.size()) == entity) {
                    out += character;
                    pos += entity.size();
                    replaced = true;
                    break;
                }
            }
        }
        // An "&" that begins no known entity is copied like any other character.
        if (!replaced) {
            out += markup[pos++];
        }
    }
    return out;
}

}  // namespace tavrin
