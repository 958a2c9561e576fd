#pragma once
// The blocks that carry file content between the stages of the pipeline. The pool bounds the
// memory in flight. Part of it is a reserve: tryTakeBeyondReserve never hands out its last
// `reserve` blocks. Who may take from the reserve is the pipeline's grant rule
// (ThreadedPipeline::grantBlock in collection_pipeline.cpp), the only caller of both.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "engine/platform/bulk_memory.h"
#include "engine/run/examination_job.h"
#include "engine/run/wait_kind.h"

namespace tavrin {

class BlockPool {
  public:
    // count blocks of blockSize bytes; reserve of them are kept back by tryTakeBeyondReserve.
    BlockPool(std::size_t count, std::size_t blockSize, std::size_t reserve);
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // A free block, the reserve included; null when none is free or the pool is cancelled.
    // Never waits.
    Block* tryTake();
    // A free block when more than the reserve stays free after taking it; never waits.
    Block* tryTakeBeyondReserve();
    void giveBack(Block* block);
    // How many blocks have been given back so far; with waitForReturnAfter, a wait for the next.
    std::uint64_t returns() const;
    // The pool's one wait: until more than `seen` blocks have been given back; false once the
    // pool is cancelled.
    bool waitForReturnAfter(std::uint64_t seen);
    // Wakes the waiter; the takes return null from now on.
    void cancel();

    std::size_t size() const { return blocks_.size(); }
    std::size_t reserve() const { return reserve_; }
    std::size_t freeCount() const;

  private:
    Block* takeKeeping(std::size_t kept);

    mutable std::mutex mutex_;
    WaitKind returned_;
    platform::BulkMemory memory_;  // the blocks' bytes, end to end
    std::deque<Block> blocks_;
    std::vector<Block*> free_;
    std::size_t reserve_;
    std::uint64_t returns_ = 0;
    bool cancelled_ = false;
};

}  // namespace tavrin
