#pragma once
// Bytes that a reader of outside data takes apart: a file of the case folder, or memory (the
// fuzz targets and the tests). Readers ask only for exact ranges inside size().
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/platform/read_only_file.h"

namespace tavrin {

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Exactly n bytes at offset; false when they cannot be read.
    virtual bool readAt(std::uint64_t offset, void* data, std::size_t n) const = 0;
};

class MemorySource : public ByteSource {
  public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    bool readAt(std::uint64_t offset, void* data, std::size_t n) const override {
        if (offset > bytes_.size() || n > bytes_.size() - offset) {
            return false;
        }
        if (n > 0) {
            std::memcpy(data, bytes_.data() + offset, n);
        }
        return true;
    }

  private:
    std::string_view bytes_;
};

class FileSource : public ByteSource {
  public:
    explicit FileSource(const platform::ReadOnlyFile& file) : file_(file) {}
    std::uint64_t size() const override { return file_.size(); }
    bool readAt(std::uint64_t offset, void* data, std::size_t n) const override {
        return file_.readAt(offset, data, n);
    }

  private:
    const platform::ReadOnlyFile& file_;
};

}  // namespace tavrin
