#pragma once
// UTF-8 text as the file system hands it over: names may hold bytes that are not valid UTF-8.
// Such a byte is decoded as its own unit (kInvalidByteBase + byte) and written back unchanged.
#include <cstddef>
#include <string>
#include <string_view>

namespace tavrin {

// A decoded unit: a code point, or an invalid byte b as kInvalidByteBase + b (the same value
// range that a lone surrogate 0xDC80..0xDCFF occupies, as other tools show such bytes).
inline constexpr char32_t kInvalidByteBase = 0xDC00;

struct DecodedUnit {
    char32_t value;
    bool invalidByte;
    std::size_t length;  // bytes consumed
};

// Decodes the unit at text[pos]; pos < text.size().
DecodedUnit decodeUtf8At(std::string_view text, std::size_t pos);
void appendUtf8(std::string& out, char32_t cp);

// True when every byte of the text is plain ASCII (below 0x80).
bool isPlainAscii(std::string_view text);
// True when the text is entirely valid UTF-8.
bool isValidUtf8(std::string_view text);
// Code points in the text; an invalid byte counts as one.
std::size_t codePointCount(std::string_view text);

// Printable as the report's readers expect: letters, marks, numbers, punctuation, symbols and
// the plain space; not control, format, separators, surrogates, private use or unassigned.
bool isPrintable(char32_t cp);

// Unicode full lower-case mapping; invalid bytes pass through unchanged.
std::string toLowerUtf8(std::string_view text);

// Unicode white space, as keyword files are split.
bool isWhiteSpace(char32_t cp);

}  // namespace tavrin
