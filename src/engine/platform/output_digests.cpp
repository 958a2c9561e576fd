/*
 * Keeps a running SHA-256 in step with a file while it is being written. The writer's side counts
 * in taken_ how many leading bytes it has accepted, gathers them into a pending step, and turns a
 * change below that point into a rewind step. Steps go through a bounded queue to one worker
 * thread, which applies them in order, so a rewind acts on just what was queued before it. The
 * lane's mutex guards the queue and its flags; the running digest belongs to the worker, and
 * finish() touches it only while the worker is idle. An error on the worker reaches the caller in
 * finish().
 */
#include "engine/platform/output_digests.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "engine/base/tavrin_error.h"
#include "engine/base/text_render.h"

namespace tavrin::platform {

namespace {
constexpr std::size_t kReadBackBlock = 1 << 20;
// Bytes batched before a hand-over, and handed over but not yet digested at most per digest.
constexpr std::size_t kBatch = 256 << 10;
constexpr std::size_t kInFlight = 4 << 20;
}  // namespace

// One digest on a thread of its own, taking the steps in the order they were handed over.
class OutputDigests::Lane {
  public:
    explicit Lane(DigestKind kind) : current_(kind), marked_(kind), thread_([this] { run(); }) {}
    ~Lane() {
        {
            // Set under the mutex, so the worker cannot miss it between testing its condition and
            // going to sleep. It still drains the queue before it returns, and the join keeps the
            // members alive until then.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;

    // Waits while too many bytes wait for this digest.
    void push(const std::shared_ptr<const Step>& step) {
        std::unique_lock lock(mutex_);
        // The limit is tested before the step is added, so the total can pass it by one step: with
        // 4 MiB less one byte waiting, a 256 KiB batch still goes in. After a failure the writer
        // no longer waits.
        changed_.wait(lock, [&] { return queuedBytes_ < kInFlight || failure_; });
        queue_.push_back(step);
        queuedBytes_ += step->bytes.size();
        changed_.notify_all();
    }

    // Once every step is taken: the digest, which then starts again.
    std::string finish() {
        std::unique_lock lock(mutex_);
        // An empty queue is not enough: the step being applied has already left it, and only busy_
        // shows that.
        changed_.wait(lock, [&] { return (queue_.empty() && !busy_) || failure_; });
        // The failure is kept, so each later finish() throws it again.
        if (failure_) {
            std::rethrow_exception(failure_);
        }
        unsigned char value[32];
        current_.finish(value);
        current_.reset();
        return lowerDigestText(value, digestSize(current_.kind()));
    }

  private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return !queue_.empty() || stopping_; });
            // Stopping counts only once the queue is empty, so steps already handed over are still
            // applied.
            if (queue_.empty()) {
                return;
            }
            const std::shared_ptr<const Step> step = queue_.front();
            queue_.pop_front();
            busy_ = true;
            // Digesting runs unlocked, so the writer can queue more steps meanwhile.
            lock.unlock();
            std::exception_ptr failed;
            try {
                apply(*step);
            } catch (...) {
                failed = std::current_exception();
            }
            lock.lock();
            busy_ = false;
            // Bytes stay counted until they are digested, so the limit in push() covers the step
            // in work too.
            queuedBytes_ -= step->bytes.size();
            if (failed && !failure_) {
                failure_ = failed;
            }
            changed_.notify_all();
        }
    }

    void apply(const Step& step) {
        switch (step.kind) {
            case Step::Kind::ToMark:
                current_.copyFrom(marked_);
                return;
            case Step::Kind::ToStart:
                current_.reset();
                return;
            case Step::Kind::Bytes:
                break;
        }
        // With 300,000 bytes and markAt 100,000, the first 100,000 are digested, that state is
        // copied to marked_, and the other 200,000 follow. Without a mark the split is the full
        // size and the last update gets 0 bytes.
        const std::size_t split = step.markAt.value_or(step.bytes.size());
        current_.update(step.bytes.data(), split);
        if (step.markAt) {
            marked_.copyFrom(current_);
        }
        current_.update(step.bytes.data() + split, step.bytes.size() - split);
    }

    Digest current_;
    Digest marked_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<const Step>> queue_;
    std::size_t queuedBytes_ = 0;
    bool busy_ = false;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::thread thread_;  // last: it starts once the rest is made
};

OutputDigests::OutputDigests(ReadBack readBack)
    : readBack_(std::move(readBack)), sha256_(std::make_unique<Lane>(DigestKind::Sha256)) {}

OutputDigests::~OutputDigests() = default;

// The bytes must be in the file already, since a later rewind may read them back. Example: taken_
// is 1000 with a mark at 600, and 50 bytes are written at 800. The digest returns to 600, reads
// back 600 to 800, takes the 50 and stands at 850; the bytes from 850 on are read back when a
// later write or finish() needs them.
void OutputDigests::wrote(std::uint64_t offset, const void* data, std::size_t n) {
    if (n == 0) {
        return;
    }
    if (offset < taken_) {
        rewind(offset);
    }
    // A write past the file's end leaves zeros before it.
    catchUp(offset, true);
    take(static_cast<const unsigned char*>(data), n);
}

void OutputDigests::cut(std::uint64_t size) {
    if (size < taken_) {
        rewind(size);
    }
}

void OutputDigests::mark(std::uint64_t at) {
    // The mark is set at taken_, not at the position given: with taken_ at 1000, mark(1200)
    // records 1000. If taken_ is already past the position, the older mark stays.
    if (taken_ > at || markAt_ == taken_) {
        return;
    }
    if (!pending_) {
        pending_ = std::make_shared<Step>();
    }
    pending_->markAt = pending_->bytes.size();
    markAt_ = taken_;
}

void OutputDigests::take(const unsigned char* data, std::size_t n) {
    if (!pending_) {
        pending_ = std::make_shared<Step>();
    }
    pending_->bytes.insert(pending_->bytes.end(), data, data + n);
    taken_ += n;
    if (pending_->bytes.size() >= kBatch) {
        sendPending();
    }
}

void OutputDigests::sendPending() {
    if (pending_) {
        const std::shared_ptr<const Step> step = std::move(pending_);
        pending_.reset();
        sha256_->push(step);
    }
}

void OutputDigests::send(Step::Kind kind) {
    // Pending bytes go first, so a mark among them is in place before ToMark returns to it.
    sendPending();
    auto step = std::make_shared<Step>();
    step->kind = kind;
    sha256_->push(step);
}

void OutputDigests::rewind(std::uint64_t to) {
    // The mark outlives a return to it and can serve again.
    if (markAt_ && *markAt_ <= to) {
        send(Step::Kind::ToMark);
        taken_ = *markAt_;
    } else {
        send(Step::Kind::ToStart);  // the mark, if any, lies in what changed
        markAt_.reset();
        taken_ = 0;
    }
}

void OutputDigests::catchUp(std::uint64_t to, bool zerosPastEnd) {
    if (taken_ >= to) {
        return;
    }
    std::vector<unsigned char> block(
        static_cast<std::size_t>(std::min<std::uint64_t>(kReadBackBlock, to - taken_)));
    while (taken_ < to) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), to - taken_));
        long long n = readBack_(taken_, block.data(), want);
        // A read that gives fewer bytes than asked is fine, as the loop goes on from the new
        // taken_. Only a count of 0 is the file's end: zeros before a write, an error in finish().
        if (n == 0 && zerosPastEnd) {
            std::fill_n(block.begin(), want, 0);
            n = static_cast<long long>(want);
        }
        if (n <= 0) {
            throw TavrinError(n < 0 ? "the file could not be read back to digest it"
                                    : "the file ends before the bytes written to it");
        }
        take(block.data(), static_cast<std::size_t>(n));
    }
}

OutputDigestValues OutputDigests::finish(std::uint64_t size) {
    // Bytes taken beyond the size asked for must not count in the result.
    if (size < taken_) {
        rewind(size);
    }
    catchUp(size, false);
    sendPending();
    OutputDigestValues values{size, sha256_->finish()};
    // The lane's digest has started again, so the count does too. Dropping the mark keeps a later
    // rewind from returning to the state saved for the finished digest.
    taken_ = 0;
    markAt_.reset();
    return values;
}

}  // namespace tavrin::platform
