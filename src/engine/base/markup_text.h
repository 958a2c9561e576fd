#pragma once
// Text from the source or the examiner inside HTML or XML: the markup characters become
// entities, and what the markup cannot carry (control characters, bytes that are not UTF-8)
// becomes visible text, so a file name can never add an element, run a script or make the
// document invalid.
#include <string>
#include <string_view>

namespace tavrin {

// & < > " ' as entities; tab, line feed and carriage return as character references (kept
// whole in attributes too); every other control character, DEL and every byte that is not
// UTF-8 as "\xNN" (upper-case hex); every other character as it is.
std::string markupEscaped(std::string_view text);
void appendMarkupEscaped(std::string& out, std::string_view text);
// The text markupEscaped made, back: its entities and character references as characters (the
// "\xNN" of bytes it could not carry stay as they are).
std::string markupUnescaped(std::string_view markup);

}  // namespace tavrin
