#pragma once
// Where Tavrin keeps everything it writes: TavData under the work directory, with the Settings,
// Logs, Temp and Extractions folders, each path in platform form and ending with a separator.
#include <string>
#include <string_view>

#include "engine/base/output.h"
#include "engine/base/platform_kind.h"
#include "engine/base/version.h"

namespace tavrin {

inline constexpr std::string_view kProgramName = "Tavrin";
inline constexpr std::string_view kProgramVersion = kTavrinVersion;

// The work directory: on windows the program's own folder (the current directory only when the
// path names no folder); on linux the parent of the program's folder; on mac three levels above
// the program's folder (the folder holding the .app). The program path is the first
// command-line argument as given (on windows the program's file as the system gives it), so a
// bare name gives ".".
// Prints "Linux Detected in global" or "MacOS Detected in global" as it decides.
std::string decideWorkDirectory(PlatformKind kind, std::string_view programPath,
                                std::string_view currentDirectory, Output& out);

// The user's own data folders as the environment names them ($XDG_DATA_HOME, $HOME).
struct UserDataFolders {
    std::string xdgDataHome;
    std::string home;
};

// A program installed under /usr (its own file, links resolved, in /usr/bin, /usr/local/bin...)
// may not write beside itself, so on linux it keeps TavData in the user's data folder:
// "$XDG_DATA_HOME/Tavrin" when XDG_DATA_HOME is an absolute path, else "$HOME/.local/share/Tavrin",
// else the current directory. Empty for a program anywhere else: it keeps the portable layout.
std::string installedWorkDirectory(PlatformKind kind, std::string_view programFile,
                                   const UserDataFolders& folders,
                                   std::string_view currentDirectory);

// The work directory of this process: installedWorkDirectory for this program and user when it
// is installed, decideWorkDirectory otherwise (which prints its line either way).
std::string workDirectoryOfThisProgram(PlatformKind kind, std::string_view programPath,
                                       Output& out);

struct Workspace {
    PlatformKind kind = PlatformKind::Linux;
    std::string workDirectory;
    std::string settings;
    std::string logs;
    std::string temp;
    std::string extractions;

    static Workspace at(std::string_view workDirectory, PlatformKind kind);
    // Creates Logs, Settings, Temp and Extractions in that order (Temp only its last level).
    // Throws TavrinError naming the folder that could not be created.
    void ensure() const;
};

class RunLog;

// Opens the day's log in the Logs folder; throws TavrinError when it cannot be opened.
void openDaysLog(RunLog& log, const Workspace& workspace);

// The entries every start writes once the log is open, in their fixed order.
void writeStartEntries(RunLog& log, PlatformKind kind, std::string_view platformDescription);

// "Runtime: <language> built with <compiler> <version> on <build date> for <architecture>"
std::string runtimeDescription();

}  // namespace tavrin
