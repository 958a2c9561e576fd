#pragma once
// The content of one examination on its way through the pipeline: the reader appends the blocks
// it reads, one digest thread digests them in order, and the recorder takes the digested
// blocks in order. Each party waits only for the party before it, and each kind of wait has
// its own condition, woken only by the changes it waits for.
#include <cstddef>
#include <mutex>
#include <vector>

#include "engine/run/examination_job.h"
#include "engine/run/wait_kind.h"

namespace tavrin {

class ContentChannel {
  public:
    // Makes the channel ready for a new job; only while no other stage uses it.
    void reset();

    // Reader: a block of content, in order.
    void push(Block* block);
    // Reader: no block follows (the content is read to its end, or the read failed).
    void endOfContent();
    // Reader: no block follows because the run stops: the file is dropped, not collected.
    void drop();
    bool dropped() const;

    // Digest thread: the next block to digest; waits. Null after the last block, or once
    // cancelled.
    Block* nextToDigest();
    // Digest thread: the block nextToDigest gave is digested. When the recorder does not take
    // the content the block is no longer held and the caller gives it back to the pool.
    void digested();
    // Digest thread: the job's digest is complete (or abandoned after a failed read).
    void digestDone();

    // Piece thread: the block's piece is deflated (its packed bytes and totals are set).
    void piecePacked(Block* block);
    // Digest thread: waits until every piece of the content is deflated and gives their joined
    // totals; false once cancelled.
    bool waitPieces(DeflateResult& joined);

    // Recorder: the next digested block (with its piece deflated); waits. Null once every block is
    // given and the digest is complete, or once cancelled.
    Block* nextDigested();
    // Recorder: waits until the digest is complete; false once cancelled.
    bool waitDigestDone();

    // For the reader: blocks read and not yet taken by the digest thread.
    std::size_t queued() const;

    // Wakes every waiter; every wait returns at once from now on.
    void cancel();

    // What the channel holds now: blocks read, digested and given to the recorder, and whether
    // reading and the digest are complete. The tests read it; the pipeline does not.
    struct State {
        std::size_t read = 0, digested = 0, given = 0;
        bool readDone = false, digestDone = false;
    };
    State state() const;

  private:
    void wakeAll();

    mutable std::mutex mutex_;
    WaitKind blockRead_;          // the digest thread, for the next block or the end of the content
    WaitKind piecesJoined_;       // the digest thread, for every piece of the content deflated
    WaitKind blockReady_;         // the recorder, for the next digested block (with its piece)
    WaitKind digestFinished_;     // the recorder, for the complete digest
    std::vector<Block*> blocks_;  // read so far, in order; null once given to the recorder
    std::size_t digestAt_ = 0;    // the next block to hand to the digest thread
    std::size_t digested_ = 0;
    std::size_t given_ = 0;
    std::size_t joinedPieces_ = 0;  // the blocks whose pieces are joined into pieces_
    DeflateResult pieces_{};
    bool readDone_ = false;
    bool dropped_ = false;
    bool digestDone_ = false;
    bool cancelled_ = false;
};

}  // namespace tavrin
