/*
 * Builds the names of an item folder's outputs from stems fixed at construction, and reads the
 * stamp back out of the name of a kept output. Names that start with the job name and those that
 * start with the package stem differ when the item number is empty. Writing and reading a kept
 * name both go through keptParts, so the two directions cannot drift apart. Nothing here touches
 * the disk: the functions only put strings together or take them apart.
 */
#include "engine/base/case_layout.h"

#include <algorithm>
#include <cctype>

#include "engine/base/path_form.h"

namespace tavrin {

namespace {

constexpr std::string_view kReportSuffix = "_Report";
constexpr std::string_view kCsv = ".csv";
constexpr std::string_view kDfxml = ".dfxml";
constexpr std::string_view kBodySuffix = "_body";
constexpr std::string_view kTxt = ".txt";

// "YYYYMMDDTHHMMSSZ", optionally followed by "-<digits>".
bool isStamp(std::string_view s) {
    // Eight digits, "T", six digits and "Z" make 16 characters; the length test comes first
    // because the indexing below relies on it.
    constexpr std::size_t kLength = 16;
    if (s.size() < kLength)
        return false;
    // Tests the half-open range [from, to), which must lie inside s. An empty range counts as all
    // digits.
    const auto digits = [&](std::size_t from, std::size_t to) {
        return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(from),
                           s.begin() + static_cast<std::ptrdiff_t>(to),
                           [](unsigned char c) { return std::isdigit(c) != 0; });
    };
    // Only the shape is checked, not the calendar: "99999999T999999Z" passes.
    if (!digits(0, 8) || s[8] != 'T' || !digits(9, 15) || s[15] != 'Z')
        return false;
    if (s.size() == kLength)
        return true;
    // At least one character must follow the "-", since the digit test alone would accept the
    // empty rest of a stamp ending in "Z-".
    return s[kLength] == '-' && s.size() > kLength + 1 && digits(kLength + 1, s.size());
}

}  // namespace

// The underscore is written even when a part is empty: case "C1" with no item gives "C1_".
std::string jobNameFor(std::string_view caseId, std::string_view itemId) {
    std::string job(caseId);
    job += '_';
    job += itemId;
    return job;
}

// The package stem is the item number, except that an empty one is replaced by the case number
// under PackageNames::Current. Case "C1" without an item then gives "C1.json", while Earlier gives
// ".json".
CaseLayout::CaseLayout(std::string itemFolder, std::string_view caseId, std::string_view itemId,
                       PlatformKind kind, PackageNames packageNames)
    : itemFolder_(std::move(itemFolder)),
      jobName_(jobNameFor(caseId, itemId)),
      itemId_(itemId),
      packageStem_(itemId.empty() && packageNames == PackageNames::Current ? caseId : itemId),
      kind_(kind),
      packageNames_(packageNames) {}

std::string CaseLayout::reportName() const {
    return jobName_ + std::string(kReportSuffix) + std::string(kCsv);
}
std::string CaseLayout::tarArchiveName() const {
    return jobName_ + ".tar";
}
std::string CaseLayout::zipArchiveName() const {
    return jobName_ + ".zip";
}
std::string CaseLayout::packageName() const {
    return packageStem_ + ".json";
}
std::string CaseLayout::packageFilesName() const {
    return packageStem_ + "_VICSFILES";
}
// Derived from packageName, so the partial name follows the same choice of stem.
std::string CaseLayout::packagePartialName() const {
    return packageName() + ".partial";
}
std::string CaseLayout::packageTypesName() const {
    return jobName_ + "_PackageTypes.txt";
}
std::string CaseLayout::driveAnalysisLogName() const {
    return jobName_ + "_FSStatdiskanalysis.log";
}
std::string CaseLayout::sealName() const {
    return jobName_ + "_Seal.sha256";
}
std::string CaseLayout::lockName() const {
    return jobName_ + ".lock";
}
std::string CaseLayout::runRecordName() const {
    return jobName_ + "_Runs.txt";
}
std::string CaseLayout::notCollectedName() const {
    return jobName_ + "_NotCollected.csv";
}

std::string CaseLayout::recordName() const {
    return jobName_ + "_Acquisition.html";
}
std::string CaseLayout::dfxmlName() const {
    return jobName_ + std::string(kDfxml);
}
std::string CaseLayout::bodyfileName() const {
    return jobName_ + std::string(kBodySuffix) + std::string(kTxt);
}

std::string CaseLayout::keptReportName(std::string_view stamp) const {
    return keptName(Kept::Report, stamp);
}

std::optional<std::string> CaseLayout::keptReportStamp(std::string_view fileName) const {
    return keptStamp(Kept::Report, fileName);
}

// What a kept output's name holds before and after its stamp.
std::pair<std::string, std::string_view> CaseLayout::keptParts(Kept kept) const {
    // The prefix ends with the dot before the stamp and the extension brings its own dot. The
    // extension can be returned as a view because it points at a constant.
    switch (kept) {
        case Kept::Dfxml:
            return {jobName_ + ".", kDfxml};
        case Kept::Bodyfile:
            return {jobName_ + std::string(kBodySuffix) + ".", kTxt};
        case Kept::Report:
            break;
    }
    return {jobName_ + std::string(kReportSuffix) + ".", kCsv};
}

std::string CaseLayout::keptName(Kept kept, std::string_view stamp) const {
    const auto [prefix, extension] = keptParts(kept);
    return prefix + std::string(stamp) + std::string(extension);
}

std::optional<std::string> CaseLayout::keptStamp(Kept kept, std::string_view fileName) const {
    const auto [prefix, extension] = keptParts(kept);
    // The length test demands at least one character between prefix and extension and keeps the
    // two from sharing the dot. For job "C1_7", "C1_7_Report.csv" has 15 characters against 12 +
    // 4, so the current report is not taken for a kept one; without the test the subtraction below
    // would wrap.
    if (fileName.size() <= prefix.size() + extension.size() ||
        fileName.substr(0, prefix.size()) != prefix ||
        fileName.substr(fileName.size() - extension.size()) != extension) {
        return std::nullopt;
    }
    const std::string_view stamp =
        fileName.substr(prefix.size(), fileName.size() - prefix.size() - extension.size());
    // A file that merely has the right beginning and end is turned away here, so a caller gets
    // back only text in stamp form.
    if (!isStamp(stamp))
        return std::nullopt;
    return std::string(stamp);
}

std::string CaseLayout::path(std::string_view name) const {
    return joinPath(itemFolder_, name, kind_);
}

}  // namespace tavrin
