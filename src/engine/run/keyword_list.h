#pragma once
// The keyword file turned into a run's lower-cased keyword list, and the matching rule.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

class Output;
class RunLog;

// Checks and reads the keyword file. true: the list is built (into `keywords`, in the order of
// first occurrence, one entry per distinct word as written, lower-cased); false: the file is not
// acceptable; no value: it cannot be opened, read or decoded.
std::optional<bool> buildKeywordList(const std::string& path, std::vector<std::string>& keywords,
                                     Output& out, RunLog& log);

// The distinct white-space separated words of a text, in order of first occurrence.
// No value when the text is not valid UTF-8.
std::optional<std::vector<std::string>> splitKeywordText(std::string_view text);

}  // namespace tavrin
