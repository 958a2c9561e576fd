#pragma once
// The platform kind decides every rule that differs between Windows, macOS and Linux (path
// forms, member names, the work directory, start sectors). It is decided once from the platform
// description and passed to the pure logic, so every platform's rules can be tested anywhere.
#include <string>
#include <string_view>

namespace tavrin {

enum class PlatformKind { Windows, Mac, Linux, Other };

// "Windows-10-10.0.19045-SP0", "macOS-14.2-arm64-arm-64bit", "Linux-6.1.0-amd64-x86_64"...
// Decided by the lower-cased description containing "windows", "mac" or "linux".
PlatformKind kindFromDescription(std::string_view description);

inline bool isWindows(PlatformKind k) {
    return k == PlatformKind::Windows;
}

}  // namespace tavrin
