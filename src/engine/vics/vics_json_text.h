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

// A value in the package layout, as it stands at nesting level `depth`: its lines after the
// first are indented for that level; the first line's indent is the caller's. With depth 0 it
// is the whole document.
std::string vicsJsonText(const nlohmann::ordered_json& node, PlatformKind kind, int depth = 0);

// A document's text cut where one of its values stands: `head` is everything before that
// value, `tail` everything after it, `depth` the value's nesting level. Lets the package write
// its Media array piece by piece between the two.
struct VicsJsonFrame {
    std::string head;
    std::string tail;
    int depth = 0;
};
// `cut` must be a value inside `document` (compared by address).
VicsJsonFrame vicsJsonFrame(const nlohmann::ordered_json& document,
                            const nlohmann::ordered_json& cut, PlatformKind kind);

// Indentation of a line at this nesting level.
std::string vicsJsonIndent(int depth);

}  // namespace tavrin
