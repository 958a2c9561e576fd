#include "engine/archive/archive_member_name.h"

#include <vector>

#include "engine/base/tavrin_error.h"

namespace tavrin {

namespace {

bool isSeparator(char c, PlatformKind kind) {
    return c == '/' || (isWindows(kind) && c == '\\');
}

// Length of the drive or share prefix of a windows path: "C:", "\\server\share",
// "\\?\C:", "\\?\UNC\server\share". 0 when there is none.
std::size_t windowsPrefixLength(std::string_view p) {
    const auto sep = [](char c) { return c == '/' || c == '\\'; };
    const auto componentEnd = [&](std::size_t from) {
        while (from < p.size() && !sep(p[from])) {
            ++from;
        }
        return from;
    };
    if (p.size() >= 2 && p[1] == ':' && p[0] != '/' && p[0] != '\\') {
        return 2;
    }
    if (p.size() < 3 || !sep(p[0]) || !sep(p[1]) || sep(p[2])) {
        return 0;
    }
    // A device path "\\?\" or "\\.\": its next component (a drive, or UNC\server\share).
    if ((p[2] == '?' || p[2] == '.') && p.size() > 3 && sep(p[3])) {
        const std::size_t first = componentEnd(4);
        const std::string_view name = p.substr(4, first - 4);
        if (name.size() == 3 && (name == "UNC" || name == "unc" || name == "Unc")) {
            const std::size_t server = componentEnd(first + 1 < p.size() ? first + 1 : p.size());
            return server < p.size() ? componentEnd(server + 1) : server;
        }
        return first;
    }
    const std::size_t server = componentEnd(2);
    return server < p.size() ? componentEnd(server + 1) : server;
}

std::string_view withoutDrive(std::string_view path, PlatformKind kind) {
    return isWindows(kind) ? path.substr(windowsPrefixLength(path)) : path;
}

// Splits at the platform separators; empty components mark repeated separators.
std::vector<std::string_view> components(std::string_view path, PlatformKind kind) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || isSeparator(path[i], kind)) {
            parts.push_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// "." dropped, ".." resolved against the component before it, repeated and leading
// separators merged away. A ".." with nothing before it is kept; the stay-inside rule
// removes it afterwards.
std::string zipName(std::string_view path, PlatformKind kind) {
    std::vector<std::string_view> kept;
    for (const std::string_view part : components(path, kind)) {
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == ".." && !kept.empty() && kept.back() != "..") {
            kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    std::string out;
    for (const std::string_view part : kept) {
        if (!out.empty()) {
            out.push_back('/');
        }
        out.append(part);
    }
    return out;
}

std::string tarName(std::string_view path, PlatformKind kind) {
    std::string out(path);
    for (char& c : out) {
        if (isSeparator(c, kind)) {
            c = '/';
        }
    }
    const std::size_t first = out.find_first_not_of('/');
    return first == std::string::npos ? std::string() : out.substr(first);
}

// Drops leading "/" and every ".." that would rise above the top level of the name, so the
// member extracts inside its destination. Other components stay exactly as written.
std::string stayInside(std::string_view name) {
    std::string out;
    long depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i != name.size() && name[i] != '/') {
            continue;
        }
        const std::string_view part = name.substr(start, i - start);
        start = i + 1;
        if (part == "..") {
            if (depth == 0) {
                continue;
            }
            --depth;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        if (!out.empty() || !part.empty()) {
            if (!out.empty()) {
                out.push_back('/');
            }
            out.append(part);
        }
    }
    // A trailing separator left by a dropped last component is not part of a file name.
    while (!out.empty() && out.back() == '/') {
        out.pop_back();
    }
    return out;
}

}  // namespace

std::string memberName(std::string_view fullPath, PlatformKind kind, ContainerFormat fmt) {
    const std::string_view rest = withoutDrive(fullPath, kind);
    const std::string name =
        stayInside(fmt == ContainerFormat::Zip ? zipName(rest, kind) : tarName(rest, kind));
    if (name.empty() || name == ".") {
        throw TavrinError("No archive member name can be formed from the path " +
                          std::string(fullPath));
    }
    return name;
}

}  // namespace tavrin
