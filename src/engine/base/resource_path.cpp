/*
 * Builds paths and search lists as plain strings in the form of the given platform, without
 * touching the disk.
 */
#include "engine/base/resource_path.h"

#include <algorithm>

namespace tavrin {

namespace {

std::string backslashed(std::string path, PlatformKind kind) {
    if (isWindows(kind)) {
        std::replace(path.begin(), path.end(), '/', '\\');
    }
    return path;
}

}  // namespace

std::string resourcePath(std::string_view relativePath, PlatformKind kind,
                         std::string_view baseFolder) {
    std::string base = backslashed(std::string(baseFolder), kind);
    const char separator = isWindows(kind) ? '\\' : '/';
    // A base that already ends in the separator gets no second one: "/opt/app" and "/opt/app/"
    // both give "/opt/app/".
    if (base.empty() || base.back() != separator) {
        base += separator;
    }
    return base + std::string(relativePath);
}

std::string guidePathFor(PlatformKind kind, std::string_view baseFolder) {
    // resourcePath leaves the relative part's "/" alone, so the joined path is converted once
    // more.
    return backslashed(resourcePath("Help/Tavrin-Guide.pdf", kind, baseFolder), kind);
}

std::string sleuthKitFolderFor(PlatformKind kind, std::string_view baseFolder) {
    return backslashed(resourcePath("TSK/", kind, baseFolder), kind);
}

std::string pathWithFolderAppended(std::string_view path, std::string_view folder,
                                   PlatformKind kind) {
    // Windows paths hold ":" after the drive letter, hence ";" there.
    const char listSeparator = isWindows(kind) ? ';' : ':';
    return std::string(path) + listSeparator + std::string(folder);
}

}  // namespace tavrin
