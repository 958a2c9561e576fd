#pragma once
// A case-folder file read as a std::istream (the report and package readers, a tool's saved
// output), opened through ReadOnlyFile so that its UTF-8 path reaches the system as this layer
// passes every path (wide on Windows), never through a narrow fopen or ifstream. The file is
// read up to the size it had when opened; the stream may seek.
#include <array>
#include <cstdint>
#include <istream>
#include <streambuf>
#include <string>

#include "engine/platform/read_only_file.h"

namespace tavrin::platform {

class FileStream : public std::istream {
  public:
    FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // False (and failbit set) when the file cannot be opened; failure() then tells why.
    bool open(const std::string& path);
    bool isOpen() const { return buffer_.file.isOpen(); }
    const std::string& failure() const { return buffer_.file.failure(); }

  private:
    // Refills from the file at `next`; a failed read throws, which std::istream turns into
    // badbit, so a reader tells a failed read from the end of the file.
    struct Buffer : std::streambuf {
        ReadOnlyFile file;
        std::uint64_t next = 0;  // file offset of the byte after the buffered ones
        std::array<char, 64 * 1024> block{};

        void restart(std::uint64_t offset);
        int_type underflow() override;
        pos_type seekoff(off_type offset, std::ios::seekdir from, std::ios::openmode) override;
        pos_type seekpos(pos_type position, std::ios::openmode) override;
    };
    Buffer buffer_;
};

}  // namespace tavrin::platform
