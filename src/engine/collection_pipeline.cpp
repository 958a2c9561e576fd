#include "engine/collection_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "engine/unicode_text.h"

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

bool wantsContent(const ExaminationJob& job) {
    return job.kind == ExaminationJob::Kind::Examine && job.verdict == OpenVerdict::Opened;
}

// Everything on one thread: each block is read and digested when the recorder asks for it.
class InlineFeed : public ContentFeed {
  public:
    InlineFeed(platform::EvidenceFile& file, ContentDigester& digester, std::size_t blockSize)
        : file_(file), digester_(digester) {
        block_.data.resize(blockSize);
    }

    void start(const ExaminationJob& job) {
        remaining_ = wantsContent(job) ? job.status.size : 0;
        finished_ = !wantsContent(job);
        digester_.begin();
    }

    Block* next(ExaminationJob& job) override {
        if (remaining_ == 0 || job.readFailed) {
            return nullptr;
        }
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, block_.data.size()));
        const long long got = file_.read(block_.data.data(), want);
        if (got <= 0) {  // a failure, or a file that shrank while read
            job.readFailed = true;
            return nullptr;
        }
        block_.size = static_cast<std::size_t>(got);
        remaining_ -= block_.size;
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
        if (job.readFailed) {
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
    Block block_;
    std::uint64_t remaining_ = 0;
    bool finished_ = true;
};

void runInline(const RunParameters& params, const EntryWalk& walk, FileScraper& scraper,
               const PipelineShape& shape) {
    platform::EvidenceFile file;
    ContentDigester digester(scraper.deflatesMembers(), scraper.progress());
    InlineFeed feed(file, digester, shape.blockSize);
    ExaminationJob job;
    walk([&](const std::string& path, const std::string& name, platform::EntryKind kind) {
        gateEntry(params, path, name, kind, job, [&](ExaminationJob& j) {
            if (j.kind == ExaminationJob::Kind::Examine) {
                openExamination(j, file);
            }
            feed.start(j);
            scraper.record(j, feed);
            feed.finish(j);
            file.close();
        });
    });
}

// A condition that threads of one role wait for; waking costs nothing while none waits.
// Used only with the pipeline's mutex held.
class Signal {
  public:
    template <typename Predicate>
    void wait(std::unique_lock<std::mutex>& lock, Predicate ready) {
        ++waiting_;
        changed_.wait(lock, ready);
        --waiting_;
    }
    void notify() {
        if (waiting_ > 0) {
            changed_.notify_all();
        }
    }

  private:
    std::condition_variable changed_;
    int waiting_ = 0;
};

// The stages on their own threads, joined by a ring of jobs and a pool of blocks.
class ThreadedPipeline {
  public:
    ThreadedPipeline(const RunParameters& params, FileScraper& scraper, const PipelineShape& shape)
        : params_(params), scraper_(scraper), shape_(shape), slots_(shape.jobsInFlight) {
        blocks_.resize(shape.blockCount);
        for (Block& block : blocks_) {
            block.data.resize(shape.blockSize);
            free_.push_back(&block);
        }
    }

    void run(const EntryWalk& walk) {
        std::thread reader([&] { read(walk); });
        std::vector<std::thread> computes;
        for (unsigned i = 0; i < shape_.computeThreads; ++i) {
            computes.emplace_back([&] { compute(); });
        }
        record();
        reader.join();
        for (std::thread& t : computes) {
            t.join();
        }
    }

  private:
    struct Slot {
        ExaminationJob job;
        std::vector<Block*> blocks;  // read so far, in order; null once given back
        bool readDone = false;
        std::size_t held = 0;  // blocks read and not yet given back
        std::size_t digested = 0;
        bool digestDone = false;
        std::size_t given = 0;  // blocks handed to the recorder
    };

    // The recorder's view of the slot it is recording.
    class SlotFeed : public ContentFeed {
      public:
        SlotFeed(ThreadedPipeline& pipeline, Slot& slot) : pipeline_(pipeline), slot_(slot) {}
        Block* next(ExaminationJob& job) override {
            std::unique_lock lock(pipeline_.mutex_);
            if (!job.keepContent) {
                pipeline_.recorderWakes_.wait(lock, [&] { return slot_.digestDone; });
                return nullptr;
            }
            pipeline_.recorderWakes_.wait(
                lock, [&] { return slot_.given < slot_.digested || slot_.digestDone; });
            if (slot_.given < slot_.digested) {
                Block* block = slot_.blocks[slot_.given];
                slot_.blocks[slot_.given++] = nullptr;
                return block;
            }
            return nullptr;
        }
        void release(ExaminationJob&, Block* block) override {
            std::lock_guard lock(pipeline_.mutex_);
            --slot_.held;
            pipeline_.giveBack(block);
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

    void giveBack(Block* block) {
        free_.push_back(block);
        readerWakes_.notify();
    }

    Slot& slotOf(std::uint64_t index) { return slots_[index % slots_.size()]; }

    // A file the reader has opened and not yet read to its end. The reader keeps up to one such
    // file per compute thread, reading a block of each in turn, so that large files are
    // digested side by side; each may hold only its share of the block pool.
    struct Reading {
        Slot* slot;
        platform::EvidenceFile* file;
        std::uint64_t remaining;
    };

    void read(const EntryWalk& walk) {
        for (unsigned i = 0; i <= shape_.computeThreads; ++i) {
            files_.push_back(std::make_unique<platform::EvidenceFile>());
            spareFiles_.push_back(files_.back().get());
        }
        ExaminationJob scratch;
        walk([&](const std::string& path, const std::string& name, platform::EntryKind kind) {
            gateEntry(params_, path, name, kind, scratch,
                      [&](ExaminationJob& decided) { readJob(decided); });
        });
        while (!reading_.empty()) {
            readNextBlock();
        }
        std::lock_guard lock(mutex_);
        walkDone_ = true;
        computeWakes_.notify();
        recorderWakes_.notify();
    }

    void readJob(const ExaminationJob& decided) {
        std::unique_lock lock(mutex_);
        readerWakes_.wait(lock, [&] { return published_ - recorded_ < slots_.size(); });
        Slot& slot = slotOf(published_);
        lock.unlock();

        ExaminationJob& job = slot.job;
        job = decided;  // the gate's decision on a fresh job; buffers keep their capacity
        slot.blocks.clear();
        slot.readDone = false;
        slot.digested = 0;
        slot.digestDone = false;
        slot.given = 0;
        slot.held = 0;
        platform::EvidenceFile* file = spareFiles_.back();
        spareFiles_.pop_back();
        const bool opened =
            job.kind == ExaminationJob::Kind::Examine && openExamination(job, *file);
        job.keepContent = opened && scraper_.needsContent(job);
        Reading reading{&slot, file, opened ? job.status.size : 0};
        // The first block is read before the job is published, so a small file reaches the
        // other stages whole, in one hand-over.
        Block* first = reading.remaining > 0 ? takeFirstBlock(lock) : nullptr;
        if (first) {
            fill(reading, first);
        }
        lock.lock();
        if (first && !job.readFailed) {
            slot.blocks.push_back(first);
            ++slot.held;
        }
        slot.readDone = reading.remaining == 0 || job.readFailed;
        ++published_;
        computeWakes_.notify();
        recorderWakes_.notify();
        lock.unlock();
        if (slot.readDone) {
            finishReading(reading);
        } else {
            reading_.push_back(reading);
        }
        while (reading_.size() >= std::max(1u, shape_.computeThreads)) {
            readNextBlock();
        }
    }

    // Blocks a file being read may hold; the files being read together never hold more than
    // their shares, and a new file starts only while their shares stay free, so the oldest
    // file can always go on and no run waits on itself.
    std::size_t share() const { return std::max<std::size_t>(2, blocks_.size() / files_.size()); }
    std::size_t reserve() const { return share() * reading_.size(); }

    Block* takeFirstBlock(std::unique_lock<std::mutex>& lock) {
        for (;;) {
            lock.lock();
            if (reading_.empty()) {
                readerWakes_.wait(lock, [&] { return !free_.empty(); });
            }
            if (free_.size() > reserve()) {
                Block* block = free_.back();
                free_.pop_back();
                lock.unlock();
                return block;
            }
            lock.unlock();
            readNextBlock();
        }
    }

    // Waits for a free block (and, when it matters, for a file under its share) and takes it.
    Block* takeBlock(std::unique_lock<std::mutex>& lock, Reading** chosen) {
        lock.lock();
        const std::size_t share = this->share();
        readerWakes_.wait(lock, [&] {
            if (free_.empty()) {
                return false;
            }
            if (!chosen) {
                return true;
            }
            for (std::size_t i = 0; i < reading_.size(); ++i) {
                Reading& r = reading_[(nextReading_ + i) % reading_.size()];
                if (r.slot->held < share) {
                    *chosen = &r;
                    nextReading_ = (nextReading_ + i + 1) % reading_.size();
                    return true;
                }
            }
            return false;
        });
        Block* block = free_.back();
        free_.pop_back();
        lock.unlock();
        return block;
    }

    // Reads the next block of one of the files being read.
    void readNextBlock() {
        std::unique_lock lock(mutex_, std::defer_lock);
        Reading* chosen = nullptr;
        Block* block = takeBlock(lock, &chosen);
        Reading reading = *chosen;
        fill(reading, block);
        Slot& slot = *reading.slot;
        lock.lock();
        if (!slot.job.readFailed) {
            slot.blocks.push_back(block);
            ++slot.held;
        }
        slot.readDone = reading.remaining == 0 || slot.job.readFailed;
        computeWakes_.notify();
        lock.unlock();
        chosen->remaining = reading.remaining;
        if (slot.readDone) {
            finishReading(reading);
            std::erase_if(reading_, [&](const Reading& r) { return r.slot == &slot; });
            nextReading_ = 0;
        }
    }

    // Reads into the block; a failure (or a file that shrank while read) marks the job and
    // puts the block back.
    void fill(Reading& reading, Block* block) {
        const auto want = static_cast<std::size_t>(
            std::min<std::uint64_t>(reading.remaining, block->data.size()));
        const long long got = reading.file->read(block->data.data(), want);
        if (got <= 0) {
            std::lock_guard lock(mutex_);
            reading.slot->job.readFailed = true;
            giveBack(block);
            return;
        }
        block->size = static_cast<std::size_t>(got);
        reading.remaining -= block->size;
    }

    void finishReading(const Reading& reading) {
        reading.file->close();
        spareFiles_.push_back(reading.file);
    }

    void compute() {
        ContentDigester digester(scraper_.deflatesMembers(), scraper_.progress());
        std::unique_lock lock(mutex_);
        for (;;) {
            computeWakes_.wait(lock, [&] { return assigned_ < published_ || walkDone_; });
            if (assigned_ == published_) {
                return;
            }
            Slot& slot = slotOf(assigned_++);
            if (!wantsContent(slot.job)) {
                slot.digestDone = true;
                recorderWakes_.notify();
                continue;
            }
            digestSlot(slot, digester, lock);
        }
    }

    // Digests the slot's blocks as they are read; called and returns with the lock held.
    void digestSlot(Slot& slot, ContentDigester& digester, std::unique_lock<std::mutex>& lock) {
        digester.begin();
        for (std::size_t i = 0;; ++i) {
            computeWakes_.wait(lock, [&] { return i < slot.blocks.size() || slot.readDone; });
            if (i >= slot.blocks.size()) {
                break;  // read to its end (or failed) after the last digested block
            }
            Block* block = slot.blocks[i];
            const bool last = slot.readDone && i + 1 == slot.blocks.size() && !slot.job.readFailed;
            lock.unlock();
            digester.add(*block);
            if (last) {
                digester.finish(slot.job);
            }
            lock.lock();
            slot.digested = i + 1;
            if (!slot.job.keepContent) {
                slot.blocks[i] = nullptr;
                --slot.held;
                giveBack(block);
            }
            if (last) {
                slot.digestDone = true;
                recorderWakes_.notify();
                return;
            }
            recorderWakes_.notify();
        }
        const bool failed = slot.job.readFailed;
        lock.unlock();
        if (failed) {
            digester.abandon();
        } else {
            digester.finish(slot.job);
        }
        lock.lock();
        slot.digestDone = true;
        recorderWakes_.notify();
    }

    void record() {
        for (;;) {
            std::unique_lock lock(mutex_);
            recorderWakes_.wait(lock, [&] { return recorded_ < published_ || walkDone_; });
            if (recorded_ == published_) {
                return;
            }
            Slot& slot = slotOf(recorded_);
            lock.unlock();
            SlotFeed feed(*this, slot);
            scraper_.record(slot.job, feed);
            feed.finish(slot.job);  // the slot is reused only when every stage is done with it
            lock.lock();
            ++recorded_;
            readerWakes_.notify();
        }
    }

    const RunParameters& params_;
    FileScraper& scraper_;
    PipelineShape shape_;
    std::mutex mutex_;
    Signal readerWakes_;    // a slot or a block came free
    Signal computeWakes_;   // a job was published, a block read, a file read to its end
    Signal recorderWakes_;  // a job was published, a block digested, a digest completed
    std::deque<Block> blocks_;
    std::vector<Block*> free_;
    std::vector<Slot> slots_;
    std::vector<std::unique_ptr<platform::EvidenceFile>> files_;
    std::vector<platform::EvidenceFile*> spareFiles_;
    std::vector<Reading> reading_;
    std::size_t nextReading_ = 0;
    std::uint64_t published_ = 0;
    std::uint64_t assigned_ = 0;
    std::uint64_t recorded_ = 0;
    bool walkDone_ = false;
};

}  // namespace

PipelineShape PipelineShape::forThisMachine() {
    PipelineShape shape;
    shape.computeThreads = std::max(1u, std::thread::hardware_concurrency());
    return shape;
}

void runExaminations(const RunParameters& params, const EntryWalk& walk, FileScraper& scraper,
                     const PipelineShape& shape) {
    if (shape.computeThreads == 0) {
        runInline(params, walk, scraper, shape);
        return;
    }
    ThreadedPipeline(params, scraper, shape).run(walk);
}

}  // namespace tavrin
