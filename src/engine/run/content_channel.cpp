/*
 * Hands one job's blocks between threads through a vector that only grows until reset, with
 * counters marking how far digesting, joining and handing out have come. One mutex guards all of
 * it, and each change wakes its waiters under that lock, so no wake falls between a waiter's test
 * and its sleep. A block passes through push, nextToDigest, digested and nextDigested in turn.
 */
#include "engine/run/content_channel.h"

namespace tavrin {

// cancelled_ keeps its value, so a channel once cancelled stays cancelled for later jobs.
void ContentChannel::reset() {
    std::lock_guard lock(mutex_);
    blocks_.clear();
    digestAt_ = digested_ = given_ = joinedPieces_ = 0;
    pieces_ = {};
    readDone_ = dropped_ = digestDone_ = false;
}

void ContentChannel::wakeAll() {
    blockRead_.wake();
    piecesJoined_.wake();
    blockReady_.wake();
    digestFinished_.wake();
}

void ContentChannel::push(Block* block) {
    std::lock_guard lock(mutex_);
    blocks_.push_back(block);
    blockRead_.wake();
}

void ContentChannel::endOfContent() {
    std::lock_guard lock(mutex_);
    readDone_ = true;
    blockRead_.wake();
    piecesJoined_.wake();
}

void ContentChannel::drop() {
    std::lock_guard lock(mutex_);
    // readDone_ is set too, so the digest thread gets null after the blocks already queued instead
    // of waiting for more.
    dropped_ = readDone_ = true;
    blockRead_.wake();
    piecesJoined_.wake();
}

bool ContentChannel::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

Block* ContentChannel::nextToDigest() {
    std::unique_lock lock(mutex_);
    blockRead_.wait(lock, [&] { return cancelled_ || digestAt_ < blocks_.size() || readDone_; });
    if (cancelled_ || digestAt_ == blocks_.size()) {
        return nullptr;
    }
    return blocks_[digestAt_++];
}

void ContentChannel::digested() {
    std::lock_guard lock(mutex_);
    ++digested_;
    blockReady_.wake();
}

void ContentChannel::digestDone() {
    std::lock_guard lock(mutex_);
    digestDone_ = true;
    blockReady_.wake();
    digestFinished_.wake();
}

// Pieces are joined in content order as soon as every piece before them is packed, so a block
// is joined before the recorder can be given it.
void ContentChannel::piecePacked(Block* block) {
    std::lock_guard lock(mutex_);
    block->piecePacked = true;
    // Pieces may finish out of order: if block 2 is packed before block 1, the loop stops at 1,
    // and the call for block 1 then joins both.
    while (joinedPieces_ < blocks_.size() && blocks_[joinedPieces_]->piecePacked) {
        pieces_ = joinDeflated(pieces_, blocks_[joinedPieces_]->piece);
        ++joinedPieces_;
    }
    piecesJoined_.wake();
    blockReady_.wake();
}

bool ContentChannel::waitPieces(DeflateResult& joined) {
    std::unique_lock lock(mutex_);
    piecesJoined_.wait(
        lock, [&] { return cancelled_ || (readDone_ && joinedPieces_ == blocks_.size()); });
    // Filled even when cancelled, possibly with partial totals, so it counts only when true is
    // returned.
    joined = pieces_;
    return !cancelled_;
}

Block* ContentChannel::nextDigested() {
    const auto ready = [&] {
        return given_ < digested_ &&
               (!blocks_[given_]->pieceElsewhere || blocks_[given_]->piecePacked);
    };
    std::unique_lock lock(mutex_);
    blockReady_.wait(lock,
                     [&] { return cancelled_ || ready() || (digestDone_ && given_ == digested_); });
    if (cancelled_ || !ready()) {
        return nullptr;
    }
    Block* block = blocks_[given_];
    // The slot is nulled, not erased, because the counters index blocks_ by position.
    blocks_[given_++] = nullptr;
    return block;
}

bool ContentChannel::waitDigestDone() {
    std::unique_lock lock(mutex_);
    digestFinished_.wait(lock, [&] { return cancelled_ || digestDone_; });
    return !cancelled_;
}

std::size_t ContentChannel::queued() const {
    std::lock_guard lock(mutex_);
    return blocks_.size() - digestAt_;
}

void ContentChannel::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    wakeAll();
}

ContentChannel::State ContentChannel::state() const {
    std::lock_guard lock(mutex_);
    return {blocks_.size(), digested_, given_, readDone_, digestDone_};
}

}  // namespace tavrin
