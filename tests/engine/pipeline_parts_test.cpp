// The parts the collection pipeline is built from, each on its own: the block pool with its
// reserve, the ring of jobs, a job's content channel and the stall watch. Every wait is shown to
// end when the party it waits for moves, and at once when the run is cancelled.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "engine/run/block_pool.h"
#include "engine/run/content_channel.h"
#include "engine/run/job_ring.h"
#include "engine/run/stall_watch.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// Starts a wait on another thread and tells whether it is still waiting a moment later.
template <typename Result>
bool stillWaiting(std::future<Result>& waiter) {
    return waiter.wait_for(50ms) == std::future_status::timeout;
}

TEST(BlockPool, KeepsItsReserveBackFromTryTakeBeyondReserve) {
    BlockPool pool(4, 16, 2);
    EXPECT_EQ(pool.reserve(), 2u);
    Block* a = pool.tryTakeBeyondReserve();
    Block* b = pool.tryTakeBeyondReserve();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->data.size(), 16u);
    EXPECT_EQ(pool.tryTakeBeyondReserve(), nullptr);  // only the reserve is left
    Block* c = pool.tryTake();
    Block* d = pool.tryTake();
    ASSERT_TRUE(c && d);
    EXPECT_EQ(pool.freeCount(), 0u);
    EXPECT_EQ(pool.tryTake(), nullptr);  // never waits
    for (Block* block : {a, b, c, d}) {
        pool.giveBack(block);
    }
    EXPECT_EQ(pool.freeCount(), 4u);
    pool.cancel();
    EXPECT_EQ(pool.tryTake(), nullptr);
    EXPECT_EQ(pool.tryTakeBeyondReserve(), nullptr);
}

TEST(BlockPool, ReserveNeverCoversTheWholePool) {
    BlockPool pool(2, 8, 5);
    EXPECT_EQ(pool.reserve(), 1u);
    EXPECT_NE(pool.tryTakeBeyondReserve(), nullptr);
}

TEST(BlockPool, AWaitForAReturnEndsAtTheNextGiveBackOrOnCancel) {
    BlockPool pool(2, 8, 0);
    Block* a = pool.tryTake();
    Block* b = pool.tryTake();
    const std::uint64_t seen = pool.returns();
    pool.giveBack(a);
    EXPECT_TRUE(pool.waitForReturnAfter(seen));  // a return before the wait is not missed

    const std::uint64_t now = pool.returns();
    auto waiter = std::async(std::launch::async, [&] { return pool.waitForReturnAfter(now); });
    EXPECT_TRUE(stillWaiting(waiter));
    pool.giveBack(b);
    EXPECT_TRUE(waiter.get());

    auto cancelled =
        std::async(std::launch::async, [&] { return pool.waitForReturnAfter(pool.returns()); });
    EXPECT_TRUE(stillWaiting(cancelled));
    pool.cancel();
    EXPECT_FALSE(cancelled.get());
}

struct Numbered {
    int value = 0;
};

TEST(JobRing, StagesTakeJobsInOrderAndTheReaderWaitsForTheRecorder) {
    JobRing<Numbered> ring(2);
    for (int i = 1; i <= 2; ++i) {
        Numbered* slot = ring.tryClaim();
        ASSERT_NE(slot, nullptr);
        slot->value = i;
        ring.publish();
    }
    EXPECT_EQ(ring.tryClaim(), nullptr);  // full: two jobs between reader and recorder
    auto reader = std::async(std::launch::async, [&] { return ring.claim(); });
    EXPECT_TRUE(stillWaiting(reader));

    EXPECT_EQ(ring.assign()->value, 1);
    EXPECT_EQ(ring.assign()->value, 2);
    EXPECT_EQ(ring.nextToRecord()->value, 1);
    EXPECT_TRUE(stillWaiting(reader));  // a slot is free only once its job is recorded
    ring.recorded();
    Numbered* third = reader.get();
    ASSERT_NE(third, nullptr);
    third->value = 3;
    ring.publish();
    ring.close();

    EXPECT_EQ(ring.assign()->value, 3);
    EXPECT_EQ(ring.assign(), nullptr);  // closed and every job taken
    EXPECT_EQ(ring.nextToRecord()->value, 2);
    ring.recorded();
    EXPECT_EQ(ring.nextToRecord()->value, 3);
    ring.recorded();
    EXPECT_EQ(ring.nextToRecord(), nullptr);
    const auto cursors = ring.cursors();
    EXPECT_EQ(cursors.published, 3u);
    EXPECT_EQ(cursors.recorded, 3u);
}

TEST(JobRing, SlotsClaimedTogetherArePublishedTogether) {
    JobRing<Numbered> ring(4);
    ring.tryClaim()->value = 1;
    ring.tryClaim()->value = 2;
    auto digest = std::async(std::launch::async, [&] { return ring.assign(); });
    EXPECT_TRUE(stillWaiting(digest));  // claimed, not yet published
    ring.publish();
    EXPECT_EQ(digest.get()->value, 1);
    EXPECT_EQ(ring.assign()->value, 2);
    EXPECT_EQ(ring.cursors().published, 2u);
    ring.publish();  // nothing new: no job appears twice
    EXPECT_EQ(ring.cursors().published, 2u);
}

TEST(JobRing, WaitsForAJobEndOnCloseOrCancel) {
    JobRing<Numbered> ring(1);
    auto digest = std::async(std::launch::async, [&] { return ring.assign(); });
    auto record = std::async(std::launch::async, [&] { return ring.nextToRecord(); });
    EXPECT_TRUE(stillWaiting(digest));
    EXPECT_TRUE(stillWaiting(record));
    ring.close();
    EXPECT_EQ(digest.get(), nullptr);
    EXPECT_EQ(record.get(), nullptr);

    JobRing<Numbered> full(1);
    full.tryClaim();
    full.publish();
    auto reader = std::async(std::launch::async, [&] { return full.claim(); });
    EXPECT_TRUE(stillWaiting(reader));
    full.cancel();
    EXPECT_EQ(reader.get(), nullptr);
    EXPECT_EQ(full.assign(), nullptr);  // cancelled: published jobs are no longer handed out
}

TEST(ContentChannel, BlocksPassFromReaderThroughDigestToRecorderInOrder) {
    ContentChannel channel;
    Block first, second;
    auto digest = std::async(std::launch::async, [&] { return channel.nextToDigest(); });
    EXPECT_TRUE(stillWaiting(digest));
    channel.push(&first);
    EXPECT_EQ(digest.get(), &first);
    EXPECT_EQ(channel.queued(), 0u);  // taken by the digest thread

    auto record = std::async(std::launch::async, [&] { return channel.nextDigested(); });
    EXPECT_TRUE(stillWaiting(record));  // read, not yet digested
    channel.digested();
    EXPECT_EQ(record.get(), &first);

    channel.push(&second);
    channel.endOfContent();
    EXPECT_EQ(channel.queued(), 1u);
    EXPECT_EQ(channel.nextToDigest(), &second);
    EXPECT_EQ(channel.nextToDigest(), nullptr);  // read to its end
    channel.digested();
    EXPECT_EQ(channel.nextDigested(), &second);
    auto last = std::async(std::launch::async, [&] { return channel.nextDigested(); });
    EXPECT_TRUE(stillWaiting(last));  // the digest is not complete yet
    channel.digestDone();
    EXPECT_EQ(last.get(), nullptr);
    EXPECT_TRUE(channel.waitDigestDone());

    channel.reset();
    const ContentChannel::State fresh = channel.state();
    EXPECT_EQ(fresh.read, 0u);
    EXPECT_FALSE(fresh.digestDone);
}

TEST(ContentChannel, EveryWaitEndsOnCancel) {
    ContentChannel channel;
    auto digest = std::async(std::launch::async, [&] { return channel.nextToDigest(); });
    auto record = std::async(std::launch::async, [&] { return channel.nextDigested(); });
    auto done = std::async(std::launch::async, [&] { return channel.waitDigestDone(); });
    EXPECT_TRUE(stillWaiting(done));
    channel.cancel();
    EXPECT_EQ(digest.get(), nullptr);
    EXPECT_EQ(record.get(), nullptr);
    EXPECT_FALSE(done.get());
}

TEST(StallWatch, ReportsOnceWhenNothingMovesAndNeverWhileThingsMove) {
    std::atomic<int> reports{0};
    {
        StallWatch watch(
            20ms, [] { return std::string("reader waits"); },
            [&](const std::string& text) {
                EXPECT_EQ(text, "reader waits");
                ++reports;
            });
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(reports.load(), 1);

    std::atomic<int> busyReports{0};
    {
        StallWatch watch(
            1000ms, [] { return std::string(); }, [&](const std::string&) { ++busyReports; });
        for (int i = 0; i < 30; ++i) {
            watch.moved();
            std::this_thread::sleep_for(10ms);
        }
    }
    EXPECT_EQ(busyReports.load(), 0);
}

}  // namespace
}  // namespace tavrin
