/*
 * Turns the program's UTF-8 paths into the form wide Windows calls take, and the system's error
 * codes and file times into forms the program uses. Path and message text both pass through the
 * wide and narrow conversions. A path that cannot be made absolute, or a code without a text,
 * yields a simpler result instead of an error.
 */
#if defined(_WIN32)
#include "engine/platform/windows_support.h"

#include <fmt/format.h>

#include <vector>

#include "engine/platform/wide_text.h"

namespace tavrin::platform::win {

std::wstring wide(std::string_view utf8) {
    const std::u16string text = utf16FromUtf8(utf8);
    // wchar_t is 16 bits on Windows, so the units are copied one for one.
    return std::wstring(text.begin(), text.end());
}

std::string narrow(std::wstring_view utf16) {
    return utf8FromUtf16(std::u16string(utf16.begin(), utf16.end()));
}

// With C:\case as the current folder, "a/b" becomes "\\?\C:\case\a\b", and "//server/share"
// becomes "\\?\UNC\server\share".
std::wstring longPath(std::string_view utf8) {
    std::wstring path = wide(utf8);
    for (wchar_t& c : path) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    if (path.rfind(L"\\\\?\\", 0) == 0) {
        return path;
    }
    // GetFullPathNameW makes the path absolute and resolves "." and "..", which the "\\?\" form
    // would otherwise take literally.
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return path;
    }
    std::vector<wchar_t> full(needed + 1);
    const DWORD length = GetFullPathNameW(path.c_str(), needed + 1, full.data(), nullptr);
    // A length above the room means that the full path grew between the two calls, as when the
    // current folder changes.
    if (length == 0 || length > needed) {
        return path;
    }
    std::wstring absolute(full.data(), length);
    if (absolute.rfind(L"\\\\", 0) == 0) {
        return L"\\\\?\\UNC\\" + absolute.substr(2);
    }
    return L"\\\\?\\" + absolute;
}

std::string systemMessage(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string out;
    if (length != 0 && buffer != nullptr) {
        out = narrow(std::wstring_view(buffer, length));
        // FormatMessageW allocated the buffer itself, and LocalFree is the call that releases it.
        LocalFree(buffer);
    }
    while (!out.empty() &&
           (out.back() == '\n' || out.back() == '\r' || out.back() == '.' || out.back() == ' ')) {
        out.pop_back();
    }
    return out.empty() ? fmt::format("error {}", code) : out;
}

// Call it straight after the failing call, since another system call may replace the thread's last
// error.
std::string lastSystemMessage() {
    return systemMessage(GetLastError());
}

void unixTimeOf(const FILETIME& time, std::int64_t& seconds, std::int64_t& nanoseconds) {
    // FILETIME counts 100 ns steps since 1601-01-01.
    constexpr std::int64_t kStepsTo1970 = 116444736000000000LL;
    const std::int64_t steps =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                  time.dwLowDateTime) -
        kStepsTo1970;
    // Rounds down, so that nanoseconds stay from 0 to 999999900 before 1970 too: one step before
    // the epoch gives -1 second and 999999900 ns.
    seconds = steps >= 0 ? steps / 10000000 : -((-steps + 9999999) / 10000000);
    nanoseconds = (steps - seconds * 10000000) * 100;
}

}  // namespace tavrin::platform::win
#endif
