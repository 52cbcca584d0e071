// Ring-buffer throughput: one thread writing and reading in turn, and a
// writer and a reader thread as the audio callbacks and audio thread run.

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/base/containers/ring_buffer.h"

namespace {

void BM_RingBufferWriteRead(benchmark::State& state) {
  const size_t piece = static_cast<size_t>(state.range(0));
  RingBuffer ring;
  RingBuffer_Init(&ring, 65536);
  std::vector<char> in(piece, 'x'), out(piece);
  for (auto _ : state) {
    // Each piece is read back before the next is written, so the ring never holds more than one
    // piece, at most 8192 of its 65536 bytes.
    benchmark::DoNotOptimize(RingBuffer_Write(&ring, in.data(), piece));
    benchmark::DoNotOptimize(RingBuffer_Read(&ring, out.data(), piece, 1));
  }
  state.SetBytesProcessed(state.iterations() * piece);
  RingBuffer_Free(&ring);
}
BENCHMARK(BM_RingBufferWriteRead)->Arg(320)->Arg(1920)->Arg(8192);

void BM_RingBufferAcrossThreads(benchmark::State& state) {
  const size_t piece = static_cast<size_t>(state.range(0));
  // 16 MiB per iteration, which makes the cost of starting the reader thread small beside the
  // copying.
  const size_t total = 16u << 20;
  std::vector<char> in(piece, 'x'), out(piece);
  for (auto _ : state) {
    RingBuffer ring;
    RingBuffer_Init(&ring, 65536);
    std::thread reader([&] {
      size_t got = 0;
      // The reader cannot count more bytes than were written, so once it stops at total the writer
      // has no piece left to wait for.
      while (got < total) {
        size_t n = RingBuffer_Read(&ring, out.data(), piece, 1);
        if (n == 0) std::this_thread::yield();
        got += n;
      }
    });
    size_t sent = 0;
    while (sent < total) {
      size_t n = RingBuffer_Write(&ring, in.data(), piece);
      if (n == 0) std::this_thread::yield();
      sent += n;
    }
    // The reader uses ring and out, so it must finish before the ring is freed.
    reader.join();
    RingBuffer_Free(&ring);
  }
  state.SetBytesProcessed(state.iterations() * total);
}
BENCHMARK(BM_RingBufferAcrossThreads)->Arg(320)->Arg(4096)->UseRealTime();

}  // namespace
