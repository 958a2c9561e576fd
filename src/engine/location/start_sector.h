#pragma once
// The physical location of collected files: the sector, counted from the start of its NTFS
// volume, at which a file's data begins, or for a file whose data NTFS keeps inside its MFT
// entry, the sector that holds that entry. Found with The Sleuth Kit's fsstat (the volume's
// geometry, once per volume), ifind (the file's MFT entry) and istat (the entry's run list).
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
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
    bool tried = false;               // fsstat was run for the volume (once per run)
    bool gotDriveParameters = false;  // fsstat's report had at least one line after its first
    std::string fsstatMessage;        // what fsstat said on its error output, lines joined
    std::string volumePath;           // handed to every tool: "\\.\C:", a device or an image
    std::optional<std::string> fileSystemType;
    std::optional<std::string> sectorSize;   // bytes per sector, as fsstat wrote it
    std::optional<std::string> clusterSize;  // bytes per cluster, as fsstat wrote it
    std::optional<std::uint64_t> sectorsPerCluster;
    std::optional<std::uint64_t> mftEntrySize;    // bytes per MFT entry ("Size of MFT Entries:")
    std::optional<std::uint64_t> mftStartSector;  // the sector of the MFT's first run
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
    // Where "istat.temp" is written: the run's own scratch folder, never the current working
    // directory, which may lie on the evidence volume. Empty: the file is not kept and istat's
    // report is read from its standard output.
    std::filesystem::path scratchFolder;
};

// A file's start sector, or why none was found: then the sector is 0 and the file is collected
// all the same.
struct StartSectorResult {
    std::uint64_t sector = 0;
    std::string notFound;   // why no sector was found; empty when one was
    bool saidOnce = false;  // the reason holds for the whole run or the file's whole volume
                            // and was printed and logged when it was first known
    bool found() const { return notFound.empty(); }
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

    // For a run that finds start sectors, after gatherTargetDrive: prints and logs, once, a
    // cause that leaves every file of the run (or of the target drive) without a start sector:
    // another platform, tools that cannot be started, a volume that cannot be read or does not
    // hold NTFS. Returns it; empty when there is none.
    std::string sayRunWideCause();

    // Gathers the geometry of the volume that holds path with fsstat, writing fsstat's report
    // to the drive-analysis log (settings' driveLog). Prints what it finds; never throws
    // for what the tool reports (a volume it cannot read leaves the geometry ungathered).
    void getDriveParameters(std::string_view path);

    // The MFT entry number of the file at path ("C:\dir\file"), found with ifind. A TavrinError
    // when ifind's output is not one decimal number (the file is not found, the tool failed).
    std::uint64_t getFileInode(std::string_view path);

    // The file's start sector, or why there is none: not windows, no tools, a volume that cannot
    // be read or does not hold NTFS, a file the tools cannot find, a file whose first byte lies
    // in no cluster (sparse or without data). Prints its steps. Only the run's own output
    // failing (an OutputError) is thrown.
    StartSectorResult getStartSector(std::string_view path);

    // The start sector of the file at pathInVolume ("/"-separated) on a volume named
    // explicitly, on every platform. A TavrinError when the volume cannot be read or does not
    // hold NTFS, or the file cannot be located.
    std::uint64_t startSectorOnVolume(std::string_view volume, std::string_view pathInVolume);

    // The geometry kept for the volume that holds path; nullptr when it was never gathered.
    const DriveGeometry* geometry(std::string_view path) const;
    // Whether fsstat was run for the volume that holds path.
    bool triedVolume(std::string_view path) const;
    // Why the tools cannot be started; empty when they could (or were never tried).
    const std::string& toolsMissing() const { return toolsMissing_; }
    const SleuthKitTools& tools() const { return tools_; }
    // The volume the tools read for path: "\\.\C:", or the device or image it is mapped to.
    std::string volumeFor(std::string_view path) const;
    // The unnamed $DATA attribute of an MFT entry of the volume that holds path, from istat.
    DataAttribute dataAttributeOf(std::string_view path, std::uint64_t inode);

    // The drive-analysis log.
    std::filesystem::path driveLogFile() const;
    // "<scratchFolder>/istat.temp"
    std::filesystem::path istatScratchFile() const;

    // The drive designator of a windows path: "C:" for C:\Evidence, "\\server\share" for a UNC
    // path, empty when there is none.
    static std::string driveDesignator(std::string_view path);

  private:
    DriveGeometry& geometryOf(const std::string& volume);
    DriveGeometry& gather(const std::string& volume, std::string_view shownName);
    std::optional<std::string> volumeCause(const DriveGeometry& geometry) const;
    std::optional<std::string> sharedCause(std::string_view path);
    void sayOnce(const std::string& cause);
    std::uint64_t sectorOfFile(DriveGeometry& geometry, const std::string& windowsPath);
    void readDriveLog(DriveGeometry& geometry);
    void readDriveReport(DriveGeometry& geometry, const std::vector<std::string>& lines);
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
    std::string toolsMissing_;    // fsstat could not be started: why (empty: it could)
    std::set<std::string> said_;  // the shared causes printed and logged so far
};

}  // namespace tavrin
