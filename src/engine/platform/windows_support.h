#pragma once
// Helpers shared by the Windows halves of the platform layer (included only by them).
#include <windows.h>

#include <string>
#include <string_view>

namespace tavrin::platform::win {

std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
// The path in the form the wide file calls accept at any length: absolute, backslashes,
// "\\?\" (or "\\?\UNC\") in front.
std::wstring longPath(std::string_view utf8);
// The system's text for an error code, without the final period; "error N" when it has none.
std::string systemMessage(DWORD code);
std::string lastSystemMessage();

// Seconds and nanoseconds since 1970 (UTC) of a FILETIME.
void unixTimeOf(const FILETIME& time, std::int64_t& seconds, std::int64_t& nanoseconds);

// A handle closed when it goes out of scope.
struct Handle {
    HANDLE value = INVALID_HANDLE_VALUE;
    Handle() = default;
    explicit Handle(HANDLE h) : value(h) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return value != INVALID_HANDLE_VALUE && value != nullptr; }
    void reset() {
        if (valid()) {
            CloseHandle(value);
        }
        value = INVALID_HANDLE_VALUE;
    }
};

}  // namespace tavrin::platform::win
