#pragma once
// The text layout of the VICS package and its scratch file: every member and element on its own
// line, indented by 4 blanks per level, "name":value with no blank, "[]" and "{}" for empty
// containers, pure ASCII (\u escapes, surrogate pairs beyond the Basic Multilingual Plane, "/"
// left as it is), the platform's line ending and none after the closing brace.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "engine/base/json_string.h"
#include "engine/base/platform_kind.h"

namespace tavrin {

// "\r\n" on windows, "\n" elsewhere.
std::string_view packageLineEnding(PlatformKind kind);

// The whole document in the package layout.
std::string vicsJsonText(const nlohmann::ordered_json& document, PlatformKind kind);

}  // namespace tavrin
