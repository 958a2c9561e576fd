#pragma once
// The record of a package's chosen file types, "<job>_PackageTypes.txt" in the item folder,
// written when the package is started, so that a later check can tell which report rows must
// have their Media entry.
//
// Its form: UTF-8 text, lines ended by LF. The first line is exactly
//   Tavrin VICS package file types 1
// and every further line is one accepted extension as the run matches it: a "." followed by one
// to 31 characters, none of them a dot, a separator, a control character or an upper-case
// letter, each extension once. A package with no types has the first line only.
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

inline constexpr std::string_view kPackageTypesHeader = "Tavrin VICS package file types 1";
inline constexpr std::size_t kMaxPackageTypesSize = 64 * 1024;

// The record's text for these extensions.
std::string packageTypesText(const std::vector<std::string>& extensions);

struct PackageTypesScan {
    bool valid = false;
    std::string fault;  // why the text is not a record, with the line
    std::vector<std::string> extensions;
};

PackageTypesScan readPackageTypes(std::string_view text);

// Writes the record to `file`, replacing an earlier one. Throws OutputError when it cannot.
void writePackageTypes(const std::string& file, const std::vector<std::string>& extensions);

}  // namespace tavrin
