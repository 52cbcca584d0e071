#include "engine/base/log/log_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "engine/base/log/engine_log.h"
#include "engine/base/tasks/thread_base.h"
#include "tests/engine/base/log_test_support.h"
#include "tests/support/thread_names.h"

namespace {

class LogFile : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    ASSERT_TRUE(tLogObjects::SetPath(Path("folder").c_str()));
  }
  void TearDown() override {
    char folder[tLogObjects::kMaxPath];
    tLogObjects::GetDefaultPath(folder, sizeof(folder));
    tLogObjects::SetPath(folder);
    TempFolderTest::TearDown();
  }
};

bool WaitForThread(const char* name, bool present) {
  for (int i = 0; i < 300; ++i) {
    if (ThreadNamed(name) == present) return true;
    Thread_Sleep(10);
  }
  return false;
}

TEST_F(LogFile, OneWriterThreadServesAllOpenFiles) {
  EXPECT_FALSE(ThreadNamed("HX:FM"));
  tLogFile a, b;
  ASSERT_TRUE(a.Open("a.log", tFile::kModeWrite, true));  // makes the folder
  ASSERT_TRUE(b.Open("b.log", tFile::kModeWrite, false));
  EXPECT_TRUE(WaitForThread("HX:FM", true));
  size_t writers = 0;
  for (const std::string& name : ThreadNamesOfThisProcess()) writers += name == "HX:FM";
  EXPECT_EQ(writers, 1u);
  a.Close();
  EXPECT_TRUE(ThreadNamed("HX:FM"));  // b still open
  b.Close();
  EXPECT_TRUE(WaitForThread("HX:FM", false));
  // And it comes back for the next file.
  ASSERT_TRUE(a.Open("a.log", tFile::kModeWrite, true));
  EXPECT_TRUE(WaitForThread("HX:FM", true));
  a.Close();
}

TEST_F(LogFile, BuffersUntilForcedOrDue) {
  tLogFile file;
  ASSERT_TRUE(file.Open("buffer.log", tFile::kModeWrite, false));
  std::string path = Path("folder/buffer.log");
  EXPECT_EQ(file.Write("hello\n", 6), 6u);
  EXPECT_EQ(file.GetBufferedSize(), 6u);
  EXPECT_EQ(file.FlushBuffered(false), 0u);  // young and small: waits
  EXPECT_EQ(ReadFile(path), "");
  EXPECT_EQ(file.FlushBuffered(true), 6u);
  EXPECT_EQ(ReadFile(path), "hello\n");
  EXPECT_EQ(file.FlushBuffered(true), 0u);  // nothing left

  std::string big(40000, 'b');
  EXPECT_EQ(file.Write(big.data(), big.size()), big.size());
  EXPECT_EQ(file.FlushBuffered(false), 32768u);  // more than 32 767 wait: one piece
  EXPECT_EQ(file.FlushBuffered(false), 0u);      // the rest is young and small
  EXPECT_GE(tLogFile::GetPeakBufferedBytes(), 40000u);
  file.Close();  // writes everything
  EXPECT_EQ(ReadFile(path).size(), 6u + 40000u);
  EXPECT_EQ(file.Write("x", 1), 0u);  // closed
  EXPECT_EQ(file.FlushBuffered(true), 0u);
}

TEST_F(LogFile, AFullBufferIsWrittenOutNotDropped) {
  tLogFile file;
  ASSERT_TRUE(file.Open("full.log", tFile::kModeWrite, false));
  std::string piece(300000, 'p');
  for (int i = 0; i < 10; ++i) ASSERT_EQ(file.Write(piece.data(), piece.size()), piece.size());
  file.Close();
  EXPECT_EQ(ReadFile(Path("folder/full.log")).size(), 3000000u);
}

// A log file whose far side is a pipe that nobody drains until the test
// says so: the writer thread then blocks in write() and the buffer fills.
class LogFileOnPipe : public LogFile {
 protected:
  enum { kLines = 1600, kLineSize = 1000 };  // more than the buffer and the pipe

  void SetUp() override {
    LogFile::SetUp();
    ASSERT_EQ(mkdir(Path("folder").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(Path("folder/pipe.log").c_str(), 0600), 0);
    m_reader = open(Path("folder/pipe.log").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(m_reader, 0);
    ASSERT_TRUE(m_file.Open("pipe.log", tFile::kModeWrite, false));
  }
  void TearDown() override {
    // Whatever a failed case left buffered is drained while the file closes.
    std::atomic<bool> closed{false};
    std::thread closer([&] {
      m_file.Close();
      closed = true;
    });
    while (!closed) Drain(SIZE_MAX, 50);
    closer.join();
    if (m_reader >= 0) close(m_reader);
    LogFile::TearDown();
  }

  static std::string Line(int i) {
    char head[32];
    snprintf(head, sizeof head, "line %05d ", i);
    std::string line(head);
    line.resize(kLineSize - 1, 'x');
    return line + "\n";
  }

  // Reads what the pipe holds until `want` bytes came or `ms` passed.
  void Drain(size_t want, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char buffer[65536];
    while (m_received.size() < want) {
      ssize_t n = read(m_reader, buffer, sizeof buffer);
      if (n > 0) {
        m_received.append(buffer, size_t(n));
        continue;
      }
      if (std::chrono::steady_clock::now() >= end) return;
      pollfd p{m_reader, POLLIN, 0};
      poll(&p, 1, 10);
    }
  }

  // The system call a thread of this process sits in ("running" or a number).
  static std::string SystemCallOf(pid_t tid) {
    FILE* f = fopen(("/proc/self/task/" + std::to_string(tid) + "/syscall").c_str(), "r");
    if (!f) return "";
    char word[32] = {0};
    if (fscanf(f, "%31s", word) != 1) word[0] = 0;
    fclose(f);
    return word;
  }

  tLogFile m_file;
  int m_reader = -1;
  std::string m_received;
};

TEST_F(LogFileOnPipe, AnOrdinaryThreadWaitsForTheWriterThreadAndLosesNothing) {
  std::atomic<pid_t> tid{0};
  std::atomic<bool> wrote{false};
  std::atomic<size_t> taken{0};
  std::thread caller([&] {
    tid = pid_t(syscall(SYS_gettid));
    for (int i = 0; i < kLines; ++i) taken += m_file.Write(Line(i).data(), kLineSize);
    wrote = true;
    m_file.Close();
  });
  while (tid == 0) std::this_thread::yield();

  // The buffer is full and the disk side blocks: the caller waits, and never
  // inside write() itself, for longer than the writer thread's second.
  const std::string inWrite = std::to_string(SYS_write);
  int samples = 0, samplesInWrite = 0;
  for (int i = 0; i < 150 && !wrote; ++i, ++samples) {
    if (SystemCallOf(tid) == inWrite) ++samplesInWrite;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(wrote) << "the caller never had to wait";
  EXPECT_EQ(samplesInWrite, 0) << "the caller wrote to disk itself in " << samplesInWrite << " of "
                               << samples << " looks";

  Drain(size_t(kLines) * kLineSize, 20000);
  caller.join();
  EXPECT_EQ(taken, size_t(kLines) * kLineSize);
  std::string expected;
  for (int i = 0; i < kLines; ++i) expected += Line(i);
  EXPECT_TRUE(m_received == expected) << "received " << m_received.size() << " of "
                                      << expected.size() << " bytes, or out of order";
}

TEST_F(LogFileOnPipe, ARealTimeThreadDropsWholeWritesAndCountsThem) {
  std::atomic<bool> wrote{false};
  size_t kept = 0, partial = 0;
  std::string expected;
  std::thread caller([&] {
    Thread_SetRealTime(true);
    for (int i = 0; i < kLines; ++i) {
      const std::string line = Line(i);
      const size_t n = m_file.Write(line.data(), line.size());
      if (n == line.size()) {
        ++kept;
        expected += line;
      } else if (n != 0) {
        ++partial;
      }
    }
    wrote = true;
  });
  for (int i = 0; i < 500 && !wrote; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(wrote) << "a real-time thread waited on a full log buffer";
  if (!wrote) Drain(SIZE_MAX, 20000);  // let it go before joining
  caller.join();
  EXPECT_EQ(partial, 0u);
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, size_t(kLines));
  EXPECT_EQ(m_file.GetDroppedWrites(), size_t(kLines) - kept);
  EXPECT_EQ(m_file.GetDroppedBytes(), (size_t(kLines) - kept) * kLineSize);
  EXPECT_FALSE(Thread_IsRealTime());  // the mark stays with the thread that set it

  std::thread closer([&] { m_file.Close(); });
  Drain(expected.size(), 20000);
  closer.join();
  EXPECT_TRUE(m_received == expected) << "received " << m_received.size() << " of "
                                      << expected.size() << " bytes, or not whole lines";
}

TEST_F(LogFile, OpenFailsWithoutAFolderName) {
  tLogObjects::SetPath("");
  tLogFile file;
  EXPECT_FALSE(file.Open("", tFile::kModeWrite, true));
  EXPECT_FALSE(file.Open(nullptr, tFile::kModeWrite, true));
  EXPECT_FALSE(file.IsOpen());
  file.Close();
}

}  // namespace
