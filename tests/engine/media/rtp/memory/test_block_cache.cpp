#include "engine/media/rtp/memory/block_cache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

namespace {

// Hands out heap blocks with its own owner word and counts what is out.
struct CountingParent : tiBlockOwner {
    std::set<void*> live;
    std::vector<size_t> asked;
    bool fail = false;
    size_t GetMaxBlockSize() override { return 1 << 26; }
    void* Alloc(size_t size) override {
        if (fail) return nullptr;
        asked.push_back(size);
        void* b = std::malloc(size);
        *static_cast<tiBlockOwner**>(b) = this;
        live.insert(b);
        return b;
    }
    void Free(void* block) override {
        live.erase(block);
        std::free(block);
    }
};

TEST(BlockCache, SizesAndParentRequests) {
    CountingParent parent;
    tBlockCache zero(&parent, nullptr, 0), tiny(&parent, nullptr, 20), huge(&parent, nullptr, size_t(1) << 30);
    EXPECT_EQ(zero.GetMaxBlockSize(), 1008u);
    EXPECT_EQ(tiny.GetMaxBlockSize(), 48u);
    EXPECT_EQ(huge.GetMaxBlockSize(), 25165808u);
    EXPECT_EQ(zero.Alloc(1009), nullptr);
    void* b = zero.Alloc(1008);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(parent.asked.back(), 1016u);  // the block and the cache's owner word
    EXPECT_EQ(*static_cast<tiBlockOwner**>(b), &zero);
    tiAllocator::FreeBlock(b);  // through the owner word, back into the cache
    EXPECT_EQ(zero.CachedCount(), 1u);
    parent.fail = true;
    void* again = zero.Alloc(10);
    EXPECT_NE(again, nullptr);           // served from the cache
    EXPECT_EQ(zero.Alloc(10), nullptr);  // the parent's failure passes through
    zero.Free(again);
}

TEST(BlockCache, NewestFirstAndClear) {
    CountingParent parent;
    {
        tBlockCache c(&parent, nullptr, 64);
        void* b[3] = {c.Alloc(64), c.Alloc(64), c.Alloc(64)};
        for (void* x : b) c.Free(x);
        EXPECT_EQ(c.PeakCount(), 3u);
        EXPECT_EQ(c.Alloc(1), b[2]);
        c.Free(b[2]);
        EXPECT_EQ(c.Clear(), 3u);
        EXPECT_TRUE(parent.live.empty());
        c.Free(c.Alloc(8));
    }
    EXPECT_TRUE(parent.live.empty());  // the destructor clears
}

struct ShrinkCase {
    int cached;    // blocks in the cache at the start of the period
    int lowest;    // the least the period reached
    uint32_t a, b;
    size_t freed;
};

class BlockCacheShrink : public ::testing::TestWithParam<ShrinkCase> {};

TEST_P(BlockCacheShrink, FreesTheIdlePartOldestFirst) {
    const ShrinkCase& k = GetParam();
    CountingParent parent;
    tBlockCache c(&parent, nullptr, 64);
    std::vector<void*> blocks;
    for (int i = 0; i < k.cached; ++i) blocks.push_back(c.Alloc(64));
    for (void* x : blocks) c.Free(x);  // oldest is blocks[0]
    c.Shrink(0, 1);                     // start a period: low water = count
    std::vector<void*> taken;
    for (int i = 0; i < k.cached - k.lowest; ++i) taken.push_back(c.Alloc(64));
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) c.Free(*it);
    std::set<void*> before(parent.live);
    EXPECT_EQ(c.Shrink(k.a, k.b), k.freed);
    EXPECT_EQ(c.CachedCount(), k.cached - k.freed);
    EXPECT_EQ(c.LowWaterCount(), c.CachedCount());
    for (size_t i = 0; i < k.freed; ++i) EXPECT_EQ(parent.live.count(blocks[i]), 0u) << i;
    EXPECT_EQ(before.size() - parent.live.size(), k.freed);
}

INSTANTIATE_TEST_SUITE_P(Cases, BlockCacheShrink,
                         ::testing::Values(ShrinkCase{6, 4, 50, 100, 2}, ShrinkCase{6, 0, 50, 100, 0},
                                           ShrinkCase{5, 5, 1, 0, 5}, ShrinkCase{8, 3, 100, 100, 3}));

TEST(BlockCache, PeakFallsAfterTrims) {
    CountingParent parent;
    tBlockCache c(&parent, nullptr, 64);
    std::vector<void*> blocks;
    for (int i = 0; i < 10; ++i) blocks.push_back(c.Alloc(64));
    for (void* x : blocks) c.Free(x);
    EXPECT_EQ(c.PeakCount(), 10u);
    for (int i = 0; i < 10; ++i) blocks[i] = c.Alloc(64);  // all in use: low water 0
    EXPECT_EQ(c.Shrink(50, 100), 0u);
    EXPECT_EQ(c.PeakCount(), 5u);  // halfway to the count of 0
    for (void* x : blocks) c.Free(x);
}

}  // namespace
