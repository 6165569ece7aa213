#include "snowflake/snowflake.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

using namespace velmora::snowflake;

namespace {
// A clock the test moves by hand.
struct FakeClock {
    std::shared_ptr<int64_t> now = std::make_shared<int64_t>(epoch + 1'000'000);
    std::shared_ptr<int> reads = std::make_shared<int>(0);
    MsClock fn() const {
        return [now = now, reads = reads] {
            ++*reads;
            // Every 1000 reads the millisecond passes, so a busy wait ends.
            if (*reads % 1000 == 0) ++*now;
            return *now;
        };
    }
};
int64_t msOf(int64_t id) {
    return id >> 22;
}
int64_t seqOf(int64_t id) {
    return id & maxSequence;
}
}  // namespace

TEST(SnowflakeTest, FirstIdIsTheMillisecondShiftedWithSequenceZero) {
    FakeClock clock;
    Snowflake gen(0, 0, clock.fn(), newSequencer());
    int64_t id = gen.Next();
    EXPECT_EQ(id, (*clock.now - epoch) << 22);
    EXPECT_GT(id, 0);
    // Worker and datacenter land in their bits.
    Snowflake other(5, 3, clock.fn(), newSequencer());
    int64_t id2 = other.Next();
    EXPECT_EQ((id2 >> 7) & 0x3ff, 5);
    EXPECT_EQ((id2 >> 17) & 0x1f, 3);
}

TEST(SnowflakeTest, The129thIdInOneMillisecondWaitsForTheNext) {
    auto now = std::make_shared<int64_t>(epoch + 5000);
    auto frozen = std::make_shared<bool>(true);
    auto reads = std::make_shared<int>(0);
    MsClock clock = [=] {
        ++*reads;
        if (!*frozen) ++*now;
        return *now;
    };
    Snowflake gen(0, 0, clock, newSequencer());
    std::vector<int64_t> ids;
    for (int i = 0; i < 128; ++i) ids.push_back(gen.Next());
    for (int i = 0; i < 128; ++i) {
        EXPECT_EQ(msOf(ids[i]), 5000);
        EXPECT_EQ(seqOf(ids[i]), i);
    }
    *frozen = false;  // let time pass while the 129th waits
    int64_t next = gen.Next();
    EXPECT_GT(msOf(next), 5000);
    EXPECT_EQ(seqOf(next), 0);
}

TEST(SnowflakeTest, ClockSetBackKeepsIdsRising) {
    FakeClock clock;
    Snowflake gen(0, 0, clock.fn(), newSequencer());
    int64_t last = gen.Next();
    const int64_t lastMs = msOf(last);
    *clock.now -= 5000;  // five seconds back
    for (int i = 0; i < 400; ++i) {
        int64_t id = gen.Next();
        ASSERT_GT(id, last);
        last = id;
    }
    // The first 127 reuse the last millisecond; then it must wait past it.
    EXPECT_GT(msOf(last), lastMs);
}

TEST(SnowflakeTest, TwoGeneratorsInOneMillisecondNeverCollide) {
    FakeClock clock;
    auto shared = newSequencer();
    Snowflake a(0, 0, clock.fn(), shared);
    Snowflake b(0, 0, clock.fn(), shared);
    std::set<int64_t> seen;
    for (int i = 0; i < 300; ++i) {
        EXPECT_TRUE(seen.insert(a.Next()).second);
        EXPECT_TRUE(seen.insert(b.Next()).second);
    }
}

TEST(SnowflakeTest, DefaultGeneratorsShareTheProcessSequence) {
    std::set<int64_t> seen;
    std::vector<std::thread> threads;
    std::mutex mu;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            Snowflake gen;  // a new generator per operation, as the migration makes them
            std::vector<int64_t> mine;
            for (int i = 0; i < 2000; ++i) mine.push_back(gen.Next());
            std::lock_guard lock(mu);
            for (int64_t id : mine) EXPECT_TRUE(seen.insert(id).second);
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(seen.size(), 8000u);
}
