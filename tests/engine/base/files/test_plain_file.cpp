/*
 * Checks the file class and the plain functions around it by writing into a temporary folder and
 * comparing the bytes then found on disk. Contents are read back only after the file is closed, so
 * bytes still buffered cannot be mistaken for lost ones. One object is reused after failed opens,
 * which shows that a failure leaves it usable.
 */
#include "engine/base/files/plain_file.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/engine/base/log_test_support.h"

namespace {

class PlainFile : public TempFolderTest {};

TEST_F(PlainFile, TextModeWritesEveryLineEndAsLineFeed) {
  tFile file;
  std::string path = Path("text.log");
  ASSERT_TRUE(file.Open(path.c_str(), tFile::kModeWrite, true));
  const char data[] = "one\r\ntwo\nthree\r\n\r\nlast";
  EXPECT_EQ(file.Write(data, sizeof(data) - 1), sizeof(data) - 1);  // bytes consumed
  // The result counts the five formatted bytes n, =, 5, CR and LF, although only four of them
  // reach the file.
  EXPECT_EQ(file.Printf("%s=%d\r\n", "n", 5), 5u);
  EXPECT_TRUE(file.Flush());
  file.Close();
  EXPECT_EQ(ReadFile(path), "one\ntwo\nthree\n\nlastn=5\n");
}

TEST_F(PlainFile, BinaryModeKeepsBytes) {
  tFile file;
  std::string path = Path("data.bin");
  ASSERT_TRUE(file.Open(path.c_str(), tFile::kModeWrite, false));
  const char data[] = "a\r\nb\0c";
  EXPECT_EQ(file.Write(data, sizeof(data) - 1), sizeof(data) - 1);
  file.Close();
  // The length is passed because the six bytes include a zero, where a plain C string would end
  // after b.
  EXPECT_EQ(ReadFile(path), std::string(data, sizeof(data) - 1));
}

TEST_F(PlainFile, ModesAndFailures) {
  tFile file;
  std::string path = Path("modes");
  EXPECT_FALSE(file.Open(path.c_str(), tFile::kModeRead, false));  // missing
  EXPECT_EQ(file.GetLastError(), ENOENT);
  // An unknown mode is refused and leaves the object closed, so the write below takes 0 bytes.
  EXPECT_FALSE(file.Open(path.c_str(), 3, false));
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Write("x", 1), 0u);  // closed
  EXPECT_FALSE(file.Flush());

  ASSERT_TRUE(file.Open(path.c_str(), tFile::kModeWrite, false));
  file.Write("12345", 5);
  ASSERT_TRUE(file.Open(path.c_str(), tFile::kModeWrite, false));  // reopening truncates
  file.Close();
  EXPECT_EQ(ReadFile(path), "");

  std::string temp = Path("temp");
  ASSERT_TRUE(file.Open(temp.c_str(), tFile::kModeTemporary, false));
  EXPECT_FALSE(File_Exists(temp.c_str()));  // gone by name at once
  EXPECT_EQ(file.Write("abc", 3), 3u);
  file.Close();
}

TEST_F(PlainFile, PlainFunctionFacade) {
  tFile* file = PlainFile_Create();
  ASSERT_NE(file, nullptr);
  std::string path = Path("facade");
  EXPECT_FALSE(PlainFile_IsOpen(file));
  ASSERT_TRUE(PlainFile_OpenWrite(file, path.c_str(), false));
  EXPECT_TRUE(PlainFile_IsOpen(file));
  EXPECT_EQ(PlainFile_Write(file, "xyz", 3), 3u);
  EXPECT_TRUE(PlainFile_Flush(file));
  PlainFile_Close(file);
  EXPECT_FALSE(PlainFile_IsOpen(file));
  PlainFile_Delete(file);
  EXPECT_EQ(ReadFile(path), "xyz");
  // With a null file the functions answer false or 0, or do nothing.
  EXPECT_FALSE(PlainFile_OpenWrite(nullptr, path.c_str(), false));
  EXPECT_EQ(PlainFile_Write(nullptr, "x", 1), 0u);
  EXPECT_FALSE(PlainFile_IsOpen(nullptr));
  PlainFile_Close(nullptr);
  PlainFile_Delete(nullptr);
}

}  // namespace
