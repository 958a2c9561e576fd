#pragma once
// Memory for large buffers of content: taken from the system in one piece, left untouched until
// written (pages come when first used) and, where the system allows, in large pages, so that a
// pool of many megabytes costs a few page faults rather than one per 4 KiB.
#include <cstddef>

namespace tavrin::platform {

class BulkMemory {
  public:
    // Throws std::bad_alloc when the system has no such memory.
    explicit BulkMemory(std::size_t size);
    ~BulkMemory();
    BulkMemory(const BulkMemory&) = delete;
    BulkMemory& operator=(const BulkMemory&) = delete;

    unsigned char* data() { return data_; }
    std::size_t size() const { return size_; }

  private:
    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;
};

}  // namespace tavrin::platform
