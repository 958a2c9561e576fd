/*
 * Reads the text that istat prints about a file and works out where the file's data lies in the
 * volume. unnamedDataAttribute scans the report line by line and collects the size, residency and
 * cluster runs of the unnamed $DATA attribute. sectorOfStreamOffset then walks such a run list to
 * turn a byte offset in the stream into a sector number. The small parsers return nullopt for text
 * that is not a number, while the arithmetic helpers throw rather than wrap, since a wrapped
 * result would point at the wrong sector.
 */
#include "engine/location/sleuthkit_output.h"

#include <fmt/format.h>

#include <limits>

#include "engine/base/tavrin_error.h"

namespace tavrin {

namespace {

constexpr std::string_view kBlanks = " \t\r\n\v\f";
constexpr std::string_view kAttributeStart = "Type: ";
constexpr std::string_view kRunLabel = "Starting address:";
constexpr std::string_view kLengthLabel = "length:";

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// Dividing the limit by b tests for overflow without causing it: with b = 4096 the largest a
// accepted is 4503599627370495. The test for zero comes first to avoid a division by zero.
std::uint64_t multiplied(std::uint64_t a, std::uint64_t b) {
    if (b != 0 && a > std::numeric_limits<std::uint64_t>::max() / b) {
        throw TavrinError(fmt::format("The sector number {} x {} does not fit in 64 bits", a, b));
    }
    return a * b;
}

std::uint64_t added(std::uint64_t a, std::uint64_t b) {
    if (a > std::numeric_limits<std::uint64_t>::max() - b) {
        throw TavrinError(fmt::format("The sector number {} + {} does not fit in 64 bits", a, b));
    }
    return a + b;
}

// The blanks around N/A are part of the match, so a stream named "N/A2" is not taken for the
// unnamed one.
bool isUnnamedDataHeader(std::string_view line) {
    return line.starts_with("Type: $DATA (") &&
           line.find("   Name: N/A   ") != std::string_view::npos;
}

// "  Starting address: 925, length: 20" or, for a sparse run, "Starting address: X, length: 64
// Sparse".
DataRun readRun(std::string_view line) {
    // The caller must have found kRunLabel in the line, since the result is dereferenced
    // unchecked. The string is held in a local because address is a view into it.
    const std::string value = *valueAfterLabel(line, kRunLabel);
    const std::string_view address = trimmed(std::string_view(value).substr(0, value.find(',')));
    DataRun run;
    // An X leaves startCluster empty, which is how sectorOfStreamOffset recognises a sparse run.
    if (address != "X") {
        run.startCluster = parseDecimal(address);
        if (!run.startCluster) {
            throw TavrinError(fmt::format(
                "istat gave a starting address that is not a cluster number: \"{}\"", address));
        }
    }
    if (const auto length = valueAfterLabel(line, kLengthLabel)) {
        run.length = leadingDecimal(*length).value_or(0);
    }
    return run;
}

}  // namespace

// Takes the first occurrence of the label and returns everything after it, later fields included:
// "size:" may give "20480  init_size: 20480". Callers that want the number alone pass the result
// to leadingDecimal.
std::optional<std::string> valueAfterLabel(std::string_view line, std::string_view label) {
    const auto at = line.find(label);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(trimmed(line.substr(at + label.size())));
}

std::optional<std::uint64_t> parseDecimal(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Checks before multiplying that value * 10 + digit still fits. With value
        // 1844674407370955161, a final digit of 5 gives exactly the 64-bit maximum and passes; a 6
        // is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::uint64_t> leadingDecimal(std::string_view text) {
    text = trimmed(text);
    std::size_t end = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
        ++end;
    }
    return parseDecimal(text.substr(0, end));
}

DataAttribute unnamedDataAttribute(std::string_view istatOutput) {
    DataAttribute data;
    bool inside = false;
    std::size_t start = 0;
    while (start <= istatOutput.size()) {
        auto end = istatOutput.find('\n', start);
        if (end == std::string_view::npos) {
            end = istatOutput.size();
        }
        const std::string_view line = istatOutput.substr(start, end - start);
        start = end + 1;
        // Any attribute header ends the one being read, so run lines of other attributes are never
        // mixed in.
        if (line.starts_with(kAttributeStart)) {
            if (inside) {
                break;  // the unnamed $DATA attribute has ended
            }
            if (isUnnamedDataHeader(line)) {
                inside = true;
                data.found = true;
                data.resident = line.find("Non-Resident") == std::string_view::npos;
                // "...   Non-Resident   size: 20480  init_size: 20480": the first is the size.
                if (const auto size = valueAfterLabel(line, "size:")) {
                    data.size = leadingDecimal(*size);
                }
            }
        } else if (inside && line.find(kRunLabel) != std::string_view::npos) {
            data.runs.push_back(readRun(line));
        }
    }
    return data;
}

std::uint64_t sectorOfStreamOffset(const std::vector<DataRun>& runs, std::uint64_t offset,
                                   std::uint64_t clusterSize, std::uint64_t sectorSize) {
    if (clusterSize == 0 || sectorSize == 0) {
        throw TavrinError("A cluster or sector size of 0 cannot locate anything");
    }
    std::uint64_t runStart = 0;  // byte offset in the stream at which the run begins
    for (const DataRun& run : runs) {
        const std::uint64_t runBytes = multiplied(run.length, clusterSize);
        // runStart never exceeds offset here, because a run is passed only when offset lies at or
        // beyond its end; the subtraction therefore cannot wrap. Sparse runs advance runStart too,
        // as they take up room in the stream.
        if (offset - runStart < runBytes) {
            if (!run.startCluster) {
                throw TavrinError(
                    fmt::format("Byte {} of the stream lies in a sparse run", offset));
            }
            const std::uint64_t volumeByte =
                added(multiplied(*run.startCluster, clusterSize), offset - runStart);
            // With 4096-byte clusters, 512-byte sectors and runs of 20 clusters at 925 and 4 at
            // 2000, offset 86920 passes the first run's 81920 bytes and lies 5000 into the second.
            // That is volume byte 8197000, in sector 16009; the division drops the position within
            // the sector.
            return volumeByte / sectorSize;
        }
        runStart = added(runStart, runBytes);
    }
    throw TavrinError(
        fmt::format("Byte {} lies beyond the {} bytes that the run list covers", offset, runStart));
}

}  // namespace tavrin
