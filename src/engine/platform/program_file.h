#pragma once
// Where the running program's own file is.
#include <string>

namespace tavrin::platform {

// The program's own file with symbolic links resolved ("/usr/bin/tavrin-cli"); empty when the
// system does not tell.
std::string programFile();

}  // namespace tavrin::platform
