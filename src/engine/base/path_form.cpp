#include "engine/base/path_form.h"

#include <algorithm>

namespace tavrin {

char separatorFor(PlatformKind kind) {
    return isWindows(kind) ? '\\' : '/';
}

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
    if (!out.empty() && out.back() != sep && out.back() != '/') {
        out.push_back(sep);
    }
    out.append(name);
    return out;
}

}  // namespace tavrin
