// Pooled frames: block sizes, reuse by capacity, ageing and threads.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/base/system/fake_elapsed_timer.h"
#include "engine/media/vcodec/colour/picture_queue.h"

namespace {

TEST(PictureQueue, BlockSizes) {
  struct Case {
    uint32_t need, block;
  } cases[] = {{1, 4096},      {3960, 4096},   {3961, 6144},   {6008, 6144},  {6009, 8192},
               {38016, 49152}, {49016, 49152}, {49017, 65536}, {65400, 65536}, {65401, 98304}};
  // Blocks must hold the payload plus 136 bytes: 3960 + 136 = 4096 just fits, and 3961 moves on to
  // 6144. The sizes seen here are powers of two and one and a half times those, from 4096 up.
  for (const Case& c : cases) EXPECT_EQ(tPictureQueue::BlockSizeFor(c.need), c.block) << c.need;
}

TEST(PictureQueue, ReusesBlocksBetweenTheNeedAndTwiceIt) {
  tFakeElapsedTimer clock;
  tPictureQueue q(&clock);
  // Declared after the queue and the clock, so the reference is released first and its block can
  // still return to a live pool.
  tFrameRef f;
  ASSERT_TRUE(q.Obtain(0, 176, 144, 5, 900, &f));
  tPooledFrame* first = static_cast<tPooledFrame*>(f.get());
  // 176 x 144 needs 38016 bytes, which selects a 49152 block; 136 of those bytes are not available
  // as payload.
  EXPECT_EQ(first->Capacity(), 49152u - 136);
  tPicture* p = f->GetPicture();
  EXPECT_EQ(p->width, 176u);
  EXPECT_EQ(p->captureTime, 5u);
  EXPECT_EQ(p->timestamp, 900u);
  EXPECT_EQ(p->plane[0], first->Payload());
  EXPECT_EQ(f->GetRefCount(), 1);
  // Dropping the last reference returns the block to the pool and does not free it.
  f.Reset(nullptr);
  EXPECT_EQ(q.FreeCount(), 1u);
  ASSERT_TRUE(q.Obtain(0, 160, 120, 0, 0, &f));  // 28800 bytes: 49016 <= 57600
  EXPECT_EQ(f.get(), first);
  tFrameRef small;
  ASSERT_TRUE(q.Obtain(0, 96, 64, 0, 0, &small));  // 9216 bytes: too big a block
  EXPECT_NE(small.get(), first);
  EXPECT_EQ(q.InUseCount(), 2u);
  // Copying a reference raises the frame's count without taking another block.
  tFrameRef keep = f;
  EXPECT_EQ(f->GetRefCount(), 2);
}

TEST(PictureQueue, RefusalsLeaveTheReference) {
  tFakeElapsedTimer clock;
  tPictureQueue q(&clock);
  tFrameRef f;
  ASSERT_TRUE(q.Obtain(0, 64, 64, 0, 0, &f));
  tiVideoFrame* held = f.get();
  EXPECT_FALSE(q.Obtain(0, 0, 64, 0, 0, &f));
  EXPECT_FALSE(q.Obtain(21, 64, 64, 0, 0, &f));  // MJPEG has no layout
  EXPECT_EQ(f.get(), held);
  // The held frame is not free, so this one block stems from the refusals; two refusals leave one
  // block, not two.
  EXPECT_EQ(q.FreeCount(), 1u);  // the refused request's block waits in the pool
}

TEST(PictureQueue, IdleBlocksAgeOutOnePerReturn) {
  tFakeElapsedTimer clock;
  tPictureQueue q(&clock);
  tFrameRef a, b, c;
  q.Obtain(0, 64, 64, 0, 0, &a);
  q.Obtain(0, 640, 480, 0, 0, &b);
  q.Obtain(0, 640, 480, 0, 0, &c);
  a.Reset(nullptr);  // returned at 1000
  clock.ms = 3000;
  // Ageing is checked when a frame comes back, and the limit is strict: 3000 - 1000 = 2000 ms is
  // still kept.
  b.Reset(nullptr);  // the oldest was returned 2000 ms ago: kept
  EXPECT_EQ(q.FreeCount(), 2u);
  clock.ms = 3001;
  c.Reset(nullptr);  // 2001 ms: freed
  // The return of c adds one block and removes a's, so b and c remain.
  EXPECT_EQ(q.FreeCount(), 2u);
  q.Clear();
  EXPECT_EQ(q.FreeCount(), 0u);
}

TEST(PictureQueue, FramesMoveBetweenThreadsWithoutNewBlocks) {
  tFakeElapsedTimer clock;
  tPictureQueue q(&clock);
  std::vector<tFrameRef> taken(200);
  for (auto& f : taken) ASSERT_TRUE(q.Obtain(0, 320, 240, 0, 0, &f));
  std::thread t([&] {
    for (auto& f : taken) f.Reset(nullptr);
  });
  // The join comes before the count so that every release has finished.
  t.join();
  EXPECT_EQ(q.FreeCount(), 200u);
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        tFrameRef f;
        // A failed ASSERT leaves only this worker's lambda; the other threads and the test go on.
        ASSERT_TRUE(q.Obtain(0, 320, 240, 0, uint32_t(i), &f));
        tFrameRef copy = f;
        EXPECT_GE(copy->GetRefCount(), 2);
      }
    });
  for (auto& w : workers) w.join();
  // Four workers hold at most four frames at once, all of one size, so the 200 blocks suffice. The
  // clock is not advanced, so none ages out.
  EXPECT_EQ(q.FreeCount(), 200u);  // nothing new was allocated
  EXPECT_EQ(q.InUseCount(), 0u);
}

}  // namespace
