#if !defined(_WIN32)
#include <sys/mman.h>

#include <new>

#include "engine/platform/bulk_memory.h"

namespace tavrin::platform {

namespace {
constexpr std::size_t kLargePage = 2u << 20;
}

BulkMemory::BulkMemory(std::size_t size) : size_(size) {
    // Anonymous pages are zero until written and cost nothing before; a size rounded to large
    // pages lets the system back it with them.
    mapped_ = (size + kLargePage - 1) / kLargePage * kLargePage;
    if (mapped_ == 0) {
        return;
    }
    void* memory =
        ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        throw std::bad_alloc();
    }
    data_ = static_cast<unsigned char*>(memory);
}

BulkMemory::~BulkMemory() {
    if (data_) {
        ::munmap(data_, mapped_);
    }
}

}  // namespace tavrin::platform
#endif
