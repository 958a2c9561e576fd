#pragma once
// Reads back the VICS package "<item>.json" in the layout the package writer makes: the
// "@odata.context" and "value" members, one case object with "CaseID", "Media" and
// "SourceApplicationName" "TAVRIN", and Media entries with their one MediaFiles entry. The
// document is read as a stream, one Media entry at a time; before that a scan without
// allocation checks that it is not nested deeper, does not hold longer texts and no longer runs of
// white space and structure than any package can, so a hostile file cannot exhaust the stack or
// the memory: reading it holds at most a few of those bounds at a time.
#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <vector>

namespace tavrin {

struct PackageEntry {
    std::uint64_t index = 0;  // position in the "Media" array, from 0
    std::int64_t mediaId = 0;
    std::string md5;
    std::string sha1;  // empty when the entry has none
    std::uint64_t size = 0;
    std::string relativeFilePath;
    std::string mimeType;
    std::string fileName;
    std::string filePath;     // as stored: the collected path with "\" separators
    std::string classFolder;  // IMAGES, VIDEO, DOCUMENTS or ARCHIVES, from RelativeFilePath
};

struct PackageScan {
    bool valid = false;  // the document is JSON of the package's layout throughout
    std::string fault;   // why it is not, with where
    std::string caseId;
    std::uint64_t entries = 0;
    std::vector<std::string> problems;  // entries that break the layout, with their index
};

inline constexpr std::size_t kMaxPackageDepth = 32;
inline constexpr std::size_t kMaxPackageText = 1 << 20;
inline constexpr std::size_t kMaxPackageGap = 64 << 10;  // white space and structure in a row

// Reads the package for item `item` (the RelativeFilePath of every entry must lie in
// "<item>_VICSFILES"). onEntry gets each entry that has the layout, in order. The stream must be
// seekable: it is read twice.
PackageScan readPackage(std::istream& in, std::string_view item,
                        const std::function<void(PackageEntry&&)>& onEntry);

}  // namespace tavrin
