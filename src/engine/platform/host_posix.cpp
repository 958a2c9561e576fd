// What the engine asks of the machine it runs on: the POSIX half (Linux, macOS).
#if !defined(_WIN32)
#include <openssl/rand.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "engine/base/platform_kind.h"
#include "engine/base/resource_path.h"
#include "engine/platform/host_info.h"
#include "engine/platform/program_file.h"

namespace tavrin {

// Answers the engine's questions about the host with plain POSIX calls, asking the system afresh
// each time and keeping nothing between calls. A refused question gives a fallback value or false
// instead of an exception. The functions meet only in process-wide state: appendToSearchPath
// writes PATH through setEnvironmentVariable, and lastErrorText reads the errno an earlier call
// left.
std::string hostPlatformDescription() {
    utsname names{};
    if (uname(&names) != 0) {
        return "Unknown";
    }
#if defined(__APPLE__)
    // The kernel calls itself Darwin there, so the name is fixed here instead of taken from
    // sysname.
    const std::string system = "macOS";
#else
    const std::string system = names.sysname;
#endif
    return system + "-" + names.release + "-" + names.machine;
}

namespace platform {

std::string networkName() {
    char name[256] = {};
    // One byte is held back so that a name cut short still ends in a zero.
    if (gethostname(name, sizeof name - 1) != 0) {
        return "";
    }
    return name;
}

std::string machineArchitecture() {
    utsname names{};
    return uname(&names) == 0 ? names.machine : "unknown";
}

std::string currentDirectory() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? buffer : ".";
}

bool setEnvironmentVariable(const std::string& name, const std::string& value) {
    // The 1 asks for an existing value to be replaced; without it appendToSearchPath could not
    // change a PATH that is already set.
    return setenv(name.c_str(), value.c_str(), 1) == 0;
}

std::string programFile() {
    std::error_code error;
    const std::filesystem::path file = std::filesystem::read_symlink("/proc/self/exe", error);
    // Where there is no /proc the link cannot be read, and the error code turns that into empty
    // text.
    return error ? std::string() : file.string();
}

void appendToSearchPath(const std::string& folder) {
    const char* path = std::getenv("PATH");
    const std::string joined =
        pathWithFolderAppended(path ? path : "", folder, PlatformKind::Linux);
    setEnvironmentVariable("PATH", joined);
}

std::string lastErrorText() {
    // Call it straight after the failure, since any library call in between may change errno.
    return std::strerror(errno);
}

std::uint64_t processId() {
    return static_cast<std::uint64_t>(::getpid());
}

bool processIsAlive(std::uint64_t id) {
    // Signal 0 only asks: EPERM means the process is there but belongs to another user.
    const auto pid = static_cast<pid_t>(id);
    // The round trip rejects an id too large for pid_t: 4294967297 would narrow to 1 in 32 bits
    // and ask about the wrong process. Zero and negative values are kept out because kill takes
    // them as process groups.
    return static_cast<std::uint64_t>(pid) == id && pid > 0 &&
           (::kill(pid, 0) == 0 || errno == EPERM);
}

bool isTerminal(int fd) {
    return isatty(fd) == 1;
}

int terminalColumns(int fd) {
    winsize size{};
    return ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

bool localTime(std::int64_t seconds, std::tm& local) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    // The cast back catches a time_t too narrow for the moment; localtime_r itself gives null when
    // the year does not fit.
    return static_cast<std::int64_t>(t) == seconds && localtime_r(&t, &local) != nullptr;
}

bool randomBytes(void* data, std::size_t n) {
    return RAND_bytes(static_cast<unsigned char*>(data), static_cast<int>(n)) == 1;
}

std::vector<std::string> utf8Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

std::string pathText(const std::filesystem::path& path) {
    return path.string();
}

}  // namespace platform
}  // namespace tavrin
#endif
