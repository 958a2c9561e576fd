#pragma once
// Every file and folder of one item's folder "<Extractions><case><sep><item>", named in one
// place. The run, the archive sink, the package, verify, the command-line tool and the window
// all take their names from here.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/base/platform_kind.h"

namespace tavrin {

class CaseLayout {
  public:
    // How the package is named when the item number is empty: after the case number, or with
    // the empty item number as items collected before were (".json", "_VICSFILES"), which such
    // an item folder keeps.
    enum class PackageNames { Current, Earlier };

    // itemFolder: the item's folder as the run derives it; jobName: "<case>_<item>".
    CaseLayout(std::string itemFolder, std::string_view caseId, std::string_view itemId,
               PlatformKind kind, PackageNames packageNames = PackageNames::Current);

    const std::string& itemFolder() const { return itemFolder_; }
    const std::string& jobName() const { return jobName_; }
    const std::string& itemId() const { return itemId_; }
    PlatformKind kind() const { return kind_; }
    PackageNames packageNames() const { return packageNames_; }

    // Names inside the item folder (no folder part).
    std::string reportName() const;      // "<job>_Report.csv"
    std::string tarArchiveName() const;  // "<job>.tar"
    std::string zipArchiveName() const;  // "<job>.zip"
    // "<item>.json" ("<case>.json" for an empty item number)
    std::string packageName() const;
    // "<item>_VICSFILES" ("<case>_VICSFILES" for an empty item number)
    std::string packageFilesName() const;
    std::string packagePartialName() const;    // "<package>.partial", until it is whole
    std::string packageTypesName() const;      // "<job>_PackageTypes.txt"
    std::string driveAnalysisLogName() const;  // "<job>_FSStatdiskanalysis.log"
    std::string sealName() const;              // "<job>_Seal.sha256"
    std::string lockName() const;              // "<job>.lock"
    std::string runRecordName() const;         // "<job>_Runs.txt"
    std::string notCollectedName() const;      // "<job>_NotCollected.csv"
    std::string recordName() const;            // "<job>_Acquisition.html"
    std::string dfxmlName() const;             // "<job>.dfxml"
    std::string bodyfileName() const;          // "<job>_body.txt"
    // An earlier report kept beside the new one: "<job>_Report.<stamp>.csv", where the stamp is
    // the UTC time of its last write as "YYYYMMDDTHHMMSSZ" (a "-<n>" may follow when two share
    // a second).
    std::string keptReportName(std::string_view stamp) const;
    // The stamp of a kept report's name, or nothing when the name is not one.
    std::optional<std::string> keptReportStamp(std::string_view fileName) const;

    // The outputs a new run keeps beside its own when an earlier run left them, each under its
    // name with the stamp before the extension: "<job>_Report.<stamp>.csv", "<job>.<stamp>.dfxml",
    // "<job>_body.<stamp>.txt".
    enum class Kept { Report, Dfxml, Bodyfile };
    std::string keptName(Kept kept, std::string_view stamp) const;
    std::optional<std::string> keptStamp(Kept kept, std::string_view fileName) const;

    // The same names as full paths in platform form.
    std::string report() const { return path(reportName()); }
    std::string tarArchive() const { return path(tarArchiveName()); }
    std::string zipArchive() const { return path(zipArchiveName()); }
    std::string package() const { return path(packageName()); }
    std::string packageFiles() const { return path(packageFilesName()); }
    std::string packagePartial() const { return path(packagePartialName()); }
    std::string packageTypes() const { return path(packageTypesName()); }
    std::string driveAnalysisLog() const { return path(driveAnalysisLogName()); }
    std::string seal() const { return path(sealName()); }
    std::string lock() const { return path(lockName()); }
    std::string runRecord() const { return path(runRecordName()); }
    std::string notCollected() const { return path(notCollectedName()); }
    std::string record() const { return path(recordName()); }
    std::string dfxml() const { return path(dfxmlName()); }
    std::string bodyfile() const { return path(bodyfileName()); }
    std::string keptReport(std::string_view stamp) const { return path(keptReportName(stamp)); }

    std::string path(std::string_view name) const;

  private:
    std::pair<std::string, std::string_view> keptParts(Kept kept) const;

    std::string itemFolder_;
    std::string jobName_;
    std::string itemId_;
    std::string packageStem_;  // what the package's names begin with
    PlatformKind kind_;
    PackageNames packageNames_;
};

// What the hidden name of a package copy being written begins with, in its class folder. A run
// holds its item alone, so such a file a run finds when it starts was left by one that was
// killed, and it removes it.
inline constexpr std::string_view kTemporaryCopyPrefix = ".tavrin-copy-";

// The job name "<case>_<item>".
std::string jobNameFor(std::string_view caseId, std::string_view itemId);

}  // namespace tavrin
