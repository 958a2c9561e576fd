/*
 * Splits the text of a seal at its line feeds and turns each well-formed line into a SealLine,
 * noting the rest as problems by line number. readSeal goes through the text once and has takeLine
 * judge each line.
 */
#include "engine/verify/seal_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

namespace tavrin {

namespace {

constexpr std::size_t kDigestLength = 64;
constexpr std::size_t kMaxSealProblems = 100;

bool isDigest(std::string_view s) {
    return s.size() == kDigestLength && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Keeps a sealed name from leading out of the item folder once it is joined to it. Refusing a
// carriage return also turns away lines that end in CR LF.
bool isPlainName(std::string_view s) {
    return !s.empty() && s != "." && s != ".." && std::none_of(s.begin(), s.end(), [](char c) {
        return c == '/' || c == '\\' || c == '\0' || c == '\r';
    });
}

// The fault of one line, or empty with `out` filled.
std::string takeLine(std::string_view content, SealLine& out) {
    // The shortest line is 64 digits, two spaces and one character, 67 in all. The size is tested
    // first, since substr throws when it starts beyond the end.
    if (content.size() < kDigestLength + 3 || content.substr(kDigestLength, 2) != "  ") {
        return "it is not \"<SHA-256>  <name>\"";
    }
    const std::string_view digest = content.substr(0, kDigestLength);
    const std::string_view name = content.substr(kDigestLength + 2);
    if (!isDigest(digest)) {
        return "its SHA-256 is not 64 lower-case hexadecimal digits";
    }
    if (!isPlainName(name)) {
        return "its name is not a plain file name of the item folder";
    }
    out.digest = digest;
    out.name = name;
    return {};
}

}  // namespace

SealScan readSeal(std::string_view text) {
    SealScan scan;
    const auto problem = [&](std::uint64_t line, const std::string& why) {
        // Problems past the hundredth are dropped, but good lines are still taken.
        if (scan.problems.size() < kMaxSealProblems) {
            scan.problems.push_back(fmt::format("line {}: {}", line, why));
        }
    };
    if (text.size() > kMaxSealSize) {
        problem(1, fmt::format("the seal is larger than {} bytes", kMaxSealSize));
        return scan;
    }
    std::set<std::string> names;
    std::uint64_t line = 0;
    while (!text.empty()) {
        ++line;
        const std::size_t end = text.find('\n');
        const std::string_view content = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // A last line without its line feed is not taken even if it looks whole, since its name
        // may be cut short.
        if (end == std::string_view::npos) {
            problem(line, "it is not ended by a line feed (the seal is torn)");
            break;
        }
        SealLine taken;
        taken.line = line;
        const std::string fault = takeLine(content, taken);
        if (!fault.empty()) {
            problem(line, fault);
            continue;
        }
        // The first line for a name stands. A malformed line never reaches the set, so a good one
        // for the same name can still follow.
        if (!names.insert(taken.name).second) {
            problem(line, fmt::format("it seals \"{}\" a second time", taken.name));
            continue;
        }
        scan.lines.push_back(std::move(taken));
    }
    return scan;
}

}  // namespace tavrin
