#pragma once
// The blocks that carry file content between the stages of the pipeline. The pool bounds the
// memory in flight; part of it is a reserve that only the oldest file still being read may
// use, so that files begun after it can never hold every block (see collection_pipeline.cpp).
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "engine/platform/bulk_memory.h"
#include "engine/run/examination_job.h"

namespace tavrin {

class BlockPool {
  public:
    // count blocks of blockSize bytes; reserve of them are kept for take().
    BlockPool(std::size_t count, std::size_t blockSize, std::size_t reserve);
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // Waits for any free block, the reserve included; null once the pool is cancelled.
    Block* take();
    // A free block when more than the reserve stays free after taking it; never waits.
    Block* tryTakeBeyondReserve();
    void giveBack(Block* block);
    // How many blocks have been given back so far; with waitForReturnAfter, a wait for the next.
    std::uint64_t returns() const;
    // Waits until more than `seen` blocks have been given back; false once the pool is cancelled.
    bool waitForReturnAfter(std::uint64_t seen);
    // Wakes every waiter; take() returns null from now on.
    void cancel();

    std::size_t size() const { return blocks_.size(); }
    std::size_t reserve() const { return reserve_; }
    std::size_t freeCount() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    platform::BulkMemory memory_;  // the blocks' bytes, end to end
    std::deque<Block> blocks_;
    std::vector<Block*> free_;
    std::size_t reserve_;
    std::uint64_t returns_ = 0;
    std::size_t waiting_ = 0;
    bool cancelled_ = false;
};

}  // namespace tavrin
