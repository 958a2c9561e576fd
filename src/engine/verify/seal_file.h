#pragma once
// Reads the seal "<job>_Seal.sha256" of an item folder: one line per sealed output in the form
// sha256sum prints and checks, "<64 lower-case hex digits>  <name>" ended by LF, where the name
// is the output's file name in the item folder (report, archive, package document). A line that
// has another form is a problem of its own; the reading goes on.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

inline constexpr std::size_t kMaxSealSize = 1 << 20;

struct SealLine {
    std::uint64_t line = 0;  // from 1
    std::string digest;      // 64 lower-case hex digits
    std::string name;        // a plain file name: no separator, not "." or ".."
};

struct SealScan {
    std::vector<SealLine> lines;
    std::vector<std::string> problems;  // lines that could not be taken, with their number
};

SealScan readSeal(std::string_view text);

}  // namespace tavrin
