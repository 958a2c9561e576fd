/*
 * Feeds a std::istream from a file one block at a time. Opening sets the offset to 0 with an empty
 * buffer; underflow() then loads the block at `next` and moves `next` past it. Seeking only drops
 * the block and sets the offset, so the next read does the loading.
 */
#include "engine/platform/file_stream.h"

#include <algorithm>
#include <stdexcept>

namespace tavrin::platform {

FileStream::FileStream() : std::istream(nullptr) {
    // The base is built before buffer_ exists, so it starts without one; attaching it here also
    // clears the badbit a null buffer sets.
    rdbuf(&buffer_);
}

bool FileStream::open(const std::string& path) {
    clear();
    if (!buffer_.file.open(path)) {
        setstate(std::ios::failbit);
        return false;
    }
    buffer_.restart(0);
    return true;
}

void FileStream::Buffer::restart(std::uint64_t offset) {
    next = offset;
    setg(nullptr, nullptr, nullptr);
}

FileStream::Buffer::int_type FileStream::Buffer::underflow() {
    if (!file.isOpen() || next >= file.size()) {
        return traits_type::eof();
    }
    const auto n =
        static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), file.size() - next));
    if (!file.readAt(next, block.data(), n)) {
        throw std::runtime_error("read failed: " + file.failure());
    }
    next += n;
    setg(block.data(), block.data(), block.data() + n);
    return traits_type::to_int_type(block[0]);
}

FileStream::Buffer::pos_type FileStream::Buffer::seekoff(off_type offset, std::ios::seekdir from,
                                                         std::ios::openmode) {
    const auto size = static_cast<off_type>(file.size());
    // `next` lies past the buffered bytes, so the unread ones are subtracted: 65536 with 65526
    // unread is position 10.
    const auto current = static_cast<off_type>(next) - (egptr() - gptr());
    const off_type base = from == std::ios::beg ? 0 : from == std::ios::cur ? current : size;
    const off_type target = base + offset;
    if (!file.isOpen() || target < 0 || target > size) {
        return pos_type(off_type(-1));
    }
    restart(static_cast<std::uint64_t>(target));
    return pos_type(target);
}

FileStream::Buffer::pos_type FileStream::Buffer::seekpos(pos_type position,
                                                         std::ios::openmode which) {
    return seekoff(off_type(position), std::ios::beg, which);
}

}  // namespace tavrin::platform
