#pragma once
// JSON strings in pure ASCII, as both of Tavrin's JSON files write them: \" \\ \b \f \n \r \t,
// blank to tilde as they are ("/" not escaped), everything else as \u with four lower-case hex
// digits, surrogate pairs beyond the Basic Multilingual Plane.
#include <string>
#include <string_view>

namespace tavrin {

// What becomes of a byte that is not valid UTF-8.
enum class InvalidByteForm {
    LoneSurrogate,  // \udcXX, the way undecodable file-name bytes are shown
    Replacement,    // \ufffd, so that strict JSON readers accept the file
};

void appendJsonString(std::string& out, std::string_view text,
                      InvalidByteForm invalid = InvalidByteForm::LoneSurrogate);

}  // namespace tavrin
