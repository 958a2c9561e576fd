#if defined(_WIN32)
#include <windows.h>

#include <new>

#include "engine/platform/bulk_memory.h"

namespace tavrin::platform {

// Committed pages are zero until written and are given physical memory only when first touched.
// Large pages would need a privilege an examiner's account rarely holds, so none are asked for.
BulkMemory::BulkMemory(std::size_t size) : size_(size), mapped_(size) {
    if (size == 0) {
        return;
    }
    void* memory = ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!memory) {
        throw std::bad_alloc();
    }
    data_ = static_cast<unsigned char*>(memory);
}

BulkMemory::~BulkMemory() {
    if (data_) {
        ::VirtualFree(data_, 0, MEM_RELEASE);
    }
}

}  // namespace tavrin::platform
#endif
