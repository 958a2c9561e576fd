#include "engine/run/bounded_list.h"

#include <fmt/format.h>

#include <cstring>

#include "engine/platform/file_stream.h"

namespace tavrin {

namespace {

// Each field is its length (8 bytes, this machine's order: the file is read back only by the
// process that wrote it), then its bytes.
constexpr std::size_t kLengthBytes = sizeof(std::uint64_t);
constexpr std::size_t kSpoolBuffer = 64 * 1024;

}  // namespace

ListSpool::ListSpool(std::string path) : path_(std::move(path)), file_(kSpoolBuffer) {}

ListSpool::~ListSpool() {
    file_.close();
    if (made_) {
        platform::removeFile(path_);
    }
}

bool ListSpool::fail(std::string_view action, const std::string& reason) {
    if (failure_.empty()) {
        failure_ = fmt::format("cannot {} the list's spool file {}: {}", action, path_, reason);
    }
    return false;
}

void ListSpool::add(std::span<const std::string_view> fields) {
    if (!failure_.empty()) {
        return;
    }
    if (!file_.isOpen()) {
        // Made at the first entry; opened again for the entries after a read back.
        if (!file_.open(path_, made_ ? platform::OutputFile::Mode::Append
                                     : platform::OutputFile::Mode::Replace)) {
            fail(made_ ? "reopen" : "create", file_.failure());
            return;
        }
        made_ = true;
    }
    record_.clear();
    for (const std::string_view field : fields) {
        const std::uint64_t length = field.size();
        char bytes[kLengthBytes];
        std::memcpy(bytes, &length, kLengthBytes);
        record_.append(bytes, kLengthBytes);
        record_.append(field);
    }
    if (!file_.write(record_.data(), record_.size())) {
        fail("write", file_.failure());
        return;
    }
    ++entries_;
}

bool ListSpool::readBack(std::size_t count,
                         const std::function<void(std::vector<std::string>&)>& visit) {
    if (!made_) {
        return entries_ == 0;
    }
    // Closed, so that what was written is all in the file and the file can be opened to read
    // on every system.
    if (file_.isOpen() && !file_.close()) {
        return fail("write", file_.failure());
    }
    platform::FileStream in;
    if (!in.open(path_)) {
        return fail("open", in.failure());
    }
    std::vector<std::string> fields(count);
    for (std::uint64_t entry = 0; entry < entries_; ++entry) {
        for (std::string& field : fields) {
            char bytes[kLengthBytes];
            std::uint64_t length = 0;
            if (!in.read(bytes, kLengthBytes)) {
                return fail("read", "it ends before its last entry");
            }
            std::memcpy(&length, bytes, kLengthBytes);
            field.resize(static_cast<std::size_t>(length));
            if (!in.read(field.data(), static_cast<std::streamsize>(length))) {
                return fail("read", "it ends before its last entry");
            }
        }
        visit(fields);
    }
    return true;
}

}  // namespace tavrin
