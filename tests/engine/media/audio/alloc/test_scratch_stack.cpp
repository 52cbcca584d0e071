// Scratch stack: block sizes, limits, alignment, and frames that spill over
// several blocks and give them back for reuse.

#include <gtest/gtest.h>

#include <memory>

#include "engine/media/audio/alloc/scratch_stack.h"

namespace {

struct tDestroy {
  void operator()(tScratchStack* s) const { s->Destroy(); }
};
using tStackPtr = std::unique_ptr<tScratchStack, tDestroy>;

TEST(ScratchStack, BlockSizesAndLimits) {
  tStackPtr small(CreateScratchStack(100, 0));
  EXPECT_EQ(small->GetPayload(), 4088u);
  EXPECT_EQ(small->GetCapacity(), 4096u);
  tStackPtr big(CreateScratchStack(65536, 0));
  EXPECT_EQ(big->GetPayload(), 65528u);

  const uint8_t* before = small->GetWritePosition();
  EXPECT_EQ(small->Alloc(4089, 2), nullptr);  // larger than a block
  EXPECT_EQ(small->GetWritePosition(), before);
  EXPECT_EQ(small->GetUsedBytes(), 0u);

  tStackPtr one(CreateScratchStack(4096, 1));
  EXPECT_NE(one->Alloc(4000, 2), nullptr);
  EXPECT_EQ(one->Alloc(200, 2), nullptr);  // would need a second block
  EXPECT_EQ(one->GetBlockCount(), 1u);
}

TEST(ScratchStack, AllocationsAreAlignedAndDisjoint) {
  tStackPtr s(CreateScratchStack(4096, 0));
  uint8_t* a = static_cast<uint8_t*>(s->Alloc(3, 0));
  uint32_t* b = static_cast<uint32_t*>(s->Alloc(12, 2));
  double* c = static_cast<double*>(s->Alloc(16, 4));
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 4, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(c) % 16, 0u);
  EXPECT_GE(reinterpret_cast<uint8_t*>(b), a + 3);
  EXPECT_GE(reinterpret_cast<uint8_t*>(c), reinterpret_cast<uint8_t*>(b) + 12);
}

TEST(ScratchStack, FrameSpillingOverBlocksUnwindsAndIsReused) {
  tStackPtr s(CreateScratchStack(4096, 0));
  ASSERT_NE(s->Alloc(100, 2), nullptr);
  const uint8_t* outside = s->GetWritePosition();
  const size_t usedOutside = s->GetUsedBytes();

  for (int round = 0; round < 3; ++round) {
    s->PushFrame();
    for (int i = 0; i < 3; ++i) {
      void* p = s->Alloc(3000, 2);  // each one needs its own block
      ASSERT_NE(p, nullptr);
      memset(p, 0xAB, 3000);
    }
    s->PushFrame();  // nested
    ASSERT_NE(s->Alloc(64, 4), nullptr);
    s->PopFrame();
    s->PopFrame();
    EXPECT_EQ(s->GetBlockCount(), 3u) << round;  // first block plus two, then reused
    EXPECT_EQ(s->GetFreeBlocks(), 2u);
    // The frame word sat at the old write position, padded to 8.
    EXPECT_GE(s->GetWritePosition(), outside);
    EXPECT_LT(s->GetWritePosition(), outside + 8);
  }
  EXPECT_GE(s->GetUsedBytes(), usedOutside);
  EXPECT_LT(s->GetUsedBytes(), usedOutside + 8);
  EXPECT_EQ(s->GetCapacity(), 3u * 4096);
}

TEST(ScratchStack, BalancedFramesLeaveNothingUsedAndFailedFramesAllocateNothing) {
  tStackPtr s(CreateScratchStack(4096, 0));
  s->PushFrame();
  s->Alloc(500, 2);
  s->PopFrame();
  EXPECT_EQ(s->GetUsedBytes(), 0u);

  tStackPtr full(CreateScratchStack(4096, 1));
  ASSERT_NE(full->Alloc(4088, 0), nullptr);
  full->PushFrame();  // no room for the frame word, no block to take
  EXPECT_EQ(full->Alloc(1, 0), nullptr);
  full->PopFrame();
  EXPECT_EQ(full->GetUsedBytes(), 4088u);
}

}  // namespace
