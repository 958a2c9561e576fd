/*
 * Decodes, checks, measures and lower-cases UTF-8 that may contain invalid bytes. Validation,
 * counting and lower-casing step through the text by the length decodeUtf8At returns, which is at
 * least 1, so their loops always advance. Printability and lower-casing rest on binary searches in
 * the Unicode tables, which must therefore stay sorted.
 */
#include "engine/base/unicode_text.h"

#include <algorithm>

#include "engine/base/unicode_tables.h"

namespace tavrin {

namespace {

// A length of 1 makes the caller resume at the very next byte, so a broken sequence costs no valid
// text after it.
DecodedUnit invalid(unsigned char byte) {
    return {kInvalidByteBase + byte, true, 1};
}

bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

}  // namespace

DecodedUnit decodeUtf8At(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
        return {lead, false, 1};
    }
    std::size_t length;
    char32_t cp;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        // The minimum is the smallest code point that needs this length. It exposes overlong
        // forms: C0 AF would decode to 0x2F, below 0x80, and is rejected.
        length = 2, cp = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, minimum = 0x10000;
    } else {
        // A continuation byte without a lead, or a byte from 0xF8 up, cannot start a sequence.
        return invalid(lead);
    }
    // The sequence is cut off by the end of the text; checking here keeps the loop below within
    // bounds.
    if (pos + length > text.size()) {
        return invalid(lead);
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[pos + i]);
        if (!isContinuation(c)) {
            return invalid(lead);
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (c & 0x3F);
    }
    // Besides overlong forms, this refuses surrogates and values beyond the Unicode range.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return invalid(lead);
    }
    return {cp, false, length};
}

// Expects a real code point. An invalid byte's unit value would come out as three bytes here, so
// such bytes must be copied from the source text instead.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool isPlainAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isValidUtf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const DecodedUnit unit = decodeUtf8At(text, pos);
        if (unit.invalidByte) {
            return false;
        }
        pos += unit.length;
    }
    return true;
}

std::size_t codePointCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) {
        pos += decodeUtf8At(text, pos).length;
    }
    return count;
}

bool isPrintable(char32_t cp) {
    using unicode::kNotPrintable;
    const auto* end = kNotPrintable + unicode::kNotPrintableCount;
    // Finds the first range starting after cp; the one before it is then the only range that can
    // contain cp. No range before it means cp is printable.
    const auto* it = std::upper_bound(kNotPrintable, end, cp,
                                      [](char32_t v, const auto& r) { return v < r.first; });
    return it == kNotPrintable || cp > (it - 1)->last;
}

std::string toLowerUtf8(std::string_view text) {
    using unicode::kLower;
    std::string out;
    out.reserve(text.size());
    const auto* end = kLower + unicode::kLowerCount;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c < 0x80) {  // the common case: plain ASCII
            out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
            ++pos;
            continue;
        }
        const DecodedUnit unit = decodeUtf8At(text, pos);
        // An invalid byte skips the search and is copied raw below.
        const auto* it =
            unit.invalidByte
                ? end
                : std::lower_bound(kLower, end, unit.value,
                                   [](const auto& m, char32_t v) { return m.from < v; });
        if (it != end && it->from == unit.value) {
            // One code point may map to several, so the result can be longer than the input.
            for (std::uint8_t i = 0; i < it->length; ++i) {
                appendUtf8(out, it->to[i]);
            }
        } else {
            out.append(text.substr(pos, unit.length));
        }
        pos += unit.length;
    }
    return out;
}

bool isWhiteSpace(char32_t cp) {
    switch (cp) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x1C:
        case 0x1D:
        case 0x1E:
        case 0x1F:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

}  // namespace tavrin
