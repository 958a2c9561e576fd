/*
 * Lends out fixed-size blocks cut from one stretch of memory, with the free list, return counter
 * and cancel flag under one mutex. To wait without missing a return, a caller reads returns(),
 * tries to take, and on null passes that number to waitForReturnAfter.
 */
#include "engine/run/block_pool.h"

#include <algorithm>

namespace tavrin {

// A count of 0 becomes 1, and the reserve is capped one below the count, so a full pool can serve
// tryTakeBeyondReserve: 4 blocks with a reserve of 8 keep back 3.
BlockPool::BlockPool(std::size_t count, std::size_t blockSize, std::size_t reserve)
    : memory_(std::max<std::size_t>(count, 1) * blockSize),
      blocks_(std::max<std::size_t>(count, 1)),
      reserve_(std::min(reserve, blocks_.size() - 1)) {
    free_.reserve(blocks_.size());
    unsigned char* bytes = memory_.data();
    for (Block& block : blocks_) {
        block.data.attach(bytes, blockSize);
        bytes += blockSize;
        free_.push_back(&block);
    }
}

Block* BlockPool::takeKeeping(std::size_t kept) {
    std::lock_guard lock(mutex_);
    if (cancelled_ || free_.size() <= kept) {
        return nullptr;
    }
    Block* block = free_.back();
    free_.pop_back();
    return block;
}

Block* BlockPool::tryTake() {
    return takeKeeping(0);
}

Block* BlockPool::tryTakeBeyondReserve() {
    return takeKeeping(reserve_);
}

void BlockPool::giveBack(Block* block) {
    // Reset before the lock, while the block is still the caller's alone.
    block->size = 0;
    std::lock_guard lock(mutex_);
    free_.push_back(block);
    ++returns_;
    returned_.wake();
}

std::uint64_t BlockPool::returns() const {
    std::lock_guard lock(mutex_);
    return returns_;
}

bool BlockPool::waitForReturnAfter(std::uint64_t seen) {
    std::unique_lock lock(mutex_);
    returned_.wait(lock, [&] { return returns_ != seen || cancelled_; });
    return !cancelled_;
}

void BlockPool::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    returned_.wake();
}

std::size_t BlockPool::freeCount() const {
    std::lock_guard lock(mutex_);
    return free_.size();
}

}  // namespace tavrin
