/*
 * Finds the volume sector where a file's data begins by running fsstat, ifind and istat and
 * reading their reports. A path is first reduced to a volume name, which keys the map of
 * DriveGeometry entries that the lookups share. fsstat must have filled a volume's entry before a
 * sector can be computed, because the cluster arithmetic needs its sizes. ifind then turns the
 * path into an MFT entry number, and istat's run list turns that number into a cluster and so a
 * sector. Content held inside the MFT entry takes a detour through the MFT's own run list, which
 * is kept in the volume's entry for later files. getStartSector turns lookup failures into a
 * result with a reason, while startSectorOnVolume throws them.
 */
#include "engine/location/start_sector.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <sstream>

#include "engine/base/tavrin_error.h"
#include "engine/location/command_runner.h"
#include "engine/platform/elevation.h"
#include "engine/platform/file_stream.h"
#include "engine/platform/output_file.h"

namespace tavrin {

namespace {

constexpr std::string_view kStatusText = "Getting target drive's formating parameters...";
constexpr std::string_view kIstatScratch = "istat.temp";
// Compared exactly, including case, with the text fsstat prints after "File System Type:".
constexpr std::string_view kNtfs = "NTFS";
constexpr std::string_view kNotFoundHeading = "Start sectors will not be found";
constexpr std::string_view kOnlyOnWindows =
    "start sectors are found on Windows NTFS volumes only; on this system every file has sector 0";

// The same cannotStart text gives the same sentence, which lets sayOnce recognise it as already
// said.
std::string toolsCause(const std::string& cannotStart) {
    return fmt::format(
        "The Sleuth Kit's tools cannot be started ({}); put fsstat.exe, ifind.exe and istat.exe "
        "in the TSK folder beside the program",
        cannotStart);
}

// Going through std::u8string makes the path read the bytes as UTF-8; a path built from plain char
// would use the narrow system encoding on Windows and could garble names outside ASCII.
std::filesystem::path pathFromUtf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// The inverse of pathFromUtf8, for command arguments and messages, which are plain strings here.
std::string utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

std::string replaced(std::string_view text, char from, char to) {
    std::string out(text);
    std::replace(out.begin(), out.end(), from, to);
    return out;
}

// Removes every occurrence of c at both ends.
std::string strippedOf(std::string_view text, char c) {
    // A text that is empty or made only of c has no first kept character and gives an empty
    // string. Past that check the search from the end must succeed, so the length below cannot
    // wrap. Occurrences of c inside the text stay: "\dir\file\" stripped of backslashes is
    // "dir\file".
    const auto first = text.find_first_not_of(c);
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(first, text.find_last_not_of(c) - first + 1));
}

// The report istat saved to the scratch file.
std::string savedReport(const std::filesystem::path& file) {
    std::string text;
    // A scratch file that cannot be read is an error and not an empty report, which would look
    // like an entry without a $DATA attribute.
    if (const platform::Outcome read = platform::readWholeFile(utf8Of(file), text); !read) {
        throw TavrinError(fmt::format("Cannot read {}, which should hold istat's report: {}",
                                      utf8Of(file), read.failure()));
    }
    return text;
}

std::string joined(const std::vector<std::string>& lines, std::string_view separator) {
    std::string out;
    for (const std::string& line : lines) {
        // The separator is added once out holds text, so empty lines at the start leave no stray
        // separator: "", "a", "b" joined with "; " give "a; b".
        out += (out.empty() ? "" : std::string(separator)) + line;
    }
    return out;
}

std::uint64_t checkedProduct(std::uint64_t a, std::uint64_t b) {
    // Dividing the maximum by b tests for overflow without causing it, since an unsigned product
    // would wrap silently to a plausible but wrong sector. With b = 8 the largest a let through is
    // 2305843009213693951. The test on b also keeps the division from dividing by zero.
    if (b != 0 && a > std::numeric_limits<std::uint64_t>::max() / b) {
        throw TavrinError(fmt::format("The sector number {} x {} does not fit in 64 bits", a, b));
    }
    return a * b;
}

// Turns a size kept as fsstat's text into a number. An absent value, a text with anything but
// digits and a zero all end in the same error, so residentSector does not pass on a zero size.
std::uint64_t requiredNumber(const std::optional<std::string>& value, std::string_view what,
                             const std::string& volume) {
    if (value) {
        if (const auto number = parseDecimal(*value); number && *number != 0) {
            return *number;
        }
    }
    throw TavrinError(fmt::format("The {} of {} is not known: fsstat did not report it as a number",
                                  what, volume));
}

}  // namespace

SleuthKitTools SleuthKitTools::forPlatform(PlatformKind kind, std::string folder) {
    return SleuthKitTools{std::move(folder), isWindows(kind) ? ".exe" : ""};
}

std::string SleuthKitTools::name(std::string_view tool) const {
    return std::string(tool) + extension;
}

std::string SleuthKitTools::program(std::string_view tool) const {
    // A bare file name leaves finding the tool to the search path; joining it to an empty folder
    // is avoided here.
    if (folder.empty()) {
        return name(tool);
    }
    return utf8Of(pathFromUtf8(folder) / pathFromUtf8(name(tool)));
}

// tools_ is built from settings_, not from the parameter, which has been moved from by then. This
// relies on settings_ being declared before tools_ in the class, as members are initialised in
// declaration order.
StartSectorResolver::StartSectorResolver(StartSectorSettings settings, Output& output, RunLog& log)
    : settings_(std::move(settings)),
      tools_(settings_.tools.value_or(SleuthKitTools::forPlatform(settings_.platform))),
      output_(output),
      log_(log) {}

StartSectorResolver::StartSectorResolver(PlatformKind platform, std::string driveLog,
                                         std::string targetFolder, Output& output, RunLog& log)
    : StartSectorResolver(
          StartSectorSettings{
              platform, std::move(driveLog), std::move(targetFolder), std::nullopt, {}, {}},
          output, log) {}

// The result is a prefix of path, so getFileInode can cut it off by its length. "C:\dir" gives
// "C:", "\\server\share\dir" gives "\\server\share", and "\dir" gives an empty string.
std::string StartSectorResolver::driveDesignator(std::string_view path) {
    if (path.size() >= 2 && path[1] == ':') {
        return std::string(path.substr(0, 2));
    }
    // \\server\share\...: the designator is the server and share.
    if (path.size() >= 3 && isSeparator(path[0]) && isSeparator(path[1]) && !isSeparator(path[2])) {
        // The search starts after the two leading separators. A path that ends with the server
        // name has no share and so no designator.
        auto serverEnd = std::find_if(path.begin() + 2, path.end(), isSeparator);
        if (serverEnd == path.end()) {
            return {};
        }
        // When nothing follows the share, shareEnd is the end of the path and the whole path is
        // the designator.
        auto shareEnd = std::find_if(serverEnd + 1, path.end(), isSeparator);
        return std::string(path.begin(), shareEnd);
    }
    return {};
}

std::filesystem::path StartSectorResolver::driveLogFile() const {
    return pathFromUtf8(settings_.driveLog);
}

std::filesystem::path StartSectorResolver::istatScratchFile() const {
    return settings_.scratchFolder / pathFromUtf8(kIstatScratch);
}

// Gives the key under which a volume's geometry is kept, which is also the name handed to the
// tools. Paths that differ only in the case of the drive letter must give the same key, or fsstat
// would be run again for the same drive.
std::string StartSectorResolver::volumeFor(std::string_view path) const {
    std::string designator = driveDesignator(path);
    if (designator.size() == 2 && designator[1] == ':') {
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which a plain char can hold.
        designator[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(designator[0])));
    }
    // The exact designator is tried before "*", so a drive's own mapping wins over the catch-all
    // one.
    for (const std::string& key : {designator, std::string("*")}) {
        if (const auto mapped = settings_.driveVolumes.find(key);
            mapped != settings_.driveVolumes.end()) {
            return mapped->second;
        }
    }
    // For "C:" this gives "\\.\C:", the Windows device name that opens the volume itself and not a
    // folder on it.
    return "\\\\.\\" + designator;
}

DriveGeometry& StartSectorResolver::geometryOf(const std::string& volume) {
    // Creates an empty entry for a volume not seen before, so an entry's presence does not mean
    // that fsstat was run; tried and gotDriveParameters tell that. References to map entries stay
    // valid when others are added, so callers may hold one while more volumes are gathered.
    return geometries_[volume];
}

// Looks the entry up with find so that asking does not create one, and hides an entry whose fsstat
// report gave nothing.
const DriveGeometry* StartSectorResolver::geometry(std::string_view path) const {
    const auto found = geometries_.find(volumeFor(path));
    return found == geometries_.end() || !found->second.gotDriveParameters ? nullptr
                                                                           : &found->second;
}

bool StartSectorResolver::triedVolume(std::string_view path) const {
    const auto found = geometries_.find(volumeFor(replaced(path, '/', '\\')));
    return found != geometries_.end() && found->second.tried;
}

DataAttribute StartSectorResolver::dataAttributeOf(std::string_view path, std::uint64_t inode) {
    const std::string volume = volumeFor(replaced(path, '/', '\\'));
    DriveGeometry& geometry = geometryOf(volume);
    // The entry may have just been created here without gather, which otherwise sets volumePath;
    // istat needs it as an argument.
    geometry.volumePath = volume;
    return readDataAttribute(geometry, inode);
}

void StartSectorResolver::gatherTargetDrive() {
    if (!isWindows(settings_.platform)) {
        return;
    }
    // Tests tried, not success, so a target drive that fsstat could not read is not asked about
    // again here.
    if (!geometryOf(volumeFor(settings_.targetFolder)).tried) {
        getDriveParameters(settings_.targetFolder);
    }
}

std::string StartSectorResolver::sayRunWideCause() {
    std::optional<std::string> cause = sharedCause(settings_.targetFolder);
    if (!cause) {
        return {};
    }
    sayOnce(*cause);
    return *cause;
}

// Checks from the widest cause to the narrowest: the platform, the tools, then the volume that
// holds path. A volume not yet tried has no known cause, so nullopt can also mean that nothing is
// known yet.
std::optional<std::string> StartSectorResolver::sharedCause(std::string_view path) {
    if (!isWindows(settings_.platform)) {
        return std::string(kOnlyOnWindows);
    }
    if (!toolsMissing_.empty()) {
        return toolsCause(toolsMissing_);
    }
    const DriveGeometry& geometry = geometryOf(volumeFor(path));
    return geometry.tried ? volumeCause(geometry) : std::nullopt;
}

void StartSectorResolver::sayOnce(const std::string& cause) {
    // insert reports whether the text was new, so a cause is printed and logged the first time
    // only. The text is the key: two volumes with different names give two messages.
    if (said_.insert(cause).second) {
        const std::string line = fmt::format("{}: {}", kNotFoundHeading, cause);
        output_.print(line);
        log_.warning(line);
    }
}

// The order of the checks matters: the first one guarantees that fileSystemType is set before it
// is read, and the NTFS check comes before the one on sizes so that another file system is named
// as the reason.
std::optional<std::string> StartSectorResolver::volumeCause(const DriveGeometry& geometry) const {
    if (!geometry.gotDriveParameters || !geometry.fileSystemType) {
        return fmt::format(
            "fsstat could not read the volume {} ({}){}", geometry.volumePath,
            geometry.fsstatMessage.empty() ? "it printed nothing" : geometry.fsstatMessage,
            platform::isUserAnAdmin() ? ""
                                      : "; reading a drive needs administrator rights: start the "
                                        "program as administrator");
    }
    if (*geometry.fileSystemType != kNtfs) {
        return fmt::format("the volume {} holds {}, not NTFS: start sectors are found on NTFS only",
                           geometry.volumePath, *geometry.fileSystemType);
    }
    if (!geometry.sectorsPerCluster) {
        return fmt::format("fsstat did not report the sector and cluster sizes of {}",
                           geometry.volumePath);
    }
    return std::nullopt;
}

void StartSectorResolver::getDriveParameters(std::string_view path) {
    // Forward slashes become backslashes first, so the designator printed for a UNC path has the
    // usual Windows form.
    const std::string shown = replaced(path, '/', '\\');
    gather(volumeFor(shown), driveDesignator(shown));
}

// Runs fsstat for one volume and fills its entry: first the report's fields, then the sectors per
// cluster derived from them. An unreadable volume is not thrown but left with gotDriveParameters
// false, which volumeCause and startSectorOnVolume turn into their own messages.
DriveGeometry& StartSectorResolver::gather(const std::string& volume, std::string_view shownName) {
    output_.setStatus(kStatusText);
    output_.print(shownName);
    DriveGeometry& geometry = geometryOf(volume);
    geometry.volumePath = volume;
    // Set before the command runs, so a failed attempt counts too and getStartSector does not
    // repeat fsstat for each file on a bad volume.
    geometry.tried = true;
    // Without a drive-analysis log fsstat's report is read from its output.
    const bool logged = !settings_.driveLog.empty();
    const std::vector<std::string> argv{tools_.program("fsstat"), geometry.volumePath};
    const CommandOutcome fsstat =
        logged ? runCommand(argv, output_, driveLogFile()) : runCommand(argv, output_);
    if (!fsstat.started) {
        // Kept for the whole resolver, not for this volume: from here on getStartSector reports
        // the tools as missing for files on other drives as well.
        toolsMissing_ = fsstat.output;
    }
    geometry.fsstatMessage = joined(fsstat.lines, "; ");
    output_.print("Parsing FSSTAT Value");
    if (logged) {
        readDriveLog(geometry);
    } else if (fsstat.started) {
        readDriveReport(geometry, fsstat.lines);
    }
    computeSectorsPerCluster(geometry);
    if (geometry.gotDriveParameters) {
        log_.info(
            fmt::format("Drive parameters of {}: file system {}, sector size {}, cluster size {}, "
                        "MFT entry size {}",
                        geometry.volumePath, geometry.fileSystemType.value_or("?"),
                        geometry.sectorSize.value_or("?"), geometry.clusterSize.value_or("?"),
                        geometry.mftEntrySize ? std::to_string(*geometry.mftEntrySize) : "?"));
    } else {
        log_.warning(fmt::format("fsstat reported nothing for {}: {}", geometry.volumePath,
                                 fsstat.output.empty() ? "no output" : fsstat.output));
    }
    return geometry;
}

void StartSectorResolver::readDriveLog(DriveGeometry& geometry) {
    const std::filesystem::path logFile = driveLogFile();
    platform::FileStream in;
    in.open(utf8Of(logFile));
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        // Lines may end in CR LF, and getline removes only the LF.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    // A log that did not open yields no lines, so the call below changes nothing in the geometry
    // and the volume counts as unread.
    if (!in.isOpen()) {
        output_.print("Unable to parse " + utf8Of(logFile));
    }
    readDriveReport(geometry, lines);
}

// The lines of fsstat's report; the first is its heading.
void StartSectorResolver::readDriveReport(DriveGeometry& geometry,
                                          const std::vector<std::string>& lines) {
    // Starting at 1 skips the heading, so a report of one line or none leaves gotDriveParameters
    // false. When a label occurs on several lines, the last value is the one kept.
    for (std::size_t at = 1; at < lines.size(); ++at) {
        const std::string& line = lines[at];
        if (auto value = valueAfterLabel(line, "File System Type:")) {
            geometry.fileSystemType = *value;
            output_.print("File System Detected: " + *value);
        }
        if (auto value = valueAfterLabel(line, "Sector Size:")) {
            geometry.sectorSize = *value;
            output_.print("Sector Size Detected: " + *value);
        }
        if (auto value = valueAfterLabel(line, "Cluster Size:")) {
            geometry.clusterSize = *value;
            output_.print("Cluster Size Detected: " + *value);
        }
        if (auto value = valueAfterLabel(line, "Size of MFT Entries:")) {
            // This value is followed by a unit, as in "1024 bytes", so only the leading number is
            // taken. Without one the size stays unset, which matters first when a resident file
            // needs it.
            if (const auto bytes = leadingDecimal(*value)) {
                geometry.mftEntrySize = *bytes;
            }
        }
        geometry.gotDriveParameters = true;
    }
}

// Both sizes must be plain decimal numbers. With 512-byte sectors and 4096-byte clusters the
// result is 4096 / 512 = 8. If either is unusable, sectorsPerCluster stays unset, and volumeCause
// then reports the volume as unusable.
void StartSectorResolver::computeSectorsPerCluster(DriveGeometry& geometry) {
    const auto sector = geometry.sectorSize ? parseDecimal(*geometry.sectorSize) : std::nullopt;
    const auto cluster = geometry.clusterSize ? parseDecimal(*geometry.clusterSize) : std::nullopt;
    if (!sector || !cluster || *sector == 0) {
        output_.print("Unable to Calculate SPS value");
        return;
    }
    geometry.sectorsPerCluster = *cluster / *sector;
    output_.print(fmt::format("{} Sectors per Cluster", *geometry.sectorsPerCluster));
}

// ifind takes the path inside the volume with forward slashes and no drive. "C:\dir\file" loses
// "C:", then the backslashes at its ends, and is passed as "dir/file" together with the volume
// name.
std::uint64_t StartSectorResolver::getFileInode(std::string_view path) {
    const std::string windowsPath = replaced(path, '/', '\\');
    const std::string designator = driveDesignator(windowsPath);
    const std::string inVolume = replaced(
        strippedOf(std::string_view(windowsPath).substr(designator.size()), '\\'), '\\', '/');
    return inodeOf(volumeFor(windowsPath), inVolume);
}

std::uint64_t StartSectorResolver::inodeOf(const std::string& volume,
                                           const std::string& pathInVolume) {
    output_.print(fmt::format("{} -a -n \"{}\" {}", tools_.name("ifind"), pathInVolume, volume));
    const std::string found =
        getCommandStdout({tools_.program("ifind"), "-a", "-n", pathInVolume, volume});
    // parseDecimal accepts digits only, so the line end around ifind's number has to go first.
    // Output that is not a number is quoted in the error as ifind's own explanation.
    const auto first = found.find_first_not_of(" \t\r\n\v\f");
    const std::string trimmedOutput =
        first == std::string::npos
            ? std::string()
            : found.substr(first, found.find_last_not_of(" \t\r\n\v\f") - first + 1);
    if (const auto inode = parseDecimal(trimmedOutput)) {
        return *inode;
    }
    throw TavrinError(fmt::format("ifind found no MFT entry for \"{}\" on {}: {}", pathInVolume,
                                  volume,
                                  trimmedOutput.empty() ? "it printed nothing" : trimmedOutput));
}

// Forward slashes are replaced up front because every later step takes the Windows form. Geometry
// is gathered on the first file of each volume, then shared causes are checked, and only then are
// ifind and istat run for the file itself.
StartSectorResult StartSectorResolver::getStartSector(std::string_view path) {
    const std::string windowsPath = replaced(path, '/', '\\');
    if (isWindows(settings_.platform) && toolsMissing_.empty() &&
        !geometryOf(volumeFor(windowsPath)).tried) {
        const std::string rule(45, '-');
        output_.print(rule);
        output_.print("Analyzing Disk Structure...");
        output_.print(rule);
        getDriveParameters(windowsPath);
    }
    // A cause that holds for the whole run or volume is said once, at the first file it stops.
    if (const std::optional<std::string> cause = sharedCause(windowsPath)) {
        sayOnce(*cause);
        return {0, *cause, true};
    }
    try {
        const std::uint64_t sector = sectorOfFile(geometryOf(volumeFor(windowsPath)), windowsPath);
        output_.print(fmt::format("Start Sector: {}", sector));
        return {sector, {}, false};
    } catch (const OutputError&) {
        // A failure of the run's own output must reach the caller; turned into a result, it would
        // pass for a problem with this one file.
        throw;
    } catch (const TavrinError& failure) {
        return {0, failure.what(), false};
    }
}

std::uint64_t StartSectorResolver::sectorOfFile(DriveGeometry& geometry,
                                                const std::string& windowsPath) {
    const std::uint64_t inode = getFileInode(windowsPath);
    const std::uint64_t sector = sectorOnNtfs(geometry, inode);
    // sectorOnNtfs returns 0 when the data has no first cluster. It becomes an error here so that
    // getStartSector gives the file a reason and does not report 0 as a sector that was found.
    if (sector == 0) {
        throw TavrinError(
            fmt::format("MFT entry {} on {} has no cluster for its first byte (the file begins "
                        "sparse or has no data clusters)",
                        inode, geometry.volumePath));
    }
    return sector;
}

// Takes the volume name as given, without volumeFor, driveVolumes or a platform check, so an image
// file works on other systems too. Failures are thrown, not said once.
std::uint64_t StartSectorResolver::startSectorOnVolume(std::string_view volume,
                                                       std::string_view pathInVolume) {
    // A pointer, because it may be set again from gather's result. The test below is on success
    // and not on tried, so a volume that failed earlier is asked about again.
    DriveGeometry* geometry = &geometryOf(std::string(volume));
    if (!geometry->gotDriveParameters) {
        geometry = &gather(std::string(volume), volume);
    }
    if (!geometry->gotDriveParameters || !geometry->fileSystemType) {
        throw TavrinError(fmt::format("fsstat could not read the volume {}", volume));
    }
    if (*geometry->fileSystemType != kNtfs) {
        throw TavrinError(
            fmt::format("{} holds a {} file system, not NTFS", volume, *geometry->fileSystemType));
    }
    const std::uint64_t inode = inodeOf(std::string(volume), strippedOf(pathInVolume, '/'));
    const std::uint64_t sector = sectorOnNtfs(*geometry, inode);
    output_.print(fmt::format("Start Sector: {}", sector));
    return sector;
}

// Sectors are counted from the start of the volume: with 8 sectors per cluster and a first run at
// cluster 786432, the sector is 8 x 786432 = 6291456. Resident content has no clusters of its own
// and goes to residentSector.
std::uint64_t StartSectorResolver::sectorOnNtfs(DriveGeometry& geometry, std::uint64_t inode) {
    if (!geometry.sectorsPerCluster) {
        throw TavrinError(
            fmt::format("The sectors per cluster of {} are not known", geometry.volumePath));
    }
    const DataAttribute data = readDataAttribute(geometry, inode);
    if (!data.found) {
        throw TavrinError(
            fmt::format("MFT entry {} on {} has no unnamed $DATA attribute (is it a folder?)",
                        inode, geometry.volumePath));
    }
    if (data.resident) {
        return residentSector(geometry, inode);
    }
    // An empty run list means no data clusters, and a first run without a start is sparse; both
    // give 0.
    if (data.runs.empty() || !data.runs.front().startCluster) {
        return 0;
    }
    return checkedProduct(*geometry.sectorsPerCluster, *data.runs.front().startCluster);
}

DataAttribute StartSectorResolver::readDataAttribute(const DriveGeometry& geometry,
                                                     std::uint64_t inode) {
    const std::vector<std::string> istat{tools_.program("istat"), "-r", geometry.volumePath,
                                         std::to_string(inode)};
    // Without a scratch folder the report is taken from istat's standard output, so nothing is
    // written to disk for it.
    if (settings_.scratchFolder.empty()) {
        return unnamedDataAttribute(getCommandReport(istat));
    }
    const std::filesystem::path scratch = istatScratchFile();
    // The scratch file has one fixed name for all entries, so its report must be read before istat
    // is run again. A resident file needs this twice: once for its own entry and, the first time
    // on a volume, once for entry 0.
    runCommand(istat, output_, scratch);
    return unnamedDataAttribute(savedReport(scratch));
}

// The file's data lies in its MFT entry, so the entry's place within the MFT is located. Entry 5
// with 1024-byte entries begins at byte 5120 of the MFT. With 4096-byte clusters, 512-byte sectors
// and a first MFT run of at least two clusters at 786432, that is cluster 786433, two sectors in:
// 786433 x 8 + 2 = 6291466.
std::uint64_t StartSectorResolver::residentSector(DriveGeometry& geometry, std::uint64_t inode) {
    // A filled run list means that an earlier resident file already located this volume's MFT,
    // which saves another istat run.
    if (geometry.mftRuns.empty()) {
        findMft(geometry);
    } else {
        output_.print(
            fmt::format("Using previously identifed MFT location: {}", *geometry.mftStartSector));
    }
    if (!geometry.mftEntrySize) {
        throw TavrinError(fmt::format("fsstat did not report the size of MFT entries on {}",
                                      geometry.volumePath));
    }
    const std::uint64_t sectorSize =
        requiredNumber(geometry.sectorSize, "sector size", geometry.volumePath);
    const std::uint64_t clusterSize =
        requiredNumber(geometry.clusterSize, "cluster size", geometry.volumePath);
    // The MFT can be fragmented, so the offset is followed through all its runs and not simply
    // added to the MFT's first sector.
    return sectorOfStreamOffset(geometry.mftRuns, checkedProduct(inode, *geometry.mftEntrySize),
                                clusterSize, sectorSize);
}

// Entry 0 of an NTFS volume describes the MFT itself. It is read with readDataAttribute directly,
// as going through sectorOnNtfs would keep only the first run's sector and lose the run list.
// sectorsPerCluster must be set already; sectorOnNtfs checks it before this path is reached.
void StartSectorResolver::findMft(DriveGeometry& geometry) {
    output_.print("Need to Get MFT Lccation");
    const DataAttribute mft = readDataAttribute(geometry, 0);
    if (!mft.found || mft.resident || mft.runs.empty() || !mft.runs.front().startCluster) {
        throw TavrinError(fmt::format("istat showed no run list for the MFT (entry 0) of {}",
                                      geometry.volumePath));
    }
    geometry.mftRuns = mft.runs;
    geometry.mftStartSector =
        checkedProduct(*geometry.sectorsPerCluster, *mft.runs.front().startCluster);
    output_.print(fmt::format("MFT Starts at {}", *geometry.mftStartSector));
}

}  // namespace tavrin
