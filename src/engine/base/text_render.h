#pragma once
// The fixed text forms the report, the log, the console and the package share.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// "2024-03-07T12:30:05+00:00": the true UTC time of the instant, rounded down to the second,
// whatever the machine's zone. Throws TavrinError for a year outside 1..9999.
std::string timeText(std::int64_t seconds, std::int64_t nanoseconds = 0);

// Decimal digits, no separators: "0", "1048576".
std::string sizeText(std::uint64_t size);

// A moment in UTC as a compact stamp for file names, "20240307T142501Z".
std::string stampText(std::int64_t seconds);

// 32 upper-case hexadecimal digits.
std::string md5Text(const unsigned char (&digest)[16]);
// Any digest as upper-case hexadecimal digits, two per byte.
std::string digestText(const unsigned char* digest, std::size_t size);
// ... and in lower case, as sha256sum and md5sum print it.
std::string lowerDigestText(const unsigned char* digest, std::size_t size);

// The quoted path form of warning entries: 'C:\\Data\\a b.lnk'. Single quotes, or double quotes
// when the path holds a single quote and no double quote; backslashes doubled; \t \n \r; other
// characters that are not printable as \xhh, \uhhhh or \Uhhhhhhhh; bytes that are not valid
// UTF-8 as \udcXX.
std::string quotedPath(std::string_view path);

// The same escapes without the quotes around: text from outside (a line of a file, a label) shown
// inside a message with no raw control character; `quote`, when given, is escaped too.
std::string escapedText(std::string_view text, char quote = '\0');

// "[<quoted path>, <reason>]"
std::string bracketWarning(std::string_view path, std::string_view reason);

// H:MM:SS with ".ffffff" when the microseconds are not 0, rounded to the nearest microsecond
// (ties to even); "N day(s), " in front from one day on.
std::string durationText(std::chrono::nanoseconds duration);

// "['Image', 'Video']"; "[]" when empty.
std::string listText(const std::vector<std::string>& items);

}  // namespace tavrin
