#pragma once
// Facts about the machine: its network name, processor architecture, the process's current
// directory, and the text of the last system error; local time, random bytes, the program's
// arguments as UTF-8, and the compiler that built it.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/platform_kind.h"

namespace tavrin::platform {

std::string networkName();
std::string machineArchitecture();
std::string currentDirectory();
std::string lastErrorText();
// This process's id, and whether a process of that id runs on this machine now.
std::uint64_t processId();
bool processIsAlive(std::uint64_t id);
// Sets a variable of the process's environment (UTF-8 name and value), seen by the programs it
// starts; false when the system refuses it.
bool setEnvironmentVariable(const std::string& name, const std::string& value);
// Whether a file descriptor is a terminal (the CLI shows progress only on one).
bool isTerminal(int fd);
// The width in columns of the terminal a file descriptor is; 0 when it is none or will not say.
int terminalColumns(int fd);

// The local calendar time of a moment in seconds since 1970; false when the system cannot
// express it.
bool localTime(std::int64_t seconds, std::tm& local);

// Fills the buffer from the system's cryptographic random source; false when it gives none.
bool randomBytes(void* data, std::size_t n);

// The command line as UTF-8 (on Windows taken from the wide command line, since the narrow
// argv is in the ANSI code page).
std::vector<std::string> utf8Arguments(int argc, char** argv);

// A filesystem path as UTF-8 text, the form the file calls of this layer take.
std::string pathText(const std::filesystem::path& path);

// UTF-8 text as a filesystem path (a path built from narrow text takes the ANSI code page on
// Windows).
std::filesystem::path pathFromText(const std::string& text);

// "GCC 12.2.0", "Clang 16.0.6": the compiler that built the program.
std::string compilerDescription();

// The folder that holds the running program file, absolute, as UTF-8; empty when the system
// does not tell.
std::string programFolder();

// Appends a folder to the end of this process's executable search path (PATH), which the
// programs it starts inherit.
void appendToSearchPath(const std::string& folder);

// On windows, appends the Sleuth Kit folder beside the program file (sleuthKitFolderFor) to the
// search path and returns it, so fsstat.exe, ifind.exe and istat.exe are found there unless a
// copy earlier on the path is; elsewhere does nothing and returns an empty text.
std::string addSleuthKitFolderToSearchPath(PlatformKind kind, const std::string& baseFolder);

}  // namespace tavrin::platform

namespace tavrin {

// The description of the machine this process runs on: system name, release, version and
// processor architecture joined by hyphens (see kindFromDescription).
std::string hostPlatformDescription();

}  // namespace tavrin
