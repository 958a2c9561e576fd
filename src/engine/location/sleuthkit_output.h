#pragma once
// Reading the reports of The Sleuth Kit's fsstat and istat. Values are read after their labels
// (never at fixed columns), so numbers of any width are read whole.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// The text after the first occurrence of label on the line, with white space removed at both
// ends; nullopt when the line does not contain the label.
std::optional<std::string> valueAfterLabel(std::string_view line, std::string_view label);

// A text made only of decimal digits, within 64 bits; nullopt otherwise.
std::optional<std::uint64_t> parseDecimal(std::string_view text);

// The decimal number at the start of a text such as "1024 bytes"; nullopt when there is none.
std::optional<std::uint64_t> leadingDecimal(std::string_view text);

// One run of a non-resident attribute, in clusters.
struct DataRun {
    std::optional<std::uint64_t> startCluster;  // absent for a sparse run: no clusters on disk
    std::uint64_t length = 0;
};

// The unnamed $DATA attribute (the file's own content) as "istat -r" shows it.
struct DataAttribute {
    bool found = false;                 // the entry has an unnamed $DATA attribute
    bool resident = false;              // its content lies inside the MFT entry
    std::optional<std::uint64_t> size;  // the content's size in bytes, as the entry records it
    std::vector<DataRun> runs;
};

// Finds the unnamed $DATA attribute ("Name: N/A") in the output of "istat -r" and reads its
// runs; named streams and every other attribute are passed over. A starting address that is
// neither a number nor the "X" of a sparse run is a TavrinError.
DataAttribute unnamedDataAttribute(std::string_view istatOutput);

// The volume sector holding the byte at offset of a non-resident stream laid out in runs.
// A TavrinError when the byte lies in a sparse run or beyond the runs, or on overflow.
std::uint64_t sectorOfStreamOffset(const std::vector<DataRun>& runs, std::uint64_t offset,
                                   std::uint64_t clusterSize, std::uint64_t sectorSize);

}  // namespace tavrin
