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
        const auto want = static_cast<std::size_t>(
            std::min<std::uint64_t>(remaining_, block_.data.size()));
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
    ContentDigester digester(scraper.deflatesMembers());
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
                pipeline_.changed_.wait(lock, [&] { return slot_.digestDone; });
                return nullptr;
            }
            pipeline_.changed_.wait(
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
        changed_.notify_all();
    }

    Slot& slotOf(std::uint64_t index) { return slots_[index % slots_.size()]; }

    void read(const EntryWalk& walk) {
        platform::EvidenceFile file;
        ExaminationJob scratch;
        walk([&](const std::string& path, const std::string& name, platform::EntryKind kind) {
            gateEntry(params_, path, name, kind, scratch,
                      [&](ExaminationJob& decided) { readJob(decided, file); });
        });
        std::lock_guard lock(mutex_);
        walkDone_ = true;
        changed_.notify_all();
    }

    void readJob(const ExaminationJob& decided, platform::EvidenceFile& file) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return published_ - recorded_ < slots_.size(); });
        Slot& slot = slotOf(published_);
        lock.unlock();

        ExaminationJob& job = slot.job;
        job.reset();
        job.kind = decided.kind;
        job.path = decided.path;
        job.name = decided.name;
        job.keyword = decided.keyword;
        job.announceMatch = decided.announceMatch;
        job.hint = decided.hint;
        slot.blocks.clear();
        slot.readDone = false;
        slot.digested = 0;
        slot.digestDone = false;
        slot.given = 0;
        const bool opened = job.kind == ExaminationJob::Kind::Examine && openExamination(job, file);
        job.keepContent = opened && scraper_.needsContent(job);

        lock.lock();
        ++published_;
        changed_.notify_all();
        lock.unlock();
        if (opened) {
            readContent(slot, file);
        }
        lock.lock();
        slot.readDone = true;
        changed_.notify_all();
    }

    void readContent(Slot& slot, platform::EvidenceFile& file) {
        std::uint64_t remaining = slot.job.status.size;
        while (remaining > 0) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !free_.empty(); });
            Block* block = free_.back();
            free_.pop_back();
            lock.unlock();
            const auto want = static_cast<std::size_t>(
                std::min<std::uint64_t>(remaining, block->data.size()));
            const long long got = file.read(block->data.data(), want);
            lock.lock();
            if (got <= 0) {  // a failure, or a file that shrank while read
                slot.job.readFailed = true;
                giveBack(block);
                break;
            }
            block->size = static_cast<std::size_t>(got);
            remaining -= block->size;
            slot.blocks.push_back(block);
            changed_.notify_all();
        }
        file.close();
    }

    void compute() {
        ContentDigester digester(scraper_.deflatesMembers());
        for (;;) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return assigned_ < published_ || walkDone_; });
            if (assigned_ == published_) {
                return;
            }
            Slot& slot = slotOf(assigned_++);
            if (!wantsContent(slot.job)) {
                slot.digestDone = true;
                changed_.notify_all();
                continue;
            }
            lock.unlock();
            digestSlot(slot, digester);
        }
    }

    void digestSlot(Slot& slot, ContentDigester& digester) {
        digester.begin();
        for (std::size_t i = 0;; ++i) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return i < slot.blocks.size() || slot.readDone; });
            if (i >= slot.blocks.size()) {
                break;
            }
            Block* block = slot.blocks[i];
            lock.unlock();
            digester.add(*block);
            lock.lock();
            slot.digested = i + 1;
            if (!slot.job.keepContent) {
                slot.blocks[i] = nullptr;
                giveBack(block);
            }
            changed_.notify_all();
        }
        const bool failed = [&] {
            std::lock_guard lock(mutex_);
            return slot.job.readFailed;
        }();
        if (failed) {
            digester.abandon();
        } else {
            digester.finish(slot.job);
        }
        std::lock_guard lock(mutex_);
        slot.digestDone = true;
        changed_.notify_all();
    }

    void record() {
        for (;;) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return recorded_ < published_ || walkDone_; });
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
            changed_.notify_all();
        }
    }

    const RunParameters& params_;
    FileScraper& scraper_;
    PipelineShape shape_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Block> blocks_;
    std::vector<Block*> free_;
    std::vector<Slot> slots_;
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
