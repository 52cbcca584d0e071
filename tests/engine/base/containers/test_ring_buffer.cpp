/*
 * Checks a byte ring buffer used through free functions on a plain record. Writes and reads move
 * as many bytes as fit or are present and return that count, so callers loop on partial results.
 * The last argument of a read decides whether the bytes are consumed or only peeked at. The final
 * test runs one writer and one reader at the same time without a lock around the calls.
 */
#include "engine/base/containers/ring_buffer.h"

#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(RingBuffer, FillsToCapacityAndWrapsAcrossTheEnd) {
  RingBuffer ring;
  ASSERT_TRUE(RingBuffer_Init(&ring, 8));
  EXPECT_EQ(RingBuffer_GetCapacity(&ring), 8u);
  EXPECT_EQ(RingBuffer_Write(&ring, "01234567", 8), 8u);
  EXPECT_EQ(RingBuffer_Write(&ring, "x", 1), 0u);  // full
  EXPECT_EQ(RingBuffer_GetDataSize(&ring), 8u);
  char out[16] = {0};
  EXPECT_EQ(RingBuffer_Read(&ring, out, 3, 1), 3u);
  EXPECT_STREQ(out, "012");
  // Three more fit; they wrap over the end of the 9-byte storage.
  EXPECT_EQ(RingBuffer_Write(&ring, "abcd", 4), 3u);
  EXPECT_EQ(RingBuffer_GetDataSize(&ring), 8u);
  memset(out, 0, sizeof(out));
  EXPECT_EQ(RingBuffer_Read(&ring, out, sizeof(out), 1), 8u);
  EXPECT_STREQ(out, "34567abc");
  EXPECT_EQ(RingBuffer_GetDataSize(&ring), 0u);
  RingBuffer_Free(&ring);
  EXPECT_EQ(ring.storage, nullptr);
}

TEST(RingBuffer, PeekAndSkip) {
  RingBuffer ring;
  ASSERT_TRUE(RingBuffer_Init(&ring, 16));
  RingBuffer_Write(&ring, "abcdef", 6);
  char out[8] = {0};
  EXPECT_EQ(RingBuffer_Read(&ring, out, 2, 0), 2u);  // peek
  EXPECT_STREQ(out, "ab");
  EXPECT_EQ(RingBuffer_Read(&ring, out, 2, 0), 2u);
  EXPECT_STREQ(out, "ab");
  // A null destination is allowed: with 0 as the last argument the call only reports what could be
  // read, with 1 it drops the bytes.
  EXPECT_EQ(RingBuffer_Read(&ring, nullptr, 2, 0), 2u);  // nothing copied, nothing moved
  EXPECT_EQ(RingBuffer_GetDataSize(&ring), 6u);
  EXPECT_EQ(RingBuffer_Read(&ring, nullptr, 4, 1), 4u);  // skip
  memset(out, 0, sizeof(out));
  EXPECT_EQ(RingBuffer_Read(&ring, out, 8, 1), 2u);
  EXPECT_STREQ(out, "ef");
  RingBuffer_Free(&ring);
}

TEST(RingBuffer, EmptyRecordsAndBadArguments) {
  // A zeroed record behaves as an empty ring with no room, even without Init. Init with capacity 0
  // succeeds and gives the same state, with no storage.
  RingBuffer zero = {};
  char byte = 'x';
  EXPECT_EQ(RingBuffer_Write(&zero, &byte, 1), 0u);
  EXPECT_EQ(RingBuffer_Read(&zero, &byte, 1, 1), 0u);
  EXPECT_EQ(RingBuffer_GetDataSize(&zero), 0u);
  RingBuffer ring;
  ASSERT_TRUE(RingBuffer_Init(&ring, 0));
  EXPECT_EQ(ring.storage, nullptr);
  EXPECT_EQ(RingBuffer_Write(&ring, &byte, 1), 0u);
  EXPECT_EQ(RingBuffer_Read(&ring, &byte, 1, 1), 0u);
  RingBuffer_Free(&ring);
  EXPECT_EQ(RingBuffer_Write(nullptr, &byte, 1), 0u);
  EXPECT_EQ(RingBuffer_Read(nullptr, &byte, 1, 1), 0u);
  EXPECT_EQ(RingBuffer_GetDataSize(nullptr), 0u);
  EXPECT_FALSE(RingBuffer_Init(nullptr, 4));
  RingBuffer_Free(nullptr);
}

// One writer thread and one reader thread: every byte arrives once, in order.
TEST(RingBuffer, SingleWriterSingleReaderAcrossThreads) {
  RingBuffer ring;
  ASSERT_TRUE(RingBuffer_Init(&ring, 1000));  // odd size: wraps at ever other places
  const size_t total = 4 * 1024 * 1024;
  std::atomic<bool> ok{true};
  std::thread writer([&] {
    uint8_t chunk[97];
    size_t sent = 0;
    while (sent < total) {
      size_t n = std::min(sizeof(chunk), total - sent);
      // Each byte depends on its position in the stream. As 7 is odd, the pattern repeats only
      // after 256 bytes, so a lost, repeated or swapped byte nearby breaks the match.
      for (size_t i = 0; i < n; ++i) chunk[i] = static_cast<uint8_t>((sent + i) * 7);
      size_t done = 0;
      while (done < n) {
        // A write may take only part of the chunk; the next attempt continues from the first byte
        // not yet taken.
        done += RingBuffer_Write(&ring, chunk + done, n - done);
        if (done < n) std::this_thread::yield();
      }
      sent += n;
    }
  });
  std::thread reader([&] {
    uint8_t chunk[131];
    size_t got = 0;
    // The reader stops on the byte count alone, so it ends only once all 4 MiB have been received.
    while (got < total) {
      size_t n = RingBuffer_Read(&ring, chunk, sizeof(chunk), 1);
      for (size_t i = 0; i < n; ++i) {
        if (chunk[i] != static_cast<uint8_t>((got + i) * 7)) ok = false;
      }
      got += n;
      if (RingBuffer_GetDataSize(&ring) > 1000) ok = false;
      if (n == 0) std::this_thread::yield();
    }
  });
  writer.join();
  reader.join();
  EXPECT_TRUE(ok.load());
  EXPECT_EQ(RingBuffer_GetDataSize(&ring), 0u);
  RingBuffer_Free(&ring);
}

}  // namespace
