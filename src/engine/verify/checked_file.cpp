/*
 * Opens files of the item folder under one set of checks and gives their content as a small text,
 * a stream or a digest. CheckedFile::open tests the path with linkBelow before it opens the file,
 * and the stream and digest readers expect a CheckedFile on which open() has succeeded. Reads are
 * bounded by file.size() and, for streams and digests, done in chunks, so a large file does not
 * need a large buffer.
 */
#include "engine/verify/checked_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "engine/base/path_form.h"
#include "engine/base/text_render.h"
#include "engine/platform/digest.h"
#include "engine/platform/file_access.h"
#include "engine/verify/verify_result.h"

namespace tavrin {

namespace {

constexpr std::size_t kReadChunk = 1 << 20;

// The folders between the item folder and the file, each checked not to be a link; the failure
// text, or empty.
std::string linkBelow(const std::string& itemFolder, const std::string& path, PlatformKind kind) {
    const char separator = separatorFor(kind);
    std::string folder = itemFolder;
    while (!folder.empty() && folder.back() == separator) {
        folder.pop_back();
    }
    // The separator test keeps neighbours out: for /w/item, the path /w/item2/a has the same
    // prefix but is refused. The length test comes first because path[folder.size()] must exist
    // and a name must follow it.
    if (path.size() <= folder.size() + 1 || path.compare(0, folder.size(), folder) != 0 ||
        path[folder.size()] != separator) {
        return "it does not lie in the item folder " + folder;
    }
    std::size_t at = folder.size() + 1;
    // For /w/item/a/b.tar below /w/item this tests /w/item/a, then the whole path. On the last
    // part next is npos, which both substr calls take as the rest of the text.
    for (;;) {
        const std::size_t next = path.find(separator, at);
        const std::string_view part = std::string_view(path).substr(at, next - at);
        // A ".." could lead back out of the folder although the prefix matched, and an empty part
        // means a doubled or trailing separator.
        if (part.empty() || part == "." || part == "..") {
            return "its path inside the item folder is not plain";
        }
        const std::string upTo = path.substr(0, next);
        if (platform::isSymbolicLink(upTo)) {
            return next == std::string::npos
                       ? std::string("it is a symbolic link")
                       : "the folder " + upTo + " on its way is a symbolic link";
        }
        if (next == std::string::npos) {
            return {};
        }
        at = next + 1;
    }
}

// False may come after consume has already had earlier chunks, so callers must drop what they
// built. An empty file gives true without a call to consume. A file of 2,500,000 bytes arrives as
// 1,048,576 twice, then 402,848.
template <typename Consume>
bool readWhole(const CheckedFile& file, VerifyProgress* progress, Consume&& consume) {
    std::vector<unsigned char> buffer(
        static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), kReadChunk)));
    for (std::uint64_t at = 0; at < file.size();) {
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(file.size() - at, kReadChunk));
        if (!file.file().readAt(at, buffer.data(), n)) {
            return false;
        }
        consume(buffer.data(), n);
        at += n;
        if (progress) {
            // Several tasks may add to this counter at once, hence the atomic add; relaxed order
            // is enough because no other data depends on it.
            progress->bytes.fetch_add(n, std::memory_order_relaxed);
        }
    }
    return true;
}

}  // namespace

bool CheckedFile::open(const std::string& itemFolder, const std::string& path, PlatformKind kind) {
    path_ = path;
    failure_ = linkBelow(itemFolder, path, kind);
    if (!failure_.empty()) {
        return false;
    }
    if (!file_.open(path)) {
        failure_ = file_.failure();
        return false;
    }
    return true;
}

std::string readSmallFile(const std::string& itemFolder, const std::string& path, PlatformKind kind,
                          std::uint64_t limit, std::string& text) {
    CheckedFile file;
    if (!file.open(itemFolder, path, kind)) {
        return file.failure();
    }
    // A file of exactly limit bytes passes. The test precedes the resize so that an oversized file
    // costs no memory.
    if (file.size() > limit) {
        return fmt::format("it is larger than {} bytes", limit);
    }
    text.resize(static_cast<std::size_t>(file.size()));
    if (!file.file().readAt(0, text.data(), text.size())) {
        return file.file().failure();
    }
    return {};
}

std::string cannotOpenText(std::string_view what, const CheckedFile& file) {
    return fmt::format(
        "The {} {} cannot be opened: {}. Verify reads only regular files of the item folder; put "
        "back the file the run wrote, or check its permissions.",
        what, file.path(), file.failure());
}

bool somethingAt(const std::string& path) {
    return platform::pathExists(path) || platform::isSymbolicLink(path);
}

CheckedFileBuffer::CheckedFileBuffer(const CheckedFile& file) : file_(file) {}

CheckedFileBuffer::int_type CheckedFileBuffer::underflow() {
    if (gptr() < egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    // After a failed read the stream stays at its end until a seek clears failed_, so a reader
    // must ask failed() to tell this from the real end.
    if (failed_ || next_ >= file_.size()) {
        return traits_type::eof();
    }
    constexpr std::size_t kChunk = 1 << 16;
    buffer_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(file_.size() - next_, kChunk)));
    if (!file_.file().readAt(next_, buffer_.data(), buffer_.size())) {
        failed_ = true;
        return traits_type::eof();
    }
    next_ += buffer_.size();
    setg(buffer_.data(), buffer_.data(), buffer_.data() + buffer_.size());
    return traits_type::to_int_type(buffer_[0]);
}

CheckedFileBuffer::pos_type CheckedFileBuffer::seekoff(off_type offset, std::ios_base::seekdir dir,
                                                       std::ios_base::openmode which) {
    if (dir == std::ios_base::beg) {
        return seekpos(pos_type(offset), which);
    }
    if (dir == std::ios_base::cur && offset == 0) {  // tellg()
        // next_ is already past the buffer, so the unread bytes are taken off: with next_ at
        // 65,536 and 536 bytes unread, the position is 65,000.
        return pos_type(
            static_cast<off_type>(next_ - static_cast<std::uint64_t>(egptr() - gptr())));
    }
    return pos_type(off_type(-1));
}

CheckedFileBuffer::pos_type CheckedFileBuffer::seekpos(pos_type position, std::ios_base::openmode) {
    const auto to = static_cast<off_type>(position);
    if (to < 0 || static_cast<std::uint64_t>(to) > file_.size()) {
        return pos_type(off_type(-1));
    }
    // Drops the buffered bytes so that the next read goes through underflow() from the new offset.
    // A position equal to the size is allowed and reads as the end.
    next_ = static_cast<std::uint64_t>(to);
    failed_ = false;
    setg(nullptr, nullptr, nullptr);
    return position;
}

bool md5OfFile(const CheckedFile& file, VerifyProgress* progress, std::string& digest) {
    Md5Digest md5;
    if (!readWhole(file, progress,
                   [&](const unsigned char* data, std::size_t n) { md5.update(data, n); })) {
        return false;
    }
    unsigned char raw[16];
    md5.finish(raw);
    digest = md5Text(raw);
    return true;
}

namespace {

// Writes the high half of each byte first, so 0x3A becomes "3a" and the 32 bytes become 64
// characters. It finishes the digest, so call it once, after the last update.
std::string hexOf(Sha256Digest& sha) {
    unsigned char raw[32];
    sha.finish(raw);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string digest;
    for (const unsigned char b : raw) {
        digest.push_back(kHex[b >> 4]);
        digest.push_back(kHex[b & 0xF]);
    }
    return digest;
}

}  // namespace

bool sha256OfFile(const CheckedFile& file, VerifyProgress* progress, std::string& digest) {
    Sha256Digest sha;
    if (!readWhole(file, progress,
                   [&](const unsigned char* data, std::size_t n) { sha.update(data, n); })) {
        // The caller's digest is left as it was when a read fails.
        return false;
    }
    digest = hexOf(sha);
    return true;
}

std::string sha256OfText(std::string_view text) {
    Sha256Digest sha;
    sha.update(text.data(), text.size());
    return hexOf(sha);
}

}  // namespace tavrin
