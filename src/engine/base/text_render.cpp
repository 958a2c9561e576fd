/*
 * Turns times, sizes, digests, paths and durations into text that depends on the arguments alone,
 * not on locale or time zone. Times pass through floor division into days and seconds of the day,
 * and the days through a calendar conversion; the compact stamp is cut from that result. Digest
 * forms share one hexadecimal writer, and quoted paths and escaped text share one escaper, so a
 * change to either shows in all its callers.
 */
#include "engine/base/text_render.h"

#include <fmt/format.h>

#include <algorithm>

#include "engine/base/tavrin_error.h"
#include "engine/base/unicode_text.h"

namespace tavrin {

namespace {

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Days since 1970-01-01 to the proleptic Gregorian date (H. Hinnant's civil_from_days).
CivilDate civilFromDays(std::int64_t days) {
    // Shifts the origin to 0000-03-01. With years starting in March, the leap day comes last and
    // month lengths follow a regular pattern.
    days += 719468;
    // An era is 400 years, or 146097 days. The adjustment makes the division round down for
    // negative days, which keeps doe within 0 to 146096.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(days - era * 146097);
    // Takes out the leap days before dividing by 365. Day 0 (1970-01-01) gives doe 135080 in era
    // 4, and so yoe 369.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, and 153 days is the length of each five-month cycle. For day
    // 0, doy 306 gives mp 10 and day 1, which is January.
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before, so they add one: 369 + 4 * 400 +
    // 1 = 1970.
    return {static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2), month, day};
}

// Division rounding toward minus infinity, where C++ rounds toward zero: -1 / 86400 gives -1, not
// 0. b must not be 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace

std::string timeText(std::int64_t seconds, std::int64_t nanoseconds) {
    // A negative fraction (never given by the file system, but possible from callers) still
    // rounds the instant down.
    seconds += floorDiv(nanoseconds, 1'000'000'000);
    constexpr std::int64_t kDay = 86400;
    constexpr std::int64_t kLimit = 400'000'000'000LL;  // keeps the arithmetic far from overflow
    if (seconds < -kLimit || seconds > kLimit) {
        throw TavrinError(fmt::format("time {} seconds is outside the calendar", seconds));
    }
    const std::int64_t days = floorDiv(seconds, kDay);
    // Flooring the days keeps this within 0 to 86399 even before 1970: -1 second is day -1 with
    // rest 86399, shown as 1969-12-31T23:59:59.
    const std::int64_t rest = seconds - days * kDay;
    const CivilDate date = civilFromDays(days);
    if (date.year < 1 || date.year > 9999) {
        throw TavrinError(fmt::format("year {} is outside the range 1 to 9999", date.year));
    }
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}+00:00", date.year, date.month, date.day,
                       rest / 3600, rest / 60 % 60, rest % 60);
}

std::string stampText(std::int64_t seconds) {
    // The year check in timeText guarantees four digits, so the first 19 characters are exactly
    // the date and time without the offset.
    std::string text = timeText(seconds).substr(0, 19);  // "2024-03-07T14:25:01"
    std::erase(text, '-');
    std::erase(text, ':');
    return text + "Z";
}

std::string sizeText(std::uint64_t size) {
    return fmt::format("{}", size);
}

std::string digestText(const unsigned char* digest, std::size_t size) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out(2 * size, '0');
    for (std::size_t i = 0; i < size; ++i) {
        // High four bits first, so byte 0x3F becomes "3F".
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 0xF];
    }
    return out;
}

std::string lowerDigestText(const unsigned char* digest, std::size_t size) {
    std::string out = digestText(digest, size);
    for (char& c : out) {
        // The digits 0 to 9 sort below 'A' in ASCII and stay as they are.
        c = static_cast<char>(c >= 'A' ? c - 'A' + 'a' : c);
    }
    return out;
}

std::string md5Text(const unsigned char (&digest)[16]) {
    return digestText(digest, 16);
}

namespace {

// Appends to out without clearing it, so quotedPath can put its opening quote there first. A quote
// of '\0' means that no quote character is escaped.
void appendEscaped(std::string& out, std::string_view path, char quote) {
    for (std::size_t pos = 0; pos < path.size();) {
        const DecodedUnit unit = decodeUtf8At(path, pos);
        const char32_t cp = unit.value;
        if (cp == '\\' || (quote != '\0' && cp == static_cast<char32_t>(quote))) {
            out.push_back('\\');
            out.push_back(static_cast<char>(cp));
        } else if (cp == '\t') {
            out += "\\t";
        } else if (cp == '\n') {
            out += "\\n";
        } else if (cp == '\r') {
            out += "\\r";
        } else if (unit.invalidByte || !isPrintable(cp)) {
            if (cp < 0x100) {
                out += fmt::format("\\x{:02x}", static_cast<unsigned>(cp));
            } else if (cp < 0x10000) {
                out += fmt::format("\\u{:04x}", static_cast<unsigned>(cp));
            } else {
                out += fmt::format("\\U{:08x}", static_cast<unsigned>(cp));
            }
        } else {
            out.append(path.substr(pos, unit.length));
        }
        pos += unit.length;
    }
}

}  // namespace

std::string escapedText(std::string_view text, char quote) {
    std::string out;
    out.reserve(text.size());
    appendEscaped(out, text, quote);
    return out;
}

std::string quotedPath(std::string_view path) {
    const bool hasSingle = path.find('\'') != std::string_view::npos;
    const bool hasDouble = path.find('"') != std::string_view::npos;
    // With both kinds of quote in the path, single quotes enclose it and the inner single ones are
    // escaped.
    const char quote = hasSingle && !hasDouble ? '"' : '\'';
    std::string out(1, quote);
    out.reserve(path.size() + 2);
    appendEscaped(out, path, quote);
    out.push_back(quote);
    return out;
}

std::string bracketWarning(std::string_view path, std::string_view reason) {
    return fmt::format("[{}, {}]", quotedPath(path), reason);
}

std::string durationText(std::chrono::nanoseconds duration) {
    // Runtimes come from a steady clock and are never negative; clamp for safety.
    const std::int64_t ns = std::max<std::int64_t>(duration.count(), 0);
    // Round to the nearest microsecond, ties to even.
    std::int64_t us = ns / 1000;
    const std::int64_t remainder = ns % 1000;
    // A remainder of exactly 500 goes to the even neighbour: 2500 ns gives 2 microseconds, 3500 ns
    // gives 4.
    if (remainder > 500 || (remainder == 500 && us % 2 == 1)) {
        ++us;
    }
    const std::int64_t micros = us % 1'000'000;
    const std::int64_t totalSeconds = us / 1'000'000;
    const std::int64_t days = totalSeconds / 86400;
    const std::int64_t daySeconds = totalSeconds % 86400;
    std::string out;
    // The hours below come from what is left of the last day, so 90000 seconds reads "1 day,
    // 1:00:00".
    if (days > 0) {
        out = fmt::format("{} day{}, ", days, days == 1 ? "" : "s");
    }
    out += fmt::format("{}:{:02}:{:02}", daySeconds / 3600, daySeconds / 60 % 60, daySeconds % 60);
    if (micros != 0) {
        out += fmt::format(".{:06}", micros);
    }
    return out;
}

std::string listText(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) {
            out += ", ";
        }
        out += "'" + items[i] + "'";
    }
    return out + "]";
}

}  // namespace tavrin
