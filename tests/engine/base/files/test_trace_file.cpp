/*
 * Exercises trace files whose writes are gathered in memory chunks and brought to disk by a
 * manager's thread. A trace is opened against a manager, filled, and closed either with or without
 * waiting for its bytes. Where pending chunks are counted the manager is stopped, so that nothing
 * leaves the queue in between; where it runs and nobody waits, the file is polled. Further tests
 * cover a manager that goes away before its file and many threads tracing at once.
 */
#include "engine/base/files/trace_file.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/base/system/system_layer.h"
#include "tests/engine/base/log_test_support.h"
#include "tests/support/thread_names.h"

namespace {

class TraceFile : public TempFolderTest {
 protected:
  // Polls until the file holds the size (the writer thread is behind).
  bool WaitForSize(const std::string& path, size_t size, uint32_t ms = 5000) {
    // The default allows 500 polls of 10 ms. The size must match exactly, so a file that received
    // too many bytes fails as well, and the read after the loop covers the last sleep.
    for (uint32_t waited = 0; waited < ms; waited += 10) {
      if (ReadFile(path).size() == size) return true;
      Thread_Sleep(10);
    }
    return ReadFile(path).size() == size;
  }
};

TEST_F(TraceFile, ManagerStartsStopsAndNamesItsThread) {
  tTraceFileManager manager(false);
  EXPECT_FALSE(manager.IsRunning());
  ASSERT_TRUE(manager.Start());
  EXPECT_TRUE(manager.Start());  // already running
  EXPECT_TRUE(manager.IsRunning());
  bool named = false;
  // Polls for up to about a second, since the thread's name need not be visible the moment Start
  // returns.
  for (int i = 0; i < 100 && !named; ++i, Thread_Sleep(10)) named = ThreadNamed("HX:CFM");
  EXPECT_TRUE(named);
  manager.Stop();
  EXPECT_FALSE(manager.IsRunning());
  manager.Stop();
  EXPECT_TRUE(manager.Start());
  EXPECT_TRUE(manager.IsRunning());
}

TEST_F(TraceFile, WritesNeverSplitOverChunks) {
  tTraceFileManager manager(false);  // stopped: chunks stay in memory
  tTraceFile* trace = nullptr;
  std::string path = Path("chunks.csv");
  ASSERT_TRUE(TraceFile_Open(&trace, &manager, path.c_str()));
  // 8000 + 200 = 8200 is over the 8100 bytes of a chunk, so the second write goes whole into a new
  // one and the last 100 bytes of the first stay unused.
  std::string a(8000, 'a'), b(200, 'b');
  EXPECT_EQ(TraceFile_Write(trace, a.data(), a.size()), 8000u);
  EXPECT_EQ(TraceFile_Write(trace, b.data(), b.size()), 200u);
  EXPECT_EQ(TraceFile_GetPendingChunks(trace), 2u);  // 200 more do not fit 8100
  // The manager is stopped, so closing itself has to get both chunks to disk before it returns.
  TraceFile_Close(&trace, true);
  EXPECT_EQ(trace, nullptr);
  EXPECT_EQ(ReadFile(path), a + b);

  ASSERT_TRUE(TraceFile_Open(&trace, &manager, path.c_str()));
  std::string line(100, 'l');
  // 81 * 100 = 8100 fills the chunk to the last byte; the single byte after it needs a second
  // chunk. The final size of 8101 also shows that opening the path again dropped the earlier 8200
  // bytes.
  for (int i = 0; i < 81; ++i) TraceFile_Write(trace, line.data(), line.size());
  EXPECT_EQ(TraceFile_GetPendingChunks(trace), 1u);  // exactly 8100 bytes
  TraceFile_Write(trace, "x", 1);
  EXPECT_EQ(TraceFile_GetPendingChunks(trace), 2u);
  TraceFile_Close(&trace, true);
  EXPECT_EQ(ReadFile(path).size(), 8101u);
}

TEST_F(TraceFile, ChunksAreRecycledAndLargeOnesFreed) {
  tTraceFileManager manager(true);
  tTraceFile* trace = nullptr;
  std::string path = Path("recycle.bin");
  ASSERT_TRUE(TraceFile_Open(&trace, &manager, path.c_str()));
  // A write larger than a normal chunk is still taken whole, in a chunk of its own size.
  std::string big(20000, 'z');
  EXPECT_EQ(TraceFile_Write(trace, big.data(), big.size()), 20000u);
  ASSERT_TRUE(WaitForSize(path, 20000));
  // The size on disk can be right before the writer thread has disposed of the chunk, so it gets a
  // moment before the pool is counted.
  Thread_Sleep(20);
  EXPECT_EQ(manager.GetPooledChunkCount(), 0u);  // not pooled: freed

  // Stopping lets both chunks fill before either is written. With the thread running, the first
  // could come back early and be used again, and the pool count would vary. The expected size is
  // 20000 + 8000 + 200 = 28200.
  manager.Stop();
  std::string a(8000, 'a'), b(200, 'b');
  TraceFile_Write(trace, a.data(), a.size());
  TraceFile_Write(trace, b.data(), b.size());
  ASSERT_TRUE(manager.Start());
  ASSERT_TRUE(WaitForSize(path, 28200));
  Thread_Sleep(20);
  // One chunk stays as the file's spare, the other goes to the pool.
  EXPECT_EQ(manager.GetPooledChunkCount(), 1u);
  TraceFile_Close(&trace, true);
  EXPECT_EQ(ReadFile(path), big + a + b);
}

TEST_F(TraceFile, OpenMakesMissingFolders) {
  tTraceFileManager manager(true);
  tTraceFile* trace = nullptr;
  std::string path = Path("run/traces/ars.csv");
  ASSERT_TRUE(TraceFile_Open(&trace, &manager, path.c_str()));
  EXPECT_STREQ(TraceFile_GetName(trace), path.c_str());
  char copy[512];
  EXPECT_STREQ(TraceFile_GetPath(trace, copy, sizeof(copy)), path.c_str());
  TraceFile_Write(trace, "t;v\n", 4);
  TraceFile_Close(&trace, true);
  EXPECT_EQ(ReadFile(path), "t;v\n");
}

TEST_F(TraceFile, CloseWithoutWaitReturnsAndTheBytesFollow) {
  tTraceFileManager manager(true);
  tTraceFile* trace = nullptr;
  std::string path = Path("later.csv");
  ASSERT_TRUE(TraceFile_Open(&trace, &manager, path.c_str()));
  std::string text;
  // The text has 28890 bytes, so it spans at least four chunks. In pieces of 7 that leaves a
  // single byte for the last write, which is why the length is taken with min.
  for (int i = 0; i < 5000; ++i) text += std::to_string(i) + ";\n";
  for (size_t at = 0; at < text.size(); at += 7) {
    size_t n = std::min<size_t>(7, text.size() - at);
    ASSERT_EQ(TraceFile_Write(trace, text.data() + at, n), n);
  }
  TraceFile_Close(&trace, false);
  EXPECT_EQ(trace, nullptr);
  ASSERT_TRUE(WaitForSize(path, text.size()));
  EXPECT_EQ(ReadFile(path), text);
}

TEST_F(TraceFile, ReopeningAHandleClosesItsPreviousFile) {
  tTraceFileManager manager(true);
  tTraceFile* trace = nullptr;
  ASSERT_TRUE(TraceFile_Open(&trace, &manager, Path("first").c_str()));
  TraceFile_Write(trace, "one", 3);
  // The handle still holds the first file here. Opening over it must close that file without
  // losing "one".
  ASSERT_TRUE(TraceFile_Open(&trace, &manager, Path("second").c_str()));
  TraceFile_Write(trace, "two", 3);
  TraceFile_Close(&trace, true);
  // The final close waits only for the second file, so the first one is polled.
  EXPECT_TRUE(WaitForSize(Path("first"), 3));
  EXPECT_EQ(ReadFile(Path("first")), "one");
  EXPECT_EQ(ReadFile(Path("second")), "two");
}

TEST_F(TraceFile, BadArguments) {
  tTraceFileManager manager(true);
  tTraceFile* trace = nullptr;
  EXPECT_EQ(TraceFile_Write(nullptr, "x", 1), 0u);
  TraceFile_Close(&trace, true);
  TraceFile_Close(nullptr, false);
  EXPECT_FALSE(TraceFile_Open(nullptr, &manager, Path("x").c_str()));
  EXPECT_FALSE(TraceFile_Open(&trace, nullptr, Path("x").c_str()));
  EXPECT_FALSE(TraceFile_Open(&trace, &manager, nullptr));
  EXPECT_FALSE(TraceFile_Open(&trace, &manager, ""));
  // A plain file where a folder is needed makes the folder impossible to create, so the open below
  // has to fail and leave the handle null.
  int fd = -1;
  ASSERT_TRUE(File_Create(&fd, Path("blocker").c_str()));
  File_Close(&fd);
  EXPECT_FALSE(TraceFile_Open(&trace, &manager, Path("blocker/x.csv").c_str()));
  EXPECT_EQ(trace, nullptr);
  EXPECT_EQ(TraceFile_GetName(nullptr), nullptr);
  // Starts with other text to show that a null trace really clears the buffer and does not just
  // leave it alone.
  char copy[8] = "junk";
  EXPECT_STREQ(TraceFile_GetPath(nullptr, copy, sizeof(copy)), "");
  ASSERT_TRUE(TraceFile_Open(&trace, &manager, Path("zero").c_str()));
  EXPECT_EQ(TraceFile_Write(trace, nullptr, 4), 0u);
  EXPECT_EQ(TraceFile_Write(trace, "x", 0), 0u);
  TraceFile_Close(&trace, true);
}

TEST_F(TraceFile, FilesOutliveTheirManager) {
  tTraceFile* trace = nullptr;
  std::string path = Path("orphan");
  {
    // This manager never runs, so "before" is still in memory when the scope destroys it. The
    // trace must keep those bytes and put them ahead of what is written later.
    tTraceFileManager manager(false);
    ASSERT_TRUE(TraceFile_Open(&trace, &manager, path.c_str()));
    TraceFile_Write(trace, "before", 6);
  }
  TraceFile_Write(trace, "-after", 6);
  TraceFile_Close(&trace, false);  // no manager: written and destroyed at once
  EXPECT_EQ(ReadFile(path), "before-after");
}

// Real-time threads each with their own trace, closing with and without
// waiting while the writer thread works.
TEST_F(TraceFile, ManyThreadsTraceAtOnce) {
  tTraceFileManager manager(true);
  const int kThreads = 8, kLines = 3000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 2; ++round) {
        tTraceFile* trace = nullptr;
        std::string path = Path("t" + std::to_string(t) + "_" + std::to_string(round) + ".csv");
        ASSERT_TRUE(TraceFile_Open(&trace, &manager, path.c_str()));
        for (int i = 0; i < kLines; ++i) {
          std::string line = std::to_string(t) + ";" + std::to_string(i) + "\n";
          ASSERT_EQ(TraceFile_Write(trace, line.data(), line.size()), line.size());
        }
        // The first round waits for its bytes; the second leaves them to the manager, so they may
        // still be queued when the thread ends.
        TraceFile_Close(&trace, round == 0);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Must come before the files are read, as the second round's bytes are only certain to be on
  // disk after it.
  manager.Stop();  // writes out what is queued
  for (int t = 0; t < kThreads; ++t) {
    std::string expected;
    for (int i = 0; i < kLines; ++i) expected += std::to_string(t) + ";" + std::to_string(i) + "\n";
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(ReadFile(Path("t" + std::to_string(t) + "_" + std::to_string(round) + ".csv")),
                expected)
          << t << " " << round;
    }
  }
}

}  // namespace
