// Rights and elevation on the three systems. Windows asks the shell; the others ask for the
// real user ID and run "sudo" in place of the process.
#include "engine/platform/elevation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "engine/base/tavrin_error.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first: the shell headers need its types.
#include <shellapi.h>
#include <shlobj.h>

#include "engine/platform/windows_support.h"
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
extern char** environ;
#endif

namespace tavrin::platform {

#ifdef _WIN32

int realUserId() {
    return -1;
}

bool isUserAnAdmin() {
    return IsUserAnAdmin() != FALSE;
}

void relaunchAsAdmin() {
    // 32768 wide characters is about the longest path Windows can give.
    wchar_t program[32768];
    const DWORD length = GetModuleFileNameW(nullptr, program, DWORD(std::size(program)));
    // Zero means failure; a length equal to the buffer size means the path was cut short, and a
    // cut path must not be started.
    if (length == 0 || length >= std::size(program)) {
        throw TavrinError("The program's own path could not be read (error " +
                          std::to_string(GetLastError()) + ")");
    }
    // The "runas" verb makes the shell ask for consent. The returned handle is really a number:
    // above 32 is success, anything up to 32 is an error code.
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"runas", program, nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32) {
        throw TavrinError("Starting the program with administrator rights failed (error " +
                          std::to_string(result) + ")");
    }
}

void admitRootToDisplay() {}

void revokeRootFromDisplay() {}

Outcome enableBackupReading() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        return Outcome::failed(win::lastSystemMessage());
    }
    TOKEN_PRIVILEGES privileges{};
    // One privilege is requested; its identifier is looked up by name below, since it is not a
    // fixed value.
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    Outcome outcome;
    if (!LookupPrivilegeValueW(nullptr, SE_BACKUP_NAME, &privileges.Privileges[0].Luid) ||
        !AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr)) {
        outcome = Outcome::failed(win::lastSystemMessage());
    } else if (GetLastError() == ERROR_NOT_ALL_ASSIGNED) {
        // The call succeeds but leaves the privilege off when the account does not hold it.
        outcome = Outcome::failed(win::systemMessage(ERROR_NOT_ALL_ASSIGNED));
    }
    // Both failure messages are taken before this call, which could change the last error.
    CloseHandle(token);
    return outcome;
}

Outcome replaceProcessWithSudo(const std::vector<std::string>&) {
    return Outcome::failed("sudo is not available on Windows");
}

void endProcessNow(int status) {
    ExitProcess(UINT(status));
}

#else

int realUserId() {
    return int(getuid());
}

bool isUserAnAdmin() {
    return false;
}

void relaunchAsAdmin() {
    throw TavrinError("Starting the program with administrator rights needs Windows");
}

namespace {

// Runs xhost with one argument on the current display, its output discarded, its outcome
// ignored.
void runXhost(const char* argument) {
#ifdef __APPLE__
    (void)argument;
#else
    // Without a display there is no access list to change, so no process is started.
    if (std::getenv("DISPLAY") == nullptr) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The argument vector needs writable char pointers, so both texts are copied into strings that
    // live until the child has started.
    std::string program = "xhost";
    std::string grant = argument;
    char* argv[] = {program.data(), grant.data(), nullptr};
    pid_t child = -1;
    // posix_spawnp returns an error number, not -1; when xhost is not installed there is normally
    // no child to wait for.
    if (posix_spawnp(&child, program.c_str(), &actions, nullptr, argv, environ) == 0) {
        int status = 0;
        // Waiting leaves no zombie and makes sure the access list is settled before the caller
        // goes on. A signal may interrupt the wait, which is then repeated.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    posix_spawn_file_actions_destroy(&actions);
#endif
}

}  // namespace

void admitRootToDisplay() {
    runXhost("+si:localuser:root");
}

void revokeRootFromDisplay() {
    // Root alone is not enough: sudo sets SUDO_USER, so a program started directly by root leaves
    // the display's list as it is.
    if (::geteuid() == 0 && std::getenv("SUDO_USER") != nullptr) {
        runXhost("-si:localuser:root");
    }
}

Outcome enableBackupReading() {
    return {};
}

Outcome replaceProcessWithSudo(const std::vector<std::string>& programArgv) {
    std::vector<std::string> arguments{"sudo"};
    arguments.insert(arguments.end(), programArgv.begin(), programArgv.end());
    // These pointers refer into arguments, which must not change from here until execvp() has read
    // them.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // Lines still buffered would be lost with the process image.
    std::fflush(nullptr);
    // On success this call does not return, so the line after it is reached only on failure, with
    // errno telling why.
    execvp("sudo", argv.data());
    return Outcome::failed(std::strerror(errno));
}

// _Exit skips atexit handlers and static destructors, and buffered output may stay unwritten.
void endProcessNow(int status) {
    std::_Exit(status);
}

#endif

}  // namespace tavrin::platform
