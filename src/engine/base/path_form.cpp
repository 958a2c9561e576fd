/*
 * Converts, joins and resolves paths purely as text, by the rules of the platform kind passed in
 * and not those of the machine it runs on. absoluteIn joins a relative path to the current
 * directory and lets resolveDots clean up the result behind a root whose length it works out
 * first.
 */
#include "engine/base/path_form.h"

#include <algorithm>
#include <vector>

namespace tavrin {

char separatorFor(PlatformKind kind) {
    return isWindows(kind) ? '\\' : '/';
}

// Outside Windows a backslash that is part of a file name becomes "/" as well.
std::string toPlatformForm(std::string_view path, PlatformKind kind) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    if (isWindows(kind)) {
        std::replace(out.begin(), out.end(), '/', '\\');
    }
    return out;
}

std::string joinPath(std::string_view folder, std::string_view name, PlatformKind kind) {
    const char sep = separatorFor(kind);
    std::string out(folder);
    // An empty folder adds no separator, so the result stays relative. A closing "/" counts on
    // Windows too, where it differs from sep.
    if (!out.empty() && out.back() != sep && out.back() != '/') {
        out.push_back(sep);
    }
    out.append(name);
    return out;
}

namespace {

bool hasDrive(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// The parts after `rootLength` with "." dropped and ".." taking the part before it (never the
// root), joined again behind the root.
std::string resolveDots(std::string_view path, std::size_t rootLength, char sep) {
    // The parts are views into path and are copied only when joined at the end.
    std::vector<std::string_view> parts;
    std::string_view rest = path.substr(rootLength);
    while (!rest.empty()) {
        const std::size_t cut = rest.find(sep);
        const std::string_view part = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            // A ".." with nothing left to remove is dropped, so "/a" with "../../x" ends as "/x".
            if (!parts.empty()) {
                parts.pop_back();
            }
            continue;
        }
        parts.push_back(part);
    }
    std::string out(path.substr(0, rootLength));
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            out.push_back(sep);
        }
        out.append(parts[i]);
    }
    return out;
}

}  // namespace

std::string absoluteIn(std::string_view path, std::string_view currentDirectory,
                       PlatformKind kind) {
    const char sep = separatorFor(kind);
    if (!isWindows(kind)) {
        if (path.starts_with('/') || path.empty()) {
            return std::string(path);
        }
        const std::string joined = joinPath(currentDirectory, path, kind);
        // The root length of 1 takes for granted that the current directory starts with "/".
        return resolveDots(joined, 1, sep);
    }
    // The test for two backslashes must come before the one for a single backslash, which a UNC
    // path would also pass.
    if (path.empty() || path.starts_with("\\\\") || hasDrive(path)) {
        return std::string(path);
    }
    if (path.starts_with('\\')) {
        return hasDrive(currentDirectory)
                   ? std::string(currentDirectory.substr(0, 2)) + std::string(path)
                   : std::string(path);
    }
    const std::string joined = joinPath(currentDirectory, path, kind);
    if (joined.starts_with("\\\\")) {
        return joined;  // below a network share, whose root the dots must not reach
    }
    // "C:\" is a root of three characters, so "C:\a" with "..\..\x" gives "C:\x". Without a drive
    // and separator the root is empty, and a leading separator would be lost.
    const std::size_t root = hasDrive(joined) && joined.size() > 2 && joined[2] == sep ? 3 : 0;
    return resolveDots(joined, root, sep);
}

}  // namespace tavrin
