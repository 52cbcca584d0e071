// Audio quanta over a real block allocator: sizes, views, sharing and the
// blocks that go back.

#include <gtest/gtest.h>
#include <stdlib.h>

#include "engine/base/containers/memory_pool.h"
#include "engine/media/audio/convert/audio_quantum.h"

namespace {

// Counts the blocks handed out and back; can be told to fail.
class tCountingAllocator : public tiAllocator {
 public:
  size_t GetMaxBlockSize() override { return 1 << 20; }
  void* Alloc(size_t size) override {
    // Zero keeps failing until FailAfter is called again; a negative count never runs out. A
    // refused request does not change live.
    if (m_failAfter == 0) return nullptr;
    if (m_failAfter > 0) --m_failAfter;
    // The extra 8 bytes make room for the owner pointer written at the head of the block.
    void* b = malloc(size + 8);
    ++live;
    *static_cast<tiBlockOwner**>(b) = this;
    return b;
  }
  void Free(void* block) override {
    --live;
    free(block);
  }
  size_t Trim(bool) override { return 0; }
  void* SysAlloc(size_t, size_t*) override { return nullptr; }
  void SysFree(void*, size_t) override {}
  // Lets n more allocations succeed before failures begin; -1 removes the limit.
  void FailAfter(int n) { m_failAfter = n; }

  // Blocks handed out and not yet returned; tests read it to see how many blocks a quantum uses.
  int live = 0;

 private:
  int m_failAfter = -1;
};

class AudioQuantumTest : public ::testing::Test {
 protected:
  tCountingAllocator alloc;
  tsMixContext ctx{0, &alloc, nullptr, 0};
  // An empty slot points at the shared null quantum, not at nullptr.
  AudioQuantum* slot = &AudioQuantum_Null;
  // Runs after each test in the fixture, so a leaked block fails that test. It clears slot alone;
  // other references must be released by the test itself.
  void TearDown() override {
    AudioQuantum_Clear(&slot);
    EXPECT_EQ(alloc.live, 0);
  }
};

TEST_F(AudioQuantumTest, CountsAndDurationsFollowTheRate) {
  struct Case {
    bool byDuration;
    uint32_t rate;
    uint64_t size;
    uint64_t count, duration;
  };
  // Rate 3 scales by 110250 / 80000. A duration of 80 gives 110.25 samples, rounded up to 111,
  // while 100 samples give 72.56 units, cut to 72.
  const Case cases[] = {
      {true, 3, 80, 111, 80},  {true, 9, 80, 480, 80},  {true, 4, 160, 320, 160},
      {false, 8, 441, 441, 80}, {false, 3, 100, 100, 72}, {false, 1, 55, 55, 79},
  };
  for (const Case& tc : cases) {
    // The slot is reused without clearing, so the new quantum has to release the one before it.
    int16_t* data = tc.byDuration ? AudioQuantum_Alloc(&slot, &ctx, tc.rate, tc.size)
                                  : AudioQuantum_AllocSamples(&slot, &ctx, tc.rate, tc.size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(slot->count, tc.count);
    EXPECT_EQ(slot->duration, tc.duration);
    EXPECT_EQ(slot->refCount, 1u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u);
  }
}

TEST_F(AudioQuantumTest, BadSizesAndFailedBlocksLeaveTheNullQuantum) {
  // Fills the slot first, so the next failure must also drop the old quantum and not just return
  // nullptr.
  ASSERT_NE(AudioQuantum_Alloc(&slot, &ctx, 9, 80), nullptr);
  EXPECT_EQ(AudioQuantum_Alloc(&slot, &ctx, 0, 80), nullptr);
  EXPECT_EQ(slot, &AudioQuantum_Null);
  EXPECT_EQ(AudioQuantum_AllocFloatSamples(&slot, &ctx, 9, 0), nullptr);
  tsMixContext none{0, nullptr, nullptr, 0};
  EXPECT_EQ(AudioQuantum_AllocFloat(&slot, &none, 9, 80), nullptr);
  // The record's block succeeds and the sample block fails, so the record has to be given back for
  // live to reach zero.
  alloc.FailAfter(1);  // the record, then no samples
  EXPECT_EQ(AudioQuantum_AllocFloat(&slot, &ctx, 9, 80), nullptr);
  EXPECT_EQ(slot, &AudioQuantum_Null);
  EXPECT_EQ(alloc.live, 0);
  // With allocation working again, the nullptr below comes from the null quantum itself and not
  // from a failed block.
  alloc.FailAfter(-1);
  EXPECT_EQ(AudioQuantum_GetFloatData(&slot, &ctx), nullptr);
  EXPECT_EQ(alloc.live, 0);
}

TEST_F(AudioQuantumTest, ViewsConvertAndLastReferenceReturnsThreeBlocks) {
  const int16_t src[4] = {32767, -32768, 16384, 0};
  ASSERT_NE(AudioQuantum_AllocSamplesCopy(&slot, &ctx, 2, 4, src), nullptr);
  // One block for the record and one for its samples; the float view adds a third.
  EXPECT_EQ(alloc.live, 2);
  float* f = AudioQuantum_GetFloatData(&slot, &ctx);
  ASSERT_NE(f, nullptr);
  // Full scale is 32767, so 32767 maps to 1.0 and -32768 falls slightly below -1.0.
  EXPECT_FLOAT_EQ(f[0], 1.0f);
  EXPECT_LT(f[1], -1.0f);
  EXPECT_EQ(AudioQuantum_GetFloatData(&slot, &ctx), f);  // kept
  EXPECT_EQ(alloc.live, 3);
  AudioQuantum_Clear(&slot);
  EXPECT_EQ(alloc.live, 0);

  const float fsrc[2] = {0.5f, -2.0f};
  ASSERT_NE(AudioQuantum_AllocFloatSamplesCopy(&slot, &ctx, 2, 2, fsrc), nullptr);
  // 0.5 * 32767 is 16383.5 and rounds to 16384. The out-of-range -2.0 is limited to -32767, not
  // -32768.
  int16_t* s = AudioQuantum_GetInt16Data(&slot, &ctx);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s[0], 16384);
  EXPECT_EQ(s[1], -32767);
}

TEST_F(AudioQuantumTest, SharedQuantumIsClonedBeforeWriting) {
  // A null source is accepted and still yields a buffer, which the test then fills by hand.
  float* f = AudioQuantum_AllocFloatSamplesCopy(&slot, &ctx, 4, 8, nullptr);
  ASSERT_NE(f, nullptr);
  f[0] = 0.25f;
  slot->reserved[1] = 7;
  EXPECT_TRUE(AudioQuantum_MakeWritable(&slot, &ctx));  // sole owner: same record
  AudioQuantum* other = &AudioQuantum_Null;
  // Assigning shares the record and raises its count; no samples are copied yet.
  AudioQuantum_Assign(&other, slot);
  EXPECT_EQ(slot->refCount, 2u);
  // With two owners, slot moves to a new record and gives up its share of the old one, which other
  // now holds alone. Samples and reserved fields carry over.
  EXPECT_TRUE(AudioQuantum_MakeWritable(&slot, &ctx));
  EXPECT_NE(slot, other);
  EXPECT_EQ(other->refCount, 1u);
  EXPECT_EQ(slot->floatSamples[0], 0.25f);
  EXPECT_EQ(slot->reserved[1], 7u);
  slot->floatSamples[0] = 0.5f;
  EXPECT_EQ(other->floatSamples[0], 0.25f);
  // Released here because TearDown knows only about slot.
  AudioQuantum_Clear(&other);
  AudioQuantum* null = &AudioQuantum_Null;
  // The null quantum is shared by empty slots, so it can't be made writable and its count stays at
  // 1.
  EXPECT_FALSE(AudioQuantum_MakeWritable(&null, &ctx));
  EXPECT_EQ(AudioQuantum_Null.refCount, 1u);
}

TEST(AudioQuantumCounting, ConversionsAndRemainders) {
  // A preset value shows that the call really writes the remainder.
  uint64_t rem = 99;
  // 100 * 80000 is 8000000, which holds 110250 72 times and leaves 62000.
  EXPECT_EQ(AudioQuantum_DurationForSamples(100, 3, &rem), 72u);
  EXPECT_EQ(rem, 100u * 80000 % 110250);
  // Rate 0 has no duration, so the whole input count comes back as the remainder.
  EXPECT_EQ(AudioQuantum_DurationForSamples(5, 0, &rem), 0u);
  EXPECT_EQ(rem, 5u);
  EXPECT_EQ(AudioQuantum_ConvertCount(480, 9, 4, &rem), 160u);
  EXPECT_EQ(rem, 0u);
  EXPECT_EQ(AudioQuantum_ConvertCount(441, 8, 4, &rem), 160u);
  // This direction rounds up, unlike the duration conversion, so the samples cover the full
  // duration.
  EXPECT_EQ(AudioQuantum_SamplesForDuration(80, 3), 111u);
}

}  // namespace
