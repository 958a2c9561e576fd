/*
 * Loads a file through a binary stream and reports failure as an empty optional, with the system's
 * message if the caller wants it.
 */
#include "engine/base/whole_file.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

namespace tavrin {

namespace {

std::optional<std::string> failed(std::string* failure, int error) {
    if (failure) {
        *failure = std::error_code(error != 0 ? error : EIO, std::generic_category()).message();
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> readWholeFile(const std::filesystem::path& file, std::string* failure) {
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec)) {
        return failed(failure, EISDIR);  // a stream would open it and read nothing
    }
    // Cleared so that an older error is not reported; if errno stays 0, failed() falls back to
    // EIO.
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return failed(failure, errno);
    }
    std::ostringstream text;
    text << in.rdbuf();
    // An empty file does not set bad() and yields an empty string, not a failure.
    if (in.bad()) {
        return failed(failure, errno);
    }
    return std::move(text).str();
}

}  // namespace tavrin
