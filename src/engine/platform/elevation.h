#pragma once
// Rights of the running process and the ways to gain full rights: the real user ID (0 is root)
// on systems that have user IDs, the Windows shell's administrator test, a copy of the program
// started with administrator rights on Windows, the X display opened to the local root user,
// and the process replaced by "sudo" running the program's own command line.
#include <string>
#include <vector>

#include "engine/platform/outcome.h"

namespace tavrin::platform {

// The process's real user ID; -1 where the system has no user IDs (Windows).
int realUserId();

// Whether the Windows shell counts the user as an administrator (IsUserAnAdmin); false on
// systems without that test.
bool isUserAnAdmin();

// Windows: enables the backup privilege of an elevated process, so that evidence opened with
// backup semantics is read whatever its access list says. Done at once on other systems.
Outcome enableBackupReading();

// Windows: starts a copy of this program with administrator rights, the system asking for the
// user's consent. Throws TavrinError when the copy cannot be started (refused consent
// included), and on systems without that facility.
void relaunchAsAdmin();

// Asks the X server's access control to admit the local root user, and only that user, to the
// current display ("xhost +si:localuser:root"). The outcome is ignored; does nothing where
// there is no X display to open.
void admitRootToDisplay();

// The counterpart, at the end of the copy of the program that sudo started: takes the local
// root user off the display's access list again ("xhost -si:localuser:root"), so the grant
// lasts only as long as the program that needed it. Does nothing in a program not started by
// sudo, or where there is no X display.
void revokeRootFromDisplay();

// Replaces the current process by "sudo", found on the executable search path, with
// `programArgv` (argument 0 included, in order) as its arguments. Returns only when the
// process could not be replaced, with the system's reason; on systems without sudo it returns
// at once.
Outcome replaceProcessWithSudo(const std::vector<std::string>& programArgv);

// Ends the process at once with the status, running no clean-up (no destructors, no handlers).
[[noreturn]] void endProcessNow(int status);

}  // namespace tavrin::platform
