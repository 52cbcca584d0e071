/*
 * Checks two layers of block allocation: a pool that cuts chunks into blocks of one size, and an
 * allocator that sends each request to a pool by size class or, above the pooled sizes, to the
 * heap. Every block starts with a pointer to its owner, which is how the static FreeBlock finds
 * the way back without being told the pool. Emptied chunks stay cached until a purge or trim, so
 * many tests compare the bytes held with the blocks outstanding. Growth to a new peak is reported
 * to a listener, and the last tests use shared pools and allocators from several threads.
 */
#include "engine/base/containers/memory_pool.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Keeps the reported peaks in order, so a test can check how many there were as well as that each
// old peak equals the new peak before it.
struct PeakRecorder : tiGrowthListener {
  void OnPeakGrowth(void* source, size_t oldPeak, size_t newPeak) override {
    calls.push_back({source, oldPeak, newPeak});
  }
  struct Call {
    void* source;
    size_t oldPeak, newPeak;
  };
  std::vector<Call> calls;
};

// The stride is the request plus the 8-byte owner pointer, rounded up to a multiple of 16 and at
// least 32; the usable size is the stride less 8. For 25 bytes: 25 + 8 = 33, rounded to 48, usable
// 40. Asking for 0 selects a default of 1016 usable bytes. By default a chunk holds 16 blocks plus
// 80 bytes of its own.
TEST(BlockPool, BlockSizesRoundToTheirStride) {
  struct Row {
    size_t asked, usable, stride;
  } rows[] = {{0, 1016, 1024}, {1, 24, 32},     {10, 24, 32},    {16, 24, 32},
              {17, 24, 32},    {25, 40, 48},    {100, 104, 112}, {16200, 16200, 16208}};
  for (const Row& row : rows) {
    tBlockPool pool(nullptr, nullptr, row.asked);
    EXPECT_EQ(pool.GetBlockSize(), row.usable) << row.asked;
    EXPECT_EQ(pool.GetStride(), row.stride) << row.asked;
    EXPECT_EQ(pool.GetChunkSize(), row.stride * 16 + 80) << row.asked;
    EXPECT_EQ(pool.Alloc(row.usable + 1), nullptr) << row.asked;
    EXPECT_EQ(pool.GetTotalBytes(), 0u);  // nothing allocated by a refusal
  }
}

TEST(BlockPool, BlocksCarryTheirOwner) {
  // The lock is declared before the pool that keeps using it, so it is destroyed after the pool.
  tCriticalSection lock;
  tBlockPool pool(&lock, nullptr, 100);
  void* block = pool.Alloc(104);
  ASSERT_NE(block, nullptr);
  // The block pointer addresses the owner word, not the data; BlockData gives the usable bytes
  // after it. Writing through the raw pointer would overwrite the owner that FreeBlock depends on.
  tiBlockOwner* owner = *static_cast<tiBlockOwner**>(block);
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(owner->GetMaxBlockSize(), 104u);
  memset(tiAllocator::BlockData(block), 0xAB, 104);  // all usable bytes are ours
  void* sibling = owner->Alloc(50);
  ASSERT_NE(sibling, nullptr);
  EXPECT_EQ(static_cast<char*>(sibling) - static_cast<char*>(block), 112);  // next block
  // Both blocks come from one chunk of 16, so 14 are left.
  EXPECT_EQ(pool.GetFreeBlocks(), 14u);
  tiAllocator::FreeBlock(block);
  EXPECT_EQ(*static_cast<tiBlockOwner**>(block), nullptr);  // released: owner cleared
  tiAllocator::FreeBlock(sibling);
  tiAllocator::FreeBlock(nullptr);
  EXPECT_EQ(pool.GetChunksInUse(), 0u);
  EXPECT_EQ(pool.GetCachedChunks(), 1u);
}

// With 16 blocks to a chunk and a limit of one chunk, 16 blocks can be out at a time. The refusal
// is not lasting: one freed block makes the next Alloc succeed.
TEST(BlockPool, ChunkLimitBoundsOutstandingBlocks) {
  tBlockPool pool(nullptr, nullptr, 64, 16, 1);
  std::vector<void*> blocks;
  for (int i = 0; i < 16; ++i) {
    blocks.push_back(pool.Alloc(64));
    ASSERT_NE(blocks.back(), nullptr) << i;
  }
  EXPECT_EQ(pool.Alloc(1), nullptr);  // the 17th
  tiAllocator::FreeBlock(blocks.back());
  blocks.pop_back();
  void* again = pool.Alloc(1);
  EXPECT_NE(again, nullptr);
  blocks.push_back(again);
  for (void* block : blocks) tiAllocator::FreeBlock(block);
}

TEST(BlockPool, EmptyChunksAreCachedUntilPurged) {
  PeakRecorder peaks;
  tBlockPool pool(nullptr, &peaks, 100, 4);
  // A block for 100 bytes has a stride of 112, so a chunk of four takes 112 * 4 + 80 = 528 bytes,
  // and the eight blocks below need two chunks, 1056 bytes.
  const size_t chunk = 112 * 4 + 80;
  std::vector<void*> blocks;
  for (int i = 0; i < 8; ++i) blocks.push_back(pool.Alloc(100));
  EXPECT_EQ(pool.GetTotalBytes(), 2 * chunk);
  ASSERT_EQ(peaks.calls.size(), 2u);
  EXPECT_EQ(peaks.calls[0].source, &pool);
  EXPECT_EQ(peaks.calls[0].oldPeak, 0u);
  EXPECT_EQ(peaks.calls[0].newPeak, chunk);
  EXPECT_EQ(peaks.calls[1].oldPeak, chunk);
  EXPECT_EQ(peaks.calls[1].newPeak, 2 * chunk);

  for (int i = 0; i < 4; ++i) tiAllocator::FreeBlock(blocks[i]);  // the first chunk empties
  EXPECT_EQ(pool.GetCachedChunks(), 1u);
  EXPECT_EQ(pool.GetChunksInUse(), 1u);
  // Purge(true) releases cached chunks alone and returns the bytes given back; the chunk with
  // blocks 4 to 7 stays, so a second call finds nothing.
  EXPECT_EQ(pool.Purge(true), chunk);
  EXPECT_EQ(pool.GetTotalBytes(), chunk);
  EXPECT_EQ(pool.Purge(true), 0u);

  // Steady traffic reuses the cache: no new chunk, no new peak.
  tiAllocator::FreeBlock(blocks[4]);
  void* reuse = pool.Alloc(1);
  EXPECT_EQ(reuse, blocks[4]);
  EXPECT_EQ(peaks.calls.size(), 2u);

  // This releases the chunk under blocks that are still out, so blocks 4 to 7 must not be touched
  // or freed from here on. The peak is a high-water mark and survives the purge.
  EXPECT_EQ(pool.Purge(false), chunk);  // everything, in use or not
  EXPECT_EQ(pool.GetTotalBytes(), 0u);
  EXPECT_EQ(pool.GetChunksInUse(), 0u);
  EXPECT_EQ(pool.GetFreeBlocks(), 0u);
  EXPECT_EQ(pool.GetPeakBytes(), 2 * chunk);
}

// Two blocks fill a chunk here, so the first chunk has nothing to offer when c is freed. Getting c
// back, with two chunks still in use, shows that the pool reached the free block in the second
// chunk instead of growing.
TEST(BlockPool, FullChunksMoveOutOfTheWay) {
  tBlockPool pool(nullptr, nullptr, 32, 2);
  void* a = pool.Alloc(1);
  void* b = pool.Alloc(1);  // chunk 1 full
  void* c = pool.Alloc(1);  // chunk 2
  void* d = pool.Alloc(1);  // chunk 2 full
  tiAllocator::FreeBlock(c);
  void* e = pool.Alloc(1);  // found behind the full first chunk
  EXPECT_EQ(e, c);
  EXPECT_EQ(pool.GetChunksInUse(), 2u);
  for (void* block : {a, b, d, e}) tiAllocator::FreeBlock(block);
  EXPECT_EQ(pool.GetCachedChunks(), 2u);
}

// Replaces the source of chunks with one that reports too little memory. Purge is called in this
// destructor because a virtual call made from the base destructor would no longer reach this
// FreeChunk, and memory from malloc here has to go to the matching free.
struct TinyChunkPool : tBlockPool {
  TinyChunkPool() : tBlockPool(nullptr, nullptr, 100) {}
  ~TinyChunkPool() override { Purge(false); }
  void* AllocChunk(size_t, size_t* allocated) override {
    *allocated = 100;  // less than a header and one block
    ++allocs;
    return malloc(100);
  }
  void FreeChunk(void* memory, size_t) override {
    ++frees;
    free(memory);
  }
  int allocs = 0, frees = 0;
};

// One block needs 112 bytes plus the 80 of the chunk, but 100 are reported. The pool has to go by
// the reported size, hand the memory back once, and fail without retrying or counting the bytes.
TEST(BlockPool, ATooSmallChunkIsGivenBack) {
  TinyChunkPool pool;
  EXPECT_EQ(pool.Alloc(10), nullptr);
  EXPECT_EQ(pool.allocs, 1);
  EXPECT_EQ(pool.frees, 1);
  EXPECT_EQ(pool.GetTotalBytes(), 0u);
}

// The classes count the 8-byte owner pointer, so a request goes to the first class of at least its
// size plus 8: 56 + 8 = 64 fits class 64, while 57 + 8 = 65 moves to 96. Sizes step by halves and
// doublings, 64, 96, 128, 192 and so on to 1024, which makes nine. Class 0 means that no pool
// serves the size.
TEST(SizeClassAllocator, ClassesAndLimitsOfTheDefault) {
  tSizeClassAllocator allocator(nullptr, 0);
  EXPECT_EQ(allocator.GetClassCount(), 9u);
  EXPECT_EQ(allocator.GetMaxPooledSize(), 1016u);
  EXPECT_EQ(allocator.GetMaxBlockSize(), 1016u);
  struct Row {
    size_t size, klass;
  } rows[] = {{0, 64},   {1, 64},     {56, 64},    {57, 96},   {88, 96},  {89, 128},
              {120, 128}, {121, 192}, {504, 512}, {505, 768}, {1016, 1024}, {1017, 0}};
  for (const Row& row : rows) EXPECT_EQ(allocator.GetClassFor(row.size), row.klass) << row.size;
  void* block = allocator.Alloc(1016);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ((*static_cast<tiBlockOwner**>(block))->GetMaxBlockSize(), 1016u);
  EXPECT_EQ(allocator.Alloc(1017), nullptr);
  void* small = allocator.Alloc(57);
  EXPECT_EQ((*static_cast<tiBlockOwner**>(small))->GetMaxBlockSize(), 88u);  // class 96
  allocator.Free(block);
  tiAllocator::FreeBlock(small);
  allocator.Free(nullptr);
}

// Pooling stops at 32760 usable bytes, class 32768; a larger limit is still served, but without
// more classes. The limit itself is kept exact: 100 needs class 128, the third, yet the maximum
// stays 100 rather than the 120 that class could hold.
TEST(SizeClassAllocator, ConstructionBounds) {
  struct Row {
    size_t given, pooled, served, classes;
  } rows[] = {{0, 1016, 1016, 9},       {10, 56, 56, 1},          {100, 100, 100, 3},
              {32760, 32760, 32760, 19}, {40000, 32760, 40000, 19}, {100000, 32760, 100000, 19}};
  for (const Row& row : rows) {
    tSizeClassAllocator allocator(nullptr, row.given);
    EXPECT_EQ(allocator.GetMaxPooledSize(), row.pooled) << row.given;
    EXPECT_EQ(allocator.GetMaxBlockSize(), row.served) << row.given;
    EXPECT_EQ(allocator.GetClassCount(), row.classes) << row.given;
  }
}

TEST(SizeClassAllocator, ClassChunksFillWholeGranules) {
  PeakRecorder peaks;
  tSizeClassAllocator allocator(&peaks, 0);
  std::vector<void*> blocks;
  // A request for 40 bytes uses class 64. The 1022 blocks fill the first 65536-byte chunk, so the
  // next one forces a second. The listener gets the allocator as the source, not the pool inside
  // it.
  for (int i = 0; i < 1022; ++i) blocks.push_back(allocator.Alloc(40));
  EXPECT_EQ(allocator.GetBytesHeld(), 65536u);  // (65536 - 80) / 64 = 1022 blocks
  blocks.push_back(allocator.Alloc(40));
  EXPECT_EQ(allocator.GetBytesHeld(), 131072u);
  ASSERT_EQ(peaks.calls.size(), 2u);
  EXPECT_EQ(peaks.calls[1].source, &allocator);
  EXPECT_EQ(peaks.calls[1].oldPeak, 65536u);
  EXPECT_EQ(peaks.calls[1].newPeak, 131072u);
  for (void* block : blocks) allocator.Free(block);
  EXPECT_EQ(allocator.GetBytesHeld(), 131072u);  // cached, not returned
  EXPECT_EQ(allocator.Trim(true), 131072u);
  EXPECT_EQ(allocator.GetBytesHeld(), 0u);
  EXPECT_EQ(allocator.GetPeakBytes(), 131072u);
}

// One byte above the pooled maximum moves a request to the heap, where the block costs its exact
// size plus a 24-byte header. Its owner word names the allocator itself, so FreeBlock works for it
// as for a pooled block. Freed large blocks leave the held bytes at once instead of being cached.
TEST(SizeClassAllocator, LargeBlocksComeFromTheHeapWithAHeader) {
  tSizeClassAllocator allocator(nullptr, 100000);
  void* pooled = allocator.Alloc(32760);
  ASSERT_NE(pooled, nullptr);
  size_t held = allocator.GetBytesHeld();
  void* large = allocator.Alloc(32761);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(allocator.GetBytesHeld(), held + 32761 + 24);
  EXPECT_EQ(*static_cast<tiBlockOwner**>(large), &allocator);
  memset(tiAllocator::BlockData(large), 1, 32761);
  void* largest = allocator.Alloc(100000);
  EXPECT_NE(largest, nullptr);
  EXPECT_EQ(allocator.Alloc(100001), nullptr);
  tiAllocator::FreeBlock(large);
  allocator.Free(largest);
  EXPECT_EQ(allocator.GetBytesHeld(), held);
  allocator.Free(pooled);
}

// The third constructor argument limits the bytes held, headers included. Two large blocks hold 2
// * 90024 = 180048, and a third would make 270072. The 8000-byte request fails too, as its pool
// would need a whole 65536-byte chunk.
TEST(SizeClassAllocator, ByteLimitRefusesAndRecovers) {
  tSizeClassAllocator allocator(nullptr, 100000, 200000);
  void* first = allocator.Alloc(90000);
  void* second = allocator.Alloc(90000);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(allocator.Alloc(90000), nullptr);  // would exceed 200 000
  EXPECT_EQ(allocator.GetBytesHeld(), 2u * (90000 + 24));
  allocator.Free(first);
  void* third = allocator.Alloc(90000);
  EXPECT_NE(third, nullptr);
  // Pool chunks count against the limit too.
  EXPECT_EQ(allocator.Alloc(8000), nullptr);  // a 64 KB chunk does not fit
  allocator.Free(second);
  allocator.Free(third);
  EXPECT_EQ(allocator.GetBytesHeld(), 0u);
}

// A conversion job's allocator (blocks up to 16100 bytes pooled): a block
// given back is the next one handed out of its class, so steady use holds
// the same bytes; Trim with "all" returns every free byte, and blocks are
// served again afterwards.
TEST(SizeClassAllocator, FreedBlocksAreReusedAndTrimReturnsAll) {
  tSizeClassAllocator allocator(nullptr, 16100);
  EXPECT_EQ(allocator.GetMaxPooledSize(), 16100u);
  // A packet copy, an audio quantum, the packet buffer, the largest block.
  const size_t sizes[] = {200, 1100, 8100, 16100};
  for (size_t size : sizes) {
    void* first = allocator.Alloc(size);
    ASSERT_NE(first, nullptr) << size;
    memset(tiAllocator::BlockData(first), 0x5A, size);
    const size_t held = allocator.GetBytesHeld();
    tiAllocator::FreeBlock(first);
    // If a freed block were not the first candidate for the next request, the address would change
    // or the held bytes would grow over these rounds.
    for (int i = 0; i < 100; ++i) {
      void* again = allocator.Alloc(size);
      EXPECT_EQ(again, first) << size;
      tiAllocator::FreeBlock(again);
    }
    EXPECT_EQ(allocator.GetBytesHeld(), held) << size;
  }
  EXPECT_EQ(allocator.Alloc(16101), nullptr);
  const size_t held = allocator.GetBytesHeld();
  EXPECT_GT(held, 0u);
  // Every block was given back in the loop above, so all the held bytes are free and the trim
  // returns the full amount.
  EXPECT_EQ(allocator.Trim(false), held);
  EXPECT_EQ(allocator.GetBytesHeld(), 0u);
  void* after = allocator.Alloc(8100);
  ASSERT_NE(after, nullptr);
  memset(tiAllocator::BlockData(after), 0, 8100);
  tiAllocator::FreeBlock(after);
}

TEST(SizeClassAllocator, ManyThreadsAllocateAndFree) {
  tSizeClassAllocator allocator(nullptr, 20000);
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      std::vector<std::pair<unsigned char*, size_t>> held;
      // Each thread has its own seed, giving it a repeatable mix of sizes and operations; the
      // interleaving of the threads still varies.
      unsigned seed = 17u + static_cast<unsigned>(t);
      for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245u + 12345u;
        // About two steps in three allocate until 64 blocks are held; after that each step frees
        // one, which bounds the memory in use.
        if (held.size() < 64 && (seed >> 16) % 3 != 0) {
          size_t size = (seed >> 8) % 20000;
          unsigned char* block = static_cast<unsigned char*>(allocator.Alloc(size));
          if (!block) {
            bad.fetch_add(1);
            continue;
          }
          // The fill starts past the owner word and carries the thread's number, so a block handed
          // to two threads at once shows up as a foreign byte when it is checked before its
          // release.
          memset(block + 8, t, size);
          held.push_back({block, size});
        } else if (!held.empty()) {
          auto [block, size] = held.back();
          held.pop_back();
          for (size_t k = 0; k < size; k += 97) {
            if (block[8 + k] != t) bad.fetch_add(1);
          }
          tiAllocator::FreeBlock(block);
        }
      }
      for (auto& [block, size] : held) tiAllocator::FreeBlock(block);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(bad.load(), 0);
  allocator.Trim(true);
  EXPECT_EQ(allocator.GetBytesHeld(), 0u);
}

// Blocks of one shared pool taken on some threads and given back on others:
// nothing is lost or handed out twice.
TEST(BlockPool, SharedPoolHandsBlocksAcrossThreads) {
  tCriticalSection lock;
  tBlockPool pool(&lock, nullptr, 160);
  const int kPairs = 4, kBlocks = 5000;
  std::vector<std::thread> threads;
  std::vector<std::vector<void*>> passed(kPairs);
  // A mutex cannot be moved, so the vector gets its full size here, before any thread refers to an
  // element.
  std::vector<std::mutex> guards(kPairs);
  std::atomic<int> bad{0};
  for (int p = 0; p < kPairs; ++p) {
    threads.emplace_back([&, p] {  // takes blocks, marks them, passes them on
      for (int i = 0; i < kBlocks; ++i) {
        unsigned char* b = static_cast<unsigned char*>(pool.Alloc(160));
        if (!b) {
          ++bad;
          continue;
        }
        memset(b + 8, p + 1, 160);
        std::lock_guard<std::mutex> hold(guards[p]);
        passed[p].push_back(b);
      }
    });
    threads.emplace_back([&, p] {  // checks and frees them
      int freed = 0;
      while (freed < kBlocks - bad.load()) {
        std::vector<void*> take;
        {
          std::lock_guard<std::mutex> hold(guards[p]);
          // Swapping the list out keeps the guard held briefly; checking and freeing then run
          // without blocking the thread that fills it.
          take.swap(passed[p]);
        }
        for (void* v : take) {
          unsigned char* b = static_cast<unsigned char*>(v);
          // The first and last usable bytes, 8 and 8 + 160 - 1 = 167, must still carry the mark of
          // this pair.
          if (b[8] != p + 1 || b[167] != p + 1) ++bad;
          tiAllocator::FreeBlock(b);
          ++freed;
        }
        if (take.empty()) std::this_thread::yield();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(pool.GetChunksInUse(), 0u);
  // Blocks in cached chunks do not count as free, so this is 0 although the pool still holds
  // memory.
  EXPECT_EQ(pool.GetFreeBlocks(), 0u);
  EXPECT_EQ(pool.GetCachedChunks() * pool.GetChunkSize(), pool.GetTotalBytes());
}

// The growth listener is told under the pool's lock and may use the pool.
TEST(BlockPool, GrowthListenerMayCallBackIntoASharedPool) {
  // The nested Alloc comes from the thread that already holds the pool's lock, so the lock has to
  // allow re-entry. The new chunk must also be ready for use before the listener is told, or the
  // nested call would need to grow again.
  struct Reentrant : tiGrowthListener {
    tBlockPool* pool = nullptr;
    void* taken = nullptr;
    void OnPeakGrowth(void*, size_t, size_t) override {
      if (!taken) taken = pool->Alloc(64);
    }
  } listener;
  tCriticalSection lock;
  tBlockPool pool(&lock, &listener, 64, 4);
  listener.pool = &pool;
  void* first = pool.Alloc(64);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(listener.taken, nullptr);
  EXPECT_NE(first, listener.taken);
  // Four blocks less the two taken leaves 2, so the nested call used the same new chunk.
  EXPECT_EQ(pool.GetFreeBlocks(), 2u);
  tiAllocator::FreeBlock(first);
  tiAllocator::FreeBlock(listener.taken);
  EXPECT_EQ(pool.GetCachedChunks(), 1u);
}

}  // namespace
