#pragma once
// The evidence archive's format, and its name as the archive dialog shows it.
#include <optional>
#include <string_view>

namespace tavrin {

enum class ContainerFormat { Tar, Zip };

// "TAR" or "ZIP".
constexpr std::string_view containerFormatText(ContainerFormat format) {
    return format == ContainerFormat::Zip ? "ZIP" : "TAR";
}

// The format named "TAR" or "ZIP"; nothing for any other text.
constexpr std::optional<ContainerFormat> containerFormatFromText(std::string_view text) {
    if (text == "TAR") {
        return ContainerFormat::Tar;
    }
    if (text == "ZIP") {
        return ContainerFormat::Zip;
    }
    return std::nullopt;
}

}  // namespace tavrin
