/*
 * Converts text between UTF-16 and UTF-8 in both directions without ever failing. One direction
 * joins surrogate pairs into code points and writes them as bytes; the other decodes and checks
 * each byte sequence, then splits large code points into pairs again. A lone surrogate passes
 * through both as three bytes, so a name holding one survives the round trip. Bytes that form no
 * accepted sequence become U+FFFD, and that step cannot be undone.
 */
#include "engine/platform/wide_text.h"

namespace tavrin::platform {

namespace {

// Picks the shortest form for the value and writes six bits in each following byte: U+20AC becomes
// E2 82 AC. Values above U+10FFFF are not checked for; UTF-16 input cannot produce them.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool isHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

bool isLowSurrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

}  // namespace

std::string utf8FromUtf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The
            // extra step of i passes over the low half.
            appendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else {
            appendUtf8(out, c);  // a lone surrogate keeps its own three-byte form
        }
    }
    return out;
}

std::u16string utf16FromUtf8(std::string_view text) {
    std::u16string out;
    // Enough for any input, as no sequence gives more UTF-16 units than it has bytes.
    out.reserve(text.size());
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = byteAt(i);
        // Length 0 marks a byte that cannot start a sequence: a continuation byte, C0 or C1
        // (always overlong), or anything above F4.
        std::size_t length = lead < 0x80                           ? 1
                             : (lead >> 5) == 0x6 && lead >= 0xC2  ? 2
                             : (lead >> 4) == 0xE                  ? 3
                             : (lead >> 3) == 0x1E && lead <= 0xF4 ? 4
                                                                   : 0;
        char32_t c = length == 1   ? lead
                     : length == 2 ? lead & 0x1F
                     : length == 3 ? lead & 0x0F
                                   : lead & 0x07;
        // The length is checked against the end of the text before any following byte is read.
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const unsigned char b = byteAt(i + k);
            valid = (b & 0xC0) == 0x80;
            c = (c << 6) | (b & 0x3F);
        }
        // Overlong forms and values beyond U+10FFFF are not well formed; surrogates in their
        // three-byte form are, here, since that is how a lone surrogate is carried.
        valid =
            valid && !(length == 3 && c < 0x800) && !(length == 4 && (c < 0x10000 || c > 0x10FFFF));
        if (!valid) {
            out.push_back(u'\xFFFD');
            // Moves on by one byte only, so that a good character after a broken sequence is kept:
            // E2 82 41 gives U+FFFD, U+FFFD, "A".
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            // The reverse of the joining above: U+1F600 less 0x10000 is 0xF600, whose upper bits
            // give D83D and lower ten bits DE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += length;
    }
    return out;
}

}  // namespace tavrin::platform
