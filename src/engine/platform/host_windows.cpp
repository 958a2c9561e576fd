// What the engine asks of the machine it runs on: the Windows half.
#if defined(_WIN32)
#include <windows.h>
// windows.h first: the system headers below need its types.
#include <bcrypt.h>
#include <fmt/format.h>
#include <io.h>
#include <shellapi.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/base/platform_kind.h"
#include "engine/base/resource_path.h"
#include "engine/platform/host_info.h"
#include "engine/platform/program_file.h"
#include "engine/platform/windows_support.h"

namespace tavrin {

namespace {

// The true version: GetVersionExW answers what the program's manifest claims to support.
bool systemVersion(RTL_OSVERSIONINFOW& info) {
    using Query = LONG(WINAPI*)(RTL_OSVERSIONINFOW*);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) {
        return false;
    }
    const auto query =
        reinterpret_cast<Query>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    info.dwOSVersionInfoSize = sizeof info;
    return query && query(&info) == 0;
}

}  // namespace

// "Windows-10-10.0.19045-AMD64": system, release, version and machine, as on the other systems.
std::string hostPlatformDescription() {
    RTL_OSVERSIONINFOW info{};
    if (!systemVersion(info)) {
        return "Windows";
    }
    const unsigned release = info.dwMajorVersion == 10 && info.dwBuildNumber >= 22000
                                 ? 11
                                 : static_cast<unsigned>(info.dwMajorVersion);
    return fmt::format("Windows-{}-{}.{}.{}-{}", release, info.dwMajorVersion, info.dwMinorVersion,
                       info.dwBuildNumber, platform::machineArchitecture());
}

namespace platform {

std::string networkName() {
    wchar_t name[256];
    DWORD length = static_cast<DWORD>(std::size(name));
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &length)) {
        return "";
    }
    return win::narrow(std::wstring_view(name, length));
}

std::string machineArchitecture() {
    SYSTEM_INFO info{};
    GetNativeSystemInfo(&info);
    switch (info.wProcessorArchitecture) {
        case PROCESSOR_ARCHITECTURE_AMD64:
            return "AMD64";
        case PROCESSOR_ARCHITECTURE_ARM64:
            return "ARM64";
        case PROCESSOR_ARCHITECTURE_INTEL:
            return "x86";
        default:
            return "unknown";
    }
}

std::string currentDirectory() {
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    std::wstring folder(needed, L'\0');
    const DWORD length = GetCurrentDirectoryW(needed, folder.data());
    if (length == 0 || length >= needed) {
        return ".";
    }
    folder.resize(length);
    return win::narrow(folder);
}

bool setEnvironmentVariable(const std::string& name, const std::string& value) {
    // The C runtime keeps its own copy of the environment: both are set, wide, so that the
    // value reaches child processes and getenv alike whatever the ANSI code page.
    const std::wstring wideName = win::wide(name);
    const std::wstring wideValue = win::wide(value);
    return SetEnvironmentVariableW(wideName.c_str(), wideValue.c_str()) &&
           _wputenv_s(wideName.c_str(), wideValue.c_str()) == 0;
}

std::string programFile() {
    std::wstring file(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, file.data(), static_cast<DWORD>(file.size()));
    if (length == 0 || length >= file.size()) {
        return {};
    }
    file.resize(length);
    return win::narrow(file);
}

void appendToSearchPath(const std::string& folder) {
    const DWORD needed = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    std::wstring path(needed, L'\0');
    const DWORD length = needed ? GetEnvironmentVariableW(L"PATH", path.data(), needed) : 0;
    path.resize(length < needed ? length : 0);
    const std::string joined =
        pathWithFolderAppended(win::narrow(path), folder, PlatformKind::Windows);
    setEnvironmentVariable("PATH", joined);
}

std::string lastErrorText() {
    const DWORD code = GetLastError();
    return code != ERROR_SUCCESS ? win::systemMessage(code) : std::strerror(errno);
}

std::uint64_t processId() {
    return GetCurrentProcessId();
}

bool processIsAlive(std::uint64_t id) {
    const HANDLE process =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    if (!process) {
        // Access denied means the process is there.
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

bool isTerminal(int fd) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

int terminalColumns(int fd) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(handle, &info)) {
        return 0;
    }
    return info.srWindow.Right - info.srWindow.Left + 1;
}

bool localTime(std::int64_t seconds, std::tm& local) {
    const __time64_t t = seconds;
    return _localtime64_s(&local, &t) == 0;
}

bool randomBytes(void* data, std::size_t n) {
    return BCryptGenRandom(nullptr, static_cast<PUCHAR>(data), static_cast<ULONG>(n),
                           BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

std::vector<std::string> utf8Arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wideArgs = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wideArgs) {
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(win::narrow(wideArgs[i]));
    }
    LocalFree(wideArgs);
    return out;
}

std::string pathText(const std::filesystem::path& path) {
    // This C++ library builds a path from narrow text byte by byte, so a path made from UTF-8
    // text holds its bytes as characters below 256. Such a path gives its bytes back when they
    // are well-formed UTF-8; any other path is wide text and is converted.
    const std::wstring& native = path.native();
    std::string bytes;
    bool wideText = false;
    for (const wchar_t c : native) {
        if (c > 0xFF) {
            wideText = true;
            break;
        }
        bytes.push_back(static_cast<char>(c));
    }
    if (!wideText && win::narrow(win::wide(bytes)) == bytes) {
        return bytes;
    }
    return win::narrow(native);
}

}  // namespace platform
}  // namespace tavrin
#endif
