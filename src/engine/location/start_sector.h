#pragma once
// The physical location of collected files: the sector, counted from the start of its NTFS
// volume, at which a file's data begins, or for a file whose data NTFS keeps inside its MFT
// entry, the sector that holds that entry. Found with The Sleuth Kit's fsstat (the volume's
// geometry, once per volume), ifind (the file's MFT entry) and istat (the entry's run list).
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/output.h"
#include "engine/base/platform_kind.h"
#include "engine/location/sleuthkit_output.h"
#include "engine/log/run_log.h"

namespace tavrin {

// Where and under which names The Sleuth Kit's tools are started.
struct SleuthKitTools {
    std::string folder;     // empty: the tools are looked up on the search path
    std::string extension;  // ".exe" on windows

    static SleuthKitTools forPlatform(PlatformKind kind, std::string folder = {});
    // The tool's file name, "ifind.exe".
    std::string name(std::string_view tool) const;
    // What is started: the file name, inside the folder when one is set.
    std::string program(std::string_view tool) const;
};

// What fsstat told about one volume, and the MFT's location once a resident file needed it.
struct DriveGeometry {
    bool gotDriveParameters = false;  // fsstat's report had at least one line after its first
    std::string volumePath;           // handed to every tool: "\\.\C:", a device or an image
    std::optional<std::string> FSType;
    std::optional<std::string> sectorSize;   // bytes per sector, as fsstat wrote it
    std::optional<std::string> clusterSize;  // bytes per cluster, as fsstat wrote it
    std::optional<std::uint64_t> sectorspercluster;
    std::optional<std::uint64_t> mftEntrySize;    // bytes per MFT entry ("Size of MFT Entries:")
    std::optional<std::uint64_t> mftstartSector;  // the sector of the MFT's first run
    std::vector<DataRun> mftRuns;                 // the MFT's own run list (entry 0)
};

struct StartSectorSettings {
    PlatformKind platform = PlatformKind::Other;
    std::string driveLog;      // fsstat's report: the item's CaseLayout::driveAnalysisLog()
    std::string targetFolder;  // the run's source folder
    // The tools; when left without an extension and folder, forPlatform(platform) is used.
    std::optional<SleuthKitTools> tools;
    // Drives read from another volume (a device or an image file) instead of "\\.\<drive>:",
    // by upper-case drive designator ("C:"); the key "*" stands for every other drive.
    std::map<std::string, std::string> driveVolumes;
    // Where "istat.temp" is written; empty: the current working directory.
    std::filesystem::path scratchFolder;
};

// Owned by one collection run and used on its worker thread only. Geometry is kept per volume,
// so files on another drive have that drive's geometry gathered for them.
class StartSectorResolver {
  public:
    StartSectorResolver(StartSectorSettings settings, Output& output, RunLog& log);
    StartSectorResolver(PlatformKind platform, std::string driveLog, std::string targetFolder,
                        Output& output, RunLog& log);

    // The run's step before its walk: on windows, gathers the geometry of the target folder's
    // drive unless it is known already. Does nothing elsewhere.
    void gatherTargetDrive();

    // Gathers the geometry of the volume that holds path with fsstat, writing fsstat's report
    // to the drive-analysis log (settings' driveLog). Prints what it finds; never throws
    // for what the tool reports (a volume it cannot read leaves the geometry ungathered).
    void getDriveParameters(std::string_view path);

    // The MFT entry number of the file at path ("C:\dir\file"), found with ifind. A TavrinError
    // when ifind's output is not one decimal number (the file is not found, the tool failed).
    std::uint64_t getFileInode(std::string_view path);

    // The file's start sector; 0 when none is computed (not windows, not NTFS, a file whose
    // first byte lies in a sparse run or that has no data clusters). On windows only; prints
    // its steps. Every failure is a TavrinError for the caller to count.
    std::uint64_t getStartSector(std::string_view path);

    // The start sector of the file at pathInVolume ("/"-separated) on a volume named
    // explicitly, on every platform. A TavrinError when the volume cannot be read or does not
    // hold NTFS, or the file cannot be located.
    std::uint64_t startSectorOnVolume(std::string_view volume, std::string_view pathInVolume);

    // The geometry kept for the volume that holds path; nullptr when it was never gathered.
    const DriveGeometry* geometry(std::string_view path) const;

    // The drive-analysis log.
    std::filesystem::path driveLogFile() const;
    // "<scratchFolder>/istat.temp"
    std::filesystem::path istatScratchFile() const;

    // The drive designator of a windows path: "C:" for C:\Evidence, "\\server\share" for a UNC
    // path, empty when there is none.
    static std::string driveDesignator(std::string_view path);

  private:
    std::string volumeFor(std::string_view path) const;
    DriveGeometry& geometryOf(const std::string& volume);
    DriveGeometry& gather(const std::string& volume, std::string_view shownName);
    void readDriveLog(DriveGeometry& geometry);
    void computeSectorsPerCluster(DriveGeometry& geometry);
    std::uint64_t inodeOf(const std::string& volume, const std::string& pathInVolume);
    std::uint64_t sectorOnNtfs(DriveGeometry& geometry, std::uint64_t inode);
    DataAttribute readDataAttribute(const DriveGeometry& geometry, std::uint64_t inode);
    std::uint64_t residentSector(DriveGeometry& geometry, std::uint64_t inode);
    void findMft(DriveGeometry& geometry);

    StartSectorSettings settings_;
    SleuthKitTools tools_;
    Output& output_;
    RunLog& log_;
    std::map<std::string, DriveGeometry> geometries_;  // by volume path
};

}  // namespace tavrin
