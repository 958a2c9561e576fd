#include "engine/run/block_pool.h"

#include <algorithm>

namespace tavrin {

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

Block* BlockPool::take() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    freed_.wait(lock, [&] { return !free_.empty() || cancelled_; });
    --waiting_;
    if (cancelled_) {
        return nullptr;
    }
    Block* block = free_.back();
    free_.pop_back();
    return block;
}

Block* BlockPool::tryTakeBeyondReserve() {
    std::lock_guard lock(mutex_);
    if (cancelled_ || free_.size() <= reserve_) {
        return nullptr;
    }
    Block* block = free_.back();
    free_.pop_back();
    return block;
}

void BlockPool::giveBack(Block* block) {
    block->size = 0;
    std::lock_guard lock(mutex_);
    free_.push_back(block);
    ++returns_;
    if (waiting_ > 0) {
        // take() and waitForReturnAfter() wait on the same condition: wake them all.
        freed_.notify_all();
    }
}

std::uint64_t BlockPool::returns() const {
    std::lock_guard lock(mutex_);
    return returns_;
}

bool BlockPool::waitForReturnAfter(std::uint64_t seen) {
    std::unique_lock lock(mutex_);
    ++waiting_;
    freed_.wait(lock, [&] { return returns_ != seen || cancelled_; });
    --waiting_;
    return !cancelled_;
}

void BlockPool::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    freed_.notify_all();
}

std::size_t BlockPool::freeCount() const {
    std::lock_guard lock(mutex_);
    return free_.size();
}

}  // namespace tavrin
