#pragma once
// Text at the Windows system boundary: UTF-8 inside the program, UTF-16 in the system calls.
// A Windows name need not be valid UTF-16: a lone surrogate is carried in its generalised UTF-8
// form (three bytes, ED A0..BF xx), so the name still opens again, and the program's text forms
// show those bytes the way they show any other invalid UTF-8. Pure conversions, built and tested
// on every system.
#include <string>
#include <string_view>

namespace tavrin::platform {

// UTF-16 (lone surrogates allowed) to UTF-8 (lone surrogates in their three-byte form).
std::string utf8FromUtf16(std::u16string_view text);
// The inverse; a byte that is not part of a well-formed sequence becomes U+FFFD.
std::u16string utf16FromUtf8(std::string_view text);

}  // namespace tavrin::platform
