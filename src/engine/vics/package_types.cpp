/*
 * Turns a list of file extensions into a small text record and reads such a record back strictly.
 * packageTypesText() builds the text, writePackageTypes() puts that text on disk, and
 * readPackageTypes() checks a text line by line against the same header and the extension rule in
 * isExtension(). The scan reports trouble through its fault text instead of throwing, while the
 * writer throws OutputError.
 */
#include "engine/vics/package_types.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "engine/base/tavrin_error.h"
#include "engine/platform/output_file.h"

namespace tavrin {

namespace {

constexpr std::size_t kMaxExtension = 32;

// Accepts ".jpg" but refuses ".", ".JPG" and ".tar.gz": the size test wants a character after the
// leading dot, and the scan starts behind that dot so that a second one counts as a fault. Bytes
// from 0x80 up pass, so UTF-8 letters are allowed, and the length limit counts bytes.
bool isExtension(std::string_view s) {
    return s.size() >= 2 && s.size() <= kMaxExtension && s.front() == '.' &&
           std::none_of(s.begin() + 1, s.end(), [](char c) {
               const auto u = static_cast<unsigned char>(c);
               return u < 0x20 || u == 0x7F || c == '.' || c == '/' || c == '\\' ||
                      (c >= 'A' && c <= 'Z');
           });
}

}  // namespace

std::string packageTypesText(const std::vector<std::string>& extensions) {
    std::string text(kPackageTypesHeader);
    text += '\n';
    std::set<std::string_view> written;  // the class tables may name an extension twice
    for (const std::string& e : extensions) {
        if (!written.insert(e).second) {
            continue;
        }
        text += e;
        text += '\n';
    }
    return text;
}

PackageTypesScan readPackageTypes(std::string_view text) {
    PackageTypesScan scan;
    if (text.size() > kMaxPackageTypesSize) {
        scan.fault = fmt::format("it is larger than {} bytes", kMaxPackageTypesSize);
        return scan;
    }
    std::size_t line = 0;
    std::set<std::string_view> seen;
    while (!text.empty()) {
        ++line;
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            scan.fault = fmt::format("line {} is not ended by a line feed", line);
            return scan;
        }
        const std::string_view content = text.substr(0, end);
        // Only the view moves on; the characters stay in the caller's buffer, so the views kept in
        // `seen` remain valid through the loop.
        text.remove_prefix(end + 1);
        if (line == 1) {
            if (content != kPackageTypesHeader) {
                scan.fault = fmt::format("its first line is not \"{}\"", kPackageTypesHeader);
                return scan;
            }
            continue;
        }
        if (!isExtension(content)) {
            scan.fault = fmt::format("line {} is not a file extension", line);
            return scan;
        }
        if (!seen.insert(content).second) {
            scan.fault = fmt::format("line {} repeats the extension \"{}\"", line, content);
            return scan;
        }
        scan.extensions.emplace_back(content);
    }
    // The loop counts a line before checking it, so zero here means the text had no bytes at all.
    if (line == 0) {
        scan.fault = "it is empty";
        return scan;
    }
    scan.valid = true;
    return scan;
}

void writePackageTypes(const std::string& file, const std::vector<std::string>& extensions) {
    const std::string text = packageTypesText(extensions);
    platform::OutputFile out;
    if (!out.open(file, platform::OutputFile::Mode::Replace)) {
        throw OutputError(fmt::format("Cannot open {} for writing: {}", file, out.failure()));
    }
    // Closing is part of the test because a write error may show up only then.
    if (!out.write(text.data(), text.size()) || !out.close()) {
        throw OutputError(fmt::format("Cannot write {}: {}", file, out.failure()));
    }
}

}  // namespace tavrin
