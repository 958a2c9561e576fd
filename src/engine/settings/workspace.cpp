/*
 * Settles where TavData lives, builds the paths inside it, creates the folders and starts the
 * day's log. workDirectoryOfThisProgram gathers the process's paths and environment and passes
 * them to decideWorkDirectory and installedWorkDirectory, which work from their arguments alone.
 * The folder chosen goes to Workspace::at, which only composes text; ensure then creates the
 * folders on disk. The log file lies in the Logs folder, so ensure belongs before openDaysLog, and
 * writeStartEntries needs the log already open.
 */
#include "engine/settings/workspace.h"

#include <fmt/format.h>

#include <cstdlib>

#include "engine/base/path_form.h"
#include "engine/base/tavrin_error.h"
#include "engine/log/run_log.h"
#include "engine/platform/file_access.h"
#include "engine/platform/host_info.h"
#include "engine/platform/program_file.h"

namespace tavrin {

namespace {

// The folder part of a path cut at the platform separator; "." when there is none.
std::string parentOf(std::string_view path, char separator) {
    const std::size_t cut = path.rfind(separator);
    if (cut == std::string_view::npos) {
        return ".";
    }
    // A separator at position 0 is the root itself: "/tavrin" gives "/", where the substr below
    // would give an empty path.
    if (cut == 0) {
        return std::string(1, separator);
    }
    return std::string(path.substr(0, cut));
}

// Climbing too far does no harm, because parentOf maps "." to "." and the root "/" to itself.
std::string ancestor(std::string folder, int levels, char separator) {
    for (int i = 0; i < levels; ++i) {
        folder = parentOf(folder, separator);
    }
    return folder;
}

}  // namespace

std::string decideWorkDirectory(PlatformKind kind, std::string_view programPath,
                                std::string_view currentDirectory, Output& out) {
    const char sep = separatorFor(kind);
    switch (kind) {
        case PlatformKind::Windows:
            // Beside the program, wherever it is started from: the stick it runs from, never
            // the examined system's current folder (C:\Windows\System32 for an elevated
            // prompt).
            return parentOf(programPath, sep) == "." ? std::string(currentDirectory)
                                                     : parentOf(programPath, sep);
        case PlatformKind::Mac:
            out.print("MacOS Detected in global");
            // parentOf drops the file name before the levels are counted:
            // "/Applications/Tavrin.app/Contents/MacOS/tavrin" gives ".../Contents/MacOS", and
            // three levels up from there is "/Applications".
            return ancestor(parentOf(programPath, sep), 3, sep);
        case PlatformKind::Linux:
            out.print("Linux Detected in global");
            // "/opt/tavrin/bin/tavrin" gives "/opt/tavrin".
            return ancestor(parentOf(programPath, sep), 1, sep);
        case PlatformKind::Other:
            break;
    }
    // Other platforms share the single level of linux but print nothing.
    return ancestor(parentOf(programPath, sep), 1, sep);
}

std::string installedWorkDirectory(PlatformKind kind, std::string_view programFile,
                                   const UserDataFolders& folders,
                                   std::string_view currentDirectory) {
    // The slash closing "/usr/" keeps a sibling such as "/usrdata/tavrin" out. The empty result
    // tells the caller to use the portable folder.
    if (kind != PlatformKind::Linux || !programFile.starts_with("/usr/")) {
        return {};
    }
    // Relative values are invalid by the XDG base-directory rules and are ignored.
    if (folders.xdgDataHome.starts_with('/')) {
        return folders.xdgDataHome + "/Tavrin";
    }
    if (folders.home.starts_with('/')) {
        return folders.home + "/.local/share/Tavrin";
    }
    return std::string(currentDirectory);
}

std::string workDirectoryOfThisProgram(PlatformKind kind, std::string_view programPath,
                                       Output& out) {
    const std::string currentDirectory = platform::currentDirectory();
    // On windows the program's own file, as the system knows it: what it was started by may
    // name no folder at all (a name found on the search path).
    const std::string ownFile = isWindows(kind) ? platform::programFile() : std::string();
    // Called even when the installed folder wins below, since this call prints the platform line.
    // An empty ownFile, as on every platform but windows, falls back to the path the program was
    // started by.
    const std::string portable = decideWorkDirectory(
        kind, ownFile.empty() ? programPath : std::string_view(ownFile), currentDirectory, out);
    // getenv gives null for an unset variable, from which no std::string may be built. The empty
    // text used instead fails the leading "/" test in installedWorkDirectory, so unset and empty
    // count alike.
    const auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value ? value : "");
    };
    const std::string installed =
        installedWorkDirectory(kind, platform::programFile(),
                               {variable("XDG_DATA_HOME"), variable("HOME")}, currentDirectory);
    return installed.empty() ? portable : installed;
}

// The trailing separator lets callers append a bare file name, as openDaysLog does. The paths are
// composed with "/" and converted as a whole, while workDirectory is kept as it was given.
Workspace Workspace::at(std::string_view workDirectory, PlatformKind kind) {
    const auto folder = [&](std::string_view name) {
        return toPlatformForm(fmt::format("{}/TavData/{}/", workDirectory, name), kind);
    };
    return {kind,           std::string(workDirectory), folder("Settings"), folder("Logs"),
            folder("Temp"), folder("Extractions")};
}

void Workspace::ensure() const {
    struct Step {
        const std::string& path;
        bool allLevels;
    };
    // Logs must come before Temp: making it with all its levels also makes TavData, the parent
    // that Temp, created as a single level, relies on. The first failure throws, so the folders
    // after it are not attempted.
    for (const Step& step :
         {Step{logs, true}, Step{settings, true}, Step{temp, false}, Step{extractions, true}}) {
        const platform::Outcome made =
            step.allLevels ? platform::makeFolders(step.path) : platform::makeFolder(step.path);
        if (!made) {
            throw TavrinError(fmt::format(
                "Cannot create the folder {}: {}. Choose a work directory you may write to.",
                step.path, made.failure()));
        }
    }
}

void openDaysLog(RunLog& log, const Workspace& workspace) {
    const std::string file = workspace.logs + RunLog::todaysFileName();
    if (!log.open(file)) {
        throw TavrinError(
            fmt::format("Cannot open the log file {}: {}", file, platform::lastErrorText()));
    }
}

std::string runtimeDescription() {
    const std::string compiler = platform::compilerDescription();
    // __cplusplus holds the year and month of the standard: 202002 / 100 is 2020, and 2020 % 100
    // is 20, giving "C++20". The date and time are those of compiling this source file, not of
    // linking the program.
    return fmt::format("Runtime: C++{} built with {} on {} {} for {}", __cplusplus / 100 % 100,
                       compiler, __DATE__, __TIME__, platform::machineArchitecture());
}

void writeStartEntries(RunLog& log, PlatformKind kind, std::string_view platformDescription) {
    log.info("Program Started");
    log.info("");
    log.info(fmt::format("Welcome to {} {} New Scan Started", kProgramName, kProgramVersion));
    log.info(fmt::format("Detected Operating System: {}", platformDescription));
    log.info(runtimeDescription());
    if (isWindows(kind)) {
        const char* computer = std::getenv("COMPUTERNAME");
        log.info(fmt::format("Detected Operating System Host Name: {}", computer ? computer : ""));
    }
    log.info(platform::networkName());
    log.info("");
}

}  // namespace tavrin
