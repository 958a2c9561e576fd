#include "engine/run/collection_pipeline.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "engine/base/unicode_text.h"
#include "engine/platform/bulk_memory.h"
#include "engine/platform/processor_budget.h"
#include "engine/run/block_pool.h"
#include "engine/run/content_channel.h"
#include "engine/run/content_digester.h"
#include "engine/run/examination_open.h"
#include "engine/run/job_ring.h"
#include "engine/run/stall_watch.h"
#include "engine/run/wait_kind.h"

namespace tavrin {

namespace {

// The keyword gate's decision for one walked entry: the examinations it asks for, in order.
template <typename Emit>
void gateEntry(const RunParameters& params, const std::string& path, const std::string& name,
               platform::EntryKind kind, ExaminationJob& scratch, Emit emit) {
    const auto prepare = [&](ExaminationJob::Kind jobKind, const std::string& keyword,
                             bool announce) {
        scratch.reset();
        scratch.kind = jobKind;
        scratch.path = path;
        scratch.name = name;
        scratch.hint = kind;
        scratch.keyword = keyword;
        scratch.announceMatch = announce;
        emit(scratch);
    };
    if (!params.keywordFilteringEnabled) {
        prepare(ExaminationJob::Kind::Examine, "", false);
        return;
    }
    const std::string lowerPath = toLowerUtf8(path);
    bool matched = false;
    for (const std::string& keyword : params.searchKeywordsLower) {
        if (lowerPath.find(keyword) != std::string::npos) {
            matched = true;
            prepare(ExaminationJob::Kind::Examine, keyword, true);
        }
    }
    if (!matched) {
        prepare(ExaminationJob::Kind::NoKeywordMatch, "", false);
    }
}

bool stopping(const PipelineShape& shape) {
    return shape.stop && shape.stop->load(std::memory_order_relaxed);
}

bool wantsContent(const ExaminationJob& job) {
    return job.kind == ExaminationJob::Kind::Examine && job.verdict == OpenVerdict::Opened;
}

// Reads until n bytes are in (or the file ends), so that where a block ends depends on the
// content's offsets alone: deflate pieces follow them.
long long readFull(platform::EvidenceFile& file, unsigned char* buffer, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const long long part = file.read(buffer + got, n - got);
        if (part < 0) {
            return -1;
        }
        if (part == 0) {
            break;
        }
        got += static_cast<std::size_t>(part);
    }
    return static_cast<long long>(got);
}

// A read that failed, and whether another program's lock broke it off: the file is then read
// again through its volume, from its first byte, so that its digest covers one whole read.
void failRead(ExaminationJob& job, const platform::EvidenceFile& file, const PipelineShape& shape) {
    job.readFailed = true;
    job.failure = file.failure();
    job.readsAgain = file.inUse() && shape.heldFiles && !job.throughVolume;
}

// A file read through its volume is read to the stream's end, where the stream is judged (the
// tool ended well, the file was not deleted meanwhile); bytes past the size its MFT entry
// records are counted. False when the stream failed.
bool drainVolumeStream(ExaminationJob& job, platform::EvidenceFile& file) {
    alignas(8) unsigned char rest[4096];
    for (;;) {
        const long long more = file.read(rest, sizeof rest);
        if (more == 0) {
            return true;
        }
        if (more < 0) {
            job.readFailed = true;
            job.failure = file.failure();
            return false;
        }
        job.volumeExtra += static_cast<std::uint64_t>(more);
    }
}

// After the open: a file of a pseudo filesystem is read up to the bound instead of its size.
void planContent(ExaminationJob& job, bool opened, const PipelineShape& shape) {
    job.statedSize = job.status.size;
    if (opened && shape.readsToEnd && shape.readsToEnd(job.status)) {
        job.readToEnd = true;
        job.status.size = shape.readToEndBound;
    }
}

bool sameTime(const platform::Timestamp& a, const platform::Timestamp& b) {
    return a.seconds == b.seconds && a.nanoseconds == b.nanoseconds;
}

// Once the content is read, `read` bytes of it (`endedEarly`: the file ended before
// status.size): whether it changed while read, and whether a file read to its end goes on past
// the bound. Set before the other stages see the end of the content.
void settleReading(ExaminationJob& job, platform::EvidenceFile& file, std::uint64_t read,
                   bool endedEarly) {
    job.bytesRead = read;
    if (job.readFailed) {
        return;
    }
    if (job.throughVolume && !endedEarly && !drainVolumeStream(job, file)) {
        return;
    }
    if (job.readToEnd && !endedEarly) {
        // Some files of a pseudo filesystem read only in whole records (/proc/PID/pagemap takes
        // multiples of 8 bytes): the probe asks for many. A file whose end cannot be confirmed
        // is not recorded as whole either.
        alignas(8) unsigned char probe[64];
        const long long more = file.read(probe, sizeof probe);
        job.pastBound = more != 0;
        if (more < 0) {
            job.failure = file.failure();
        }
    }
    platform::FileStatus now;
    const bool known = file.currentStatus(now);
    job.sizeAfter = known ? now.size : job.statedSize;
    const bool moved =
        known && (now.size != job.statedSize || !sameTime(now.modified, job.status.modified));
    job.changed = moved || (endedEarly && !job.readToEnd);
}

// Everything on one thread: each block is read and digested when the recorder asks for it.
class InlineFeed : public ContentFeed {
  public:
    InlineFeed(platform::EvidenceFile& file, ContentDigester& digester, const PipelineShape& shape)
        : file_(file), digester_(digester), shape_(shape), memory_(shape.blockSize) {
        block_.data.attach(memory_.data(), shape.blockSize);
    }

    void start(const ExaminationJob& job) {
        remaining_ = wantsContent(job) ? job.status.size : 0;
        offset_ = 0;
        endedEarly_ = false;
        finished_ = !wantsContent(job);
        digester_.begin(remaining_);
    }

    Block* next(ExaminationJob& job) override {
        if (remaining_ == 0 || job.readFailed || job.dropped) {
            return nullptr;
        }
        if (stopping(shape_) && remaining_ > shape_.dropAbove) {
            job.dropped = true;  // a large file is not finished once the run stops
            return nullptr;
        }
        const std::size_t want =
            ContentDigester::pieceRead(offset_, remaining_, block_.data.size(), shape_.pieceSize);
        const long long got = readFull(file_, block_.data.data(), want);
        if (got < 0) {
            failRead(job, file_, shape_);
            return nullptr;
        }
        block_.size = static_cast<std::size_t>(got);
        remaining_ -= block_.size;
        offset_ += block_.size;
        if (block_.size < want) {  // the file ended before its stated size (or the bound)
            remaining_ = 0;
            endedEarly_ = true;
        }
        if (block_.size == 0) {
            return nullptr;
        }
        digester_.add(block_);
        return &block_;
    }

    void release(ExaminationJob&, Block*) override {}

    void finish(ExaminationJob& job) override {
        if (finished_) {
            return;
        }
        while (next(job)) {
        }
        settleReading(job, file_, offset_, endedEarly_);
        if (job.readFailed || job.dropped) {
            digester_.abandon();
        } else {
            digester_.finish(job);
        }
        finished_ = true;
        file_.close();
    }

  private:
    platform::EvidenceFile& file_;
    ContentDigester& digester_;
    const PipelineShape& shape_;
    platform::BulkMemory memory_;
    Block block_;
    std::uint64_t remaining_ = 0;
    std::uint64_t offset_ = 0;
    bool endedEarly_ = false;
    bool finished_ = true;
};

void runInline(const RunParameters& params, const EntryWalk& walk, ExaminationRecorder& recorder,
               const PipelineShape& shape) {
    platform::EvidenceFile file;
    ContentDigester digester(recorder.deflatesMembers(), shape.progress, shape.pieceSize,
                             shape.extraDigests);
    InlineFeed feed(file, digester, shape);
    ExaminationJob job;
    const auto examine = [&](ExaminationJob& j) {
        if (j.kind == ExaminationJob::Kind::Examine) {
            const bool opened = openExamination(j, file, shape.heldFiles);
            planContent(j, opened, shape);
            j.keepContent = opened && recorder.planFile(j);
        }
        feed.start(j);
        recorder.record(j, feed);
        feed.finish(j);
        file.close();
    };
    walk([&](const std::string& path, const std::string& name, platform::EntryKind kind) {
        gateEntry(params, path, name, kind, job, [&](ExaminationJob& j) {
            examine(j);
            if (j.readsAgain) {
                j.readAgainThroughVolume();
                examine(j);
            }
        });
    });
}

// Thrown inside the pipeline's threads to leave a stage once the run is cancelled.
struct Cancelled {};

// What one stage is doing, for the stall report.
struct StageState {
    std::atomic<const char*> doing{"starts"};
    std::atomic<std::uint64_t> job{0};

    void set(const char* what, std::uint64_t index) {
        job.store(index, std::memory_order_relaxed);
        doing.store(what, std::memory_order_relaxed);
    }
    std::string text() const {
        return fmt::format("{} (job {})", doing.load(std::memory_order_relaxed),
                           job.load(std::memory_order_relaxed));
    }
};

struct Slot {
    ExaminationJob job;
    ContentChannel content;
    std::uint64_t index = 0;  // the job's place in walk order, from 1
    bool pieces = false;      // its ZIP member's pieces are deflated by the piece threads
};

// The pieces of large ZIP members waiting for a piece thread, in the order they were read.
class PieceBoard {
  public:
    struct Piece {
        ContentChannel* channel = nullptr;
        Block* block = nullptr;
        std::uint64_t index = 0;  // the job's place in walk order
    };

    void push(const Piece& piece) {
        std::lock_guard lock(mutex_);
        pieces_.push_back(piece);
        pieceAdded_.wakeOne();
    }
    // Waits for a piece; false once every piece is taken after close(), or once cancelled.
    bool take(Piece& piece) {
        std::unique_lock lock(mutex_);
        pieceAdded_.wait(lock, [&] { return cancelled_ || closed_ || !pieces_.empty(); });
        if (cancelled_ || pieces_.empty()) {
            return false;
        }
        piece = pieces_.front();
        pieces_.pop_front();
        return true;
    }
    // No piece follows.
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        pieceAdded_.wake();
    }
    void cancel() {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        pieceAdded_.wake();
    }
    std::size_t waitingPieces() const {
        std::lock_guard lock(mutex_);
        return pieces_.size();
    }

  private:
    mutable std::mutex mutex_;
    WaitKind pieceAdded_;  // the piece threads, for the next piece
    std::deque<Piece> pieces_;
    bool closed_ = false;
    bool cancelled_ = false;
};

// The stages on their own threads: one reader, a pool of digest threads and the recorder (the
// calling thread), joined by a ring of jobs (JobRing) and a pool of blocks (BlockPool), with
// each job's content passed on through its ContentChannel.
//
// Every block the reader reads into is granted by grantBlock, which says why no run waits on
// itself; every wait of the reader goes through waitPublished.
class ThreadedPipeline {
  public:
    ThreadedPipeline(const RunParameters& params, ExaminationRecorder& recorder,
                     const PipelineShape& shape)
        : params_(params),
          recorder_(recorder),
          shape_(shape),
          ring_(shape.jobsInFlight),
          pool_(shape.blockCount, shape.blockSize,
                std::max<std::size_t>(1, shape.blockCount / (shape.computeThreads + 1))),
          digestStates_(shape.computeThreads),
          pieceStates_(recorder.deflatesMembers() && shape.blockSize >= shape.pieceSize
                           ? shape.computeThreads
                           : 0) {}

    std::exception_ptr run(const EntryWalk& walk) {
        StallWatch watch(
            shape_.stallReportAfter, [this] { return describe(); },
            [this](const std::string& text) {
                if (shape_.reportStall) {
                    shape_.reportStall(text);
                }
            });
        watch_ = &watch;
        std::vector<std::thread> threads;
        try {
            threads.emplace_back([&] { guarded([&] { read(walk); }); });
            for (StageState& state : digestStates_) {
                threads.emplace_back([&] { guarded([&] { digest(state); }); });
            }
            for (StageState& state : pieceStates_) {
                threads.emplace_back([&] { guarded([&] { deflatePieces(state); }); });
            }
        } catch (...) {
            fail(std::current_exception());
        }
        guarded([&] { record(); });
        for (std::thread& thread : threads) {
            thread.join();
        }
        watch_ = nullptr;
        return fault_;
    }

  private:
    // A stage's body: a failure cancels the run and is handed to the caller, never ends the
    // process.
    template <typename Body>
    void guarded(Body body) noexcept {
        try {
            body();
        } catch (const Cancelled&) {
        } catch (...) {
            fail(std::current_exception());
        }
    }

    void fail(std::exception_ptr failure) noexcept {
        {
            std::lock_guard lock(faultMutex_);
            if (!fault_) {
                fault_ = failure;
            }
        }
        cancelled_.store(true);
        ring_.cancel();
        pool_.cancel();
        board_.cancel();
        ring_.forEachSlot([](Slot& slot) { slot.content.cancel(); });
    }

    void moved() { watch_->moved(); }

    // The reader's side.

    // A file the reader has opened and not yet read to its end.
    struct Reading {
        Slot* slot;
        platform::EvidenceFile* file;
        std::uint64_t remaining;
        std::uint64_t offset = 0;
        bool endedEarly = false;  // the file ended before its stated size (or the bound)
    };

    void read(const EntryWalk& walk) {
        for (unsigned i = 0; i <= shape_.computeThreads; ++i) {
            files_.push_back(std::make_unique<platform::EvidenceFile>());
            spareFiles_.push_back(files_.back().get());
        }
        ExaminationJob scratch;
        readerState_.set("walks the source", 0);
        walk([&](const std::string& path, const std::string& name, platform::EntryKind kind) {
            gateEntry(params_, path, name, kind, scratch, [&](ExaminationJob& decided) {
                readJob(decided);
                readAgain();
            });
        });
        while (!reading_.empty() || !again_.empty()) {
            if (again_.empty()) {
                advance();
            } else {
                readAgain();
            }
        }
        readerState_.set("has read every file", published_);
        publish();
        ring_.close();
        board_.close();
    }

    // The files whose read a lock broke off, examined again through their volume as new jobs
    // (after the jobs already handed on).
    void readAgain() {
        while (!again_.empty()) {
            const ExaminationJob job = std::move(again_.front());
            again_.pop_front();
            readJob(job);
        }
    }

    // Up to one file per digest thread is read at a time, a block of each in turn, so that
    // large files are digested side by side.
    std::size_t filesReadTogether() const { return std::max(1u, shape_.computeThreads); }

    void readJob(const ExaminationJob& decided) {
        Slot& slot = claimSlot();
        slot.job = decided;  // the gate's decision on a fresh job; buffers keep their capacity
        slot.content.reset();
        slot.index = ++published_;
        ExaminationJob& job = slot.job;
        platform::EvidenceFile* file = spareFiles_.back();
        spareFiles_.pop_back();
        readerState_.set("opens a file", slot.index);
        const bool opened = job.kind == ExaminationJob::Kind::Examine &&
                            openExamination(job, *file, shape_.heldFiles);
        planContent(job, opened, shape_);
        job.keepContent = opened && recorder_.planFile(job);
        // Piece threads deflate the file's pieces when each block holds a whole piece; the
        // blocks stay with the job until the recorder has written them.
        slot.pieces = !pieceStates_.empty() && job.keepContent && !job.readToEnd &&
                      job.status.size > shape_.pieceSize;
        Reading reading{&slot, file, opened ? job.status.size : 0};
        // The first block is read before the job is published, so a small file reaches the
        // other stages whole, in one hand-over.
        if (reading.remaining > 0) {
            readInto(reading, takeFirstBlock());
        }
        const bool done = reading.remaining == 0 || job.readFailed;
        if (done) {
            finishReading(reading);
        }
        // Files read whole are handed on kPublishBatch at a time, with one wake-up; a file still
        // being read is handed on at once, since the reader will wait for its blocks to come
        // back. Every wait of the reader publishes what it holds first.
        if (!done || ++unpublished_ >= kPublishBatch) {
            publish();
        }
        moved();
        if (!done) {
            reading_.push_back(reading);
            readingCount_.store(reading_.size(), std::memory_order_relaxed);
        }
        while (reading_.size() >= filesReadTogether()) {
            advance();
        }
    }

    static constexpr std::size_t kPublishBatch = 16;

    void publish() {
        ring_.publish();
        unpublished_ = 0;
    }

    // Every wait of the reader goes through here. It first hands on every job it has claimed, so
    // that no stage waits for a job the reader holds while the reader waits for that stage.
    template <typename Wait>
    void waitPublished(const char* what, std::uint64_t job, Wait wait) {
        publish();
        readerState_.set(what, job);
        if (!wait()) {
            throw Cancelled{};
        }
    }

    Slot& claimSlot() {
        for (;;) {
            if (Slot* slot = ring_.tryClaim()) {
                return *slot;
            }
            if (!reading_.empty()) {
                // The recorder may be waiting for the head: read it instead of waiting.
                advanceFile(0);
                continue;
            }
            Slot* slot = nullptr;
            waitPublished("waits for a free slot", published_ + 1,
                          [&] { return (slot = ring_.claim()) != nullptr; });
            return *slot;
        }
    }

    // The first block of the file about to begin; while the grant goes to the head, the head is
    // read instead.
    Block* takeFirstBlock() {
        for (;;) {
            if (stopping(shape_) && dropLargeReads()) {
                continue;
            }
            std::size_t at = reading_.size();
            Block* block = grantBlock(at);
            if (at == reading_.size()) {
                return block;
            }
            readBlockOf(at, block);
        }
    }

    // The one place the reader is granted blocks, for the file at `at` in reading_ (0 is the head,
    // the oldest file being read; reading_.size() is the file about to begin). A file after the
    // head gets a block only beyond the pool's reserve; when none is free the grant goes to the
    // head instead and `at` becomes 0. Only the head waits, and it may take any block.
    //
    // Why no run waits on itself: files after the head never hold more than the blocks beyond
    // the reserve, so every other block belongs to the head or to a job before it. Those jobs
    // are published (waitPublished) and, but for the head, read to their end; the digest threads
    // take jobs in walk order, the piece threads wait for nothing but their board, so those jobs
    // are digested and recorded without the reader, and their blocks come back. The head's wait
    // thus ends and the head is read to its end, then the next head. The reader's other waits
    // end for the same reason: for a slot only while no file is being read (every published job
    // then finishes without it), for a digested block only while the head too has blocks
    // waiting for their digest.
    Block* grantBlock(std::size_t& at) {
        for (;;) {
            const std::uint64_t seen = pool_.returns();
            if (Block* block = at == 0 ? pool_.tryTake() : pool_.tryTakeBeyondReserve()) {
                return block;
            }
            if (at != 0) {
                at = 0;
                continue;
            }
            const std::uint64_t head = reading_.empty() ? published_ : reading_.front().slot->index;
            waitPublished("waits for a free block", head,
                          [&] { return pool_.waitForReturnAfter(seen); });
        }
    }

    // Reads the next block of the file being read whose digest thread has the fewest blocks
    // waiting, so that files read together are digested side by side.
    // Once every digest thread has kBlocksAhead blocks waiting, the reader waits for one to be
    // digested: blocks are then digested soon after they are read, while still in the cache.
    void advance() {
        const std::uint64_t seen = pool_.returns();
        std::size_t queued = 0;
        const std::size_t at = leastQueued(queued);
        if (queued >= kBlocksAhead) {
            // The head has blocks waiting too: they come back without the reader.
            waitPublished("waits for a block to be digested", reading_.front().slot->index,
                          [&] { return pool_.waitForReturnAfter(seen); });
            return;
        }
        advanceFile(at);
    }

    static constexpr std::size_t kBlocksAhead = 4;

    std::size_t leastQueued(std::size_t& leastCount) const {
        std::size_t best = 0;
        leastCount = SIZE_MAX;
        for (std::size_t i = 0; i < reading_.size(); ++i) {
            const std::size_t queued = reading_[i].slot->content.queued();
            if (queued < leastCount) {
                best = i;
                leastCount = queued;
            }
        }
        return best;
    }

    // Reads the next block of the file at `at` in reading_, or of the head when the grant goes
    // to it.
    void advanceFile(std::size_t at) {
        if (stopping(shape_) && dropLargeReads()) {
            return;
        }
        Block* block = grantBlock(at);
        readBlockOf(at, block);
    }

    void readBlockOf(std::size_t at, Block* block) {
        Reading& reading = reading_[at];
        readerState_.set("reads a file", reading.slot->index);
        readInto(reading, block);
        moved();
        if (reading.remaining == 0 || reading.slot->job.readFailed) {
            finishReading(reading);
            reading_.erase(reading_.begin() + static_cast<std::ptrdiff_t>(at));
            readingCount_.store(reading_.size(), std::memory_order_relaxed);
        }
    }

    // Once the run stops, files with much left to read are dropped rather than finished. True
    // when one was.
    bool dropLargeReads() {
        const auto before = reading_.size();
        for (auto it = reading_.begin(); it != reading_.end();) {
            if (it->remaining > shape_.dropAbove) {
                it->slot->content.drop();
                it->file->close();
                spareFiles_.push_back(it->file);
                it = reading_.erase(it);
            } else {
                ++it;
            }
        }
        readingCount_.store(reading_.size(), std::memory_order_relaxed);
        return reading_.size() != before;
    }

    // Reads into the block and hands it on; a failure marks the job and puts the block back. A
    // file that ends early ends its content there (an empty last block still ends the deflate
    // stream of a member whose pieces are deflated elsewhere).
    void readInto(Reading& reading, Block* block) {
        const std::size_t want = ContentDigester::pieceRead(reading.offset, reading.remaining,
                                                            block->data.size(), shape_.pieceSize);
        const long long got = readFull(*reading.file, block->data.data(), want);
        Slot& slot = *reading.slot;
        if (got < 0) {
            failRead(slot.job, *reading.file, shape_);
            pool_.giveBack(block);
            return;
        }
        block->size = static_cast<std::size_t>(got);
        reading.remaining -= block->size;
        reading.offset += block->size;
        if (block->size < want) {
            reading.remaining = 0;
            reading.endedEarly = true;
        }
        if (block->size == 0 && !slot.pieces) {
            pool_.giveBack(block);
            return;
        }
        block->pieceElsewhere = slot.pieces;
        block->pieceLast = reading.remaining == 0;
        block->piecePacked = false;
        slot.content.push(block);
        if (slot.pieces) {
            board_.push({&slot.content, block, slot.index});
        }
    }

    void finishReading(const Reading& reading) {
        settleReading(reading.slot->job, *reading.file, reading.offset, reading.endedEarly);
        if (reading.slot->job.readsAgain) {
            // Copied before the end of content hands the slot on.
            again_.push_back(reading.slot->job);
            again_.back().readAgainThroughVolume();
        }
        reading.slot->content.endOfContent();
        reading.file->close();
        spareFiles_.push_back(reading.file);
    }

    // A digest thread's side.

    void digest(StageState& state) {
        ContentDigester digester(recorder_.deflatesMembers(), shape_.progress, shape_.pieceSize,
                                 shape_.extraDigests);
        for (;;) {
            state.set("waits for a job", 0);
            Slot* slot = ring_.assign();
            if (!slot) {
                state.set("has no job left", 0);
                return;
            }
            digestJob(*slot, digester, state);
            moved();
        }
    }

    void digestJob(Slot& slot, ContentDigester& digester, StageState& state) {
        ExaminationJob& job = slot.job;
        if (wantsContent(job)) {
            digester.begin(job.status.size, slot.pieces);
            for (;;) {
                state.set("waits for a block", slot.index);
                Block* block = slot.content.nextToDigest();
                if (!block) {
                    break;
                }
                state.set("digests", slot.index);
                digester.add(*block);
                moved();
                if (job.keepContent) {
                    slot.content.digested();
                } else {
                    pool_.giveBack(block);
                }
            }
            if (cancelled_.load() || job.readFailed || slot.content.dropped()) {
                digester.abandon();
            } else {
                digester.finish(job);
                if (slot.pieces) {
                    state.set("waits for its pieces", slot.index);
                    job.deflateTail.clear();
                    if (!slot.content.waitPieces(job.deflated)) {
                        throw Cancelled{};
                    }
                }
            }
        }
        slot.content.digestDone();  // the slot is not touched after this
    }

    // A piece thread's side: deflates whole pieces of large ZIP members, any file's, in the
    // order they were read.
    void deflatePieces(StageState& state) {
        ZipDeflater deflater;
        for (;;) {
            state.set("waits for a piece", 0);
            PieceBoard::Piece piece;
            if (!board_.take(piece)) {
                state.set("has no piece left", 0);
                return;
            }
            state.set("deflates a piece", piece.index);
            Block& block = *piece.block;
            block.packed.clear();
            block.piece =
                deflater.deflatePiece(block.data.data(), block.size, block.pieceLast, block.packed);
            piece.channel->piecePacked(&block);  // the block is not touched after this
            moved();
        }
    }

    // The recorder's side.

    // The recorder's view of the job it is recording.
    class SlotFeed : public ContentFeed {
      public:
        SlotFeed(ThreadedPipeline& pipeline, Slot& slot) : pipeline_(pipeline), slot_(slot) {}
        Block* next(ExaminationJob& job) override {
            if (!job.keepContent) {
                pipeline_.recorderState_.set("waits for a digest", slot_.index);
                if (!slot_.content.waitDigestDone() || slot_.content.dropped()) {
                    job.dropped = true;
                }
                return nullptr;
            }
            pipeline_.recorderState_.set("waits for a block", slot_.index);
            Block* block = slot_.content.nextDigested();
            if (!block && (pipeline_.cancelled_.load() || slot_.content.dropped())) {
                job.dropped = true;
            }
            pipeline_.recorderState_.set("records", slot_.index);
            return block;
        }
        void release(ExaminationJob&, Block* block) override {
            pipeline_.pool_.giveBack(block);
            pipeline_.moved();
        }
        void finish(ExaminationJob& job) override {
            while (Block* block = next(job)) {
                release(job, block);
            }
        }

      private:
        ThreadedPipeline& pipeline_;
        Slot& slot_;
    };

    void record() {
        for (;;) {
            recorderState_.set("waits for a job", ring_.cursors().recorded + 1);
            Slot* slot = ring_.nextToRecord();
            if (!slot) {
                recorderState_.set("has recorded every job", ring_.cursors().recorded);
                return;
            }
            recorderState_.set("records", slot->index);
            SlotFeed feed(*this, *slot);
            recorder_.record(slot->job, feed);
            feed.finish(slot->job);  // the slot is reused only when every stage is done with it
            ring_.recorded();
            moved();
        }
    }

    // The stall report: what every stage waits for.
    std::string describe() {
        const auto cursors = ring_.cursors();
        std::string text = fmt::format(
            "The collection has not moved for {:g} s. Reader: {}, {} file(s) being read.",
            std::chrono::duration<double>(shape_.stallReportAfter).count(), readerState_.text(),
            readingCount_.load(std::memory_order_relaxed));
        for (std::size_t i = 0; i < digestStates_.size(); ++i) {
            text += fmt::format(" Digest thread {}: {}.", i + 1, digestStates_[i].text());
        }
        for (std::size_t i = 0; i < pieceStates_.size(); ++i) {
            text += fmt::format(" Piece thread {}: {}.", i + 1, pieceStates_[i].text());
        }
        if (!pieceStates_.empty()) {
            text += fmt::format(" Pieces waiting: {}.", board_.waitingPieces());
        }
        text += fmt::format(
            " Recorder: {}. Jobs: {} published, {} taken for digest, {} recorded, {} slots. "
            "Blocks: {} free of {}, {} kept for the oldest file being read.",
            recorderState_.text(), cursors.published, cursors.assigned, cursors.recorded,
            ring_.capacity(), pool_.freeCount(), pool_.size(), pool_.reserve());
        return text;
    }

    const RunParameters& params_;
    ExaminationRecorder& recorder_;
    PipelineShape shape_;
    JobRing<Slot> ring_;
    BlockPool pool_;
    PieceBoard board_;
    StallWatch* watch_ = nullptr;

    // The reader's own state.
    std::deque<ExaminationJob> again_;
    std::vector<std::unique_ptr<platform::EvidenceFile>> files_;
    std::vector<platform::EvidenceFile*> spareFiles_;
    std::deque<Reading> reading_;               // in walk order: the head first
    std::atomic<std::size_t> readingCount_{0};  // reading_.size(), for the stall report
    std::uint64_t published_ = 0;               // jobs claimed by the reader so far
    std::size_t unpublished_ = 0;               // of them, read whole and not yet handed on

    StageState readerState_;
    std::deque<StageState> digestStates_;
    std::deque<StageState> pieceStates_;
    StageState recorderState_;

    std::mutex faultMutex_;
    std::exception_ptr fault_;
    std::atomic<bool> cancelled_{false};
};

}  // namespace

PipelineShape PipelineShape::forThisMachine() {
    PipelineShape shape;
    const platform::ProcessorBudget budget = platform::processorBudget();
    shape.computeThreads = budget.count;
    shape.computeThreadsWhy = budget.why;
    return shape;
}

std::exception_ptr runExaminations(const RunParameters& params, const EntryWalk& walk,
                                   ExaminationRecorder& recorder, const PipelineShape& shape) {
    if (shape.computeThreads == 0) {
        try {
            runInline(params, walk, recorder, shape);
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }
    return ThreadedPipeline(params, recorder, shape).run(walk);
}

}  // namespace tavrin
