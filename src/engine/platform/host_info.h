#pragma once
// Facts about the machine: its network name, processor architecture, the process's current
// directory, and the text of the last system error.
#include <string>

namespace tavrin::platform {

std::string networkName();
std::string machineArchitecture();
std::string currentDirectory();
std::string lastErrorText();
// Whether a file descriptor is a terminal (the CLI shows progress only on one).
bool isTerminal(int fd);

}  // namespace tavrin::platform

namespace tavrin {

// The description of the machine this process runs on: system name, release, version and
// processor architecture joined by hyphens (see kindFromDescription).
std::string hostPlatformDescription();

}  // namespace tavrin
