/*
 * Checks the buffered log file: one writer thread shared by the open files, bytes held until they
 * are due, forced out or the file is closed, and names that cannot be opened. The fixture points
 * the log path at a folder inside the temporary one. The thread checks poll by thread name,
 * because the writer comes and goes on its own time after Open and Close.
 */
#include "engine/base/log_file.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/base/engine_log.h"
#include "tests/engine/base/log_test_support.h"
#include "tests/engine/base/thread_names.h"

namespace {

class LogFile : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    ASSERT_TRUE(tLogObjects::SetPath(Path("folder").c_str()));
  }
  // SetPath is static, so the path would carry over into later tests; the default goes back first.
  void TearDown() override {
    char folder[tLogObjects::kMaxPath];
    tLogObjects::GetDefaultPath(folder, sizeof(folder));
    tLogObjects::SetPath(folder);
    TempFolderTest::TearDown();
  }
};

// Looks up to 300 times with a pause in between; false means the wanted state never came.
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
  // The comparison adds 0 or 1, so the sum is the number of threads with that name.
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

  // 40000 is 32768 + 7232: the first unforced flush takes one piece, and the 7232 left over wait
  // for Close.
  std::string big(40000, 'b');
  EXPECT_EQ(file.Write(big.data(), big.size()), big.size());
  EXPECT_EQ(file.FlushBuffered(false), 32768u);  // more than 32 767 wait: one piece
  EXPECT_EQ(file.FlushBuffered(false), 0u);      // the rest is young and small
  // The peak is static and may already be higher from other files, hence at least.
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
  // Ten pieces make 3000000 bytes with no flush in between; each write must still take its whole
  // piece.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(file.Write(piece.data(), piece.size()), piece.size());
  file.Close();
  EXPECT_EQ(ReadFile(Path("folder/full.log")).size(), 3000000u);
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
