// Pool allocation and freeing against the system heap, for the block sizes
// the pools serve. Each iteration takes a batch of blocks and gives them
// back in a shuffled order, as packet buffers come and go.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <random>
#include <thread>
#include <vector>

#include "bench/support/rate_reporter.h"
#include "engine/base/containers/memory_pool.h"
#include "engine/base/containers/ring_buffer.h"

namespace {

const size_t kBatch = 256;

// The engine always runs several threads, and the C library's heap takes
// its arena locks only once a second thread has existed; without this the
// heap would be measured lock-free against a pool that locks.
const bool kMultiThreaded = [] {
  std::thread([] {}).join();
  return true;
}();

std::vector<size_t> FreeOrder() {
  std::vector<size_t> order(kBatch);
  for (size_t i = 0; i < kBatch; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  return order;
}

void BM_Malloc(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  std::vector<void*> blocks(kBatch);
  const std::vector<size_t> order = FreeOrder();
  for (auto _ : state) {
    for (size_t i = 0; i < kBatch; ++i) blocks[i] = malloc(size);
    benchmark::DoNotOptimize(blocks.data());
    for (size_t i : order) free(blocks[i]);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// A pool shared between threads takes its lock on every call; a pool that
// belongs to one thread has none.
void RunBlockPool(benchmark::State& state, tCriticalSection* lock) {
  const size_t size = static_cast<size_t>(state.range(0));
  tBlockPool pool(lock, nullptr, size);
  std::vector<void*> blocks(kBatch);
  const std::vector<size_t> order = FreeOrder();
  for (auto _ : state) {
    for (size_t i = 0; i < kBatch; ++i) blocks[i] = pool.Alloc(size);
    benchmark::DoNotOptimize(blocks.data());
    for (size_t i : order) tiAllocator::FreeBlock(blocks[i]);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_BlockPool(benchmark::State& state) {
  tCriticalSection lock;
  RunBlockPool(state, &lock);
}

void BM_BlockPoolOneThread(benchmark::State& state) { RunBlockPool(state, nullptr); }

void BM_SizeClassAllocator(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  tSizeClassAllocator allocator(nullptr, 32760);
  std::vector<void*> blocks(kBatch);
  const std::vector<size_t> order = FreeOrder();
  for (auto _ : state) {
    for (size_t i = 0; i < kBatch; ++i) blocks[i] = allocator.Alloc(size);
    benchmark::DoNotOptimize(blocks.data());
    for (size_t i : order) allocator.Free(blocks[i]);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// Packets as they travel: one thread allocates and hands the blocks over
// a ring buffer to another thread, which frees them.
template <typename Alloc, typename Free>
void RunHandOver(benchmark::State& state, Alloc alloc, Free release) {
  const size_t size = static_cast<size_t>(state.range(0));
  const size_t kBlocks = 20000;
  for (auto _ : state) {
    RingBuffer ring;
    RingBuffer_Init(&ring, 512 * sizeof(void*));
    std::thread consumer([&] {
      size_t freed = 0;
      void* block;
      while (freed < kBlocks) {
        if (RingBuffer_Read(&ring, &block, sizeof(block), 1) == sizeof(block)) {
          release(block);
          ++freed;
        } else {
          std::this_thread::yield();
        }
      }
    });
    for (size_t i = 0; i < kBlocks; ++i) {
      void* block = alloc(size);
      while (RingBuffer_Write(&ring, &block, sizeof(block)) == 0) std::this_thread::yield();
    }
    consumer.join();
    RingBuffer_Free(&ring);
  }
  state.SetItemsProcessed(state.iterations() * kBlocks);
}

void BM_MallocHandOver(benchmark::State& state) {
  RunHandOver(state, [](size_t size) { return malloc(size); }, [](void* block) { free(block); });
}

void BM_SizeClassAllocatorHandOver(benchmark::State& state) {
  tSizeClassAllocator allocator(nullptr, 32760);
  RunHandOver(state, [&](size_t size) { return allocator.Alloc(size); },
              [](void* block) { tiAllocator::FreeBlock(block); });
}

// Sizes of audio frames, RTP packets and video fragments.
#define LC_POOL_SIZES Arg(160)->Arg(1016)->Arg(1500)->Arg(16200)

BENCHMARK(BM_Malloc)->LC_POOL_SIZES;
BENCHMARK(BM_BlockPool)->LC_POOL_SIZES;
BENCHMARK(BM_BlockPoolOneThread)->LC_POOL_SIZES;
BENCHMARK(BM_SizeClassAllocator)->LC_POOL_SIZES;
BENCHMARK(BM_MallocHandOver)->LC_POOL_SIZES->UseRealTime();
BENCHMARK(BM_SizeClassAllocatorHandOver)->LC_POOL_SIZES->UseRealTime();
BENCHMARK(BM_Malloc)->LC_POOL_SIZES->Threads(4);
BENCHMARK(BM_SizeClassAllocator)->LC_POOL_SIZES->Threads(4);

}  // namespace

int main(int argc, char** argv) {
  return RunWithRates(argc, argv, [](std::map<std::string, double>& rates) {
    for (const char* size : {"160", "1016"}) {
      double heap = rates[std::string("BM_Malloc/") + size];
      double pool = rates[std::string("BM_BlockPool/") + size];
      double classes = rates[std::string("BM_SizeClassAllocator/") + size];
      if (heap > 0 && pool > 0 && classes > 0)
        std::printf("%s bytes: shared block pool %.2f x malloc, size-class allocator %.2f x malloc (malloc %.1f M/s, "
                    "second thread started)\n",
                    size, pool / heap, classes / heap, heap / 1e6);
    }
  });
}
