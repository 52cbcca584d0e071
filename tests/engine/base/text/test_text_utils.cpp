#include "engine/base/text/text_utils.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/engine/base/log_test_support.h"

namespace {

size_t FormatInto(char* dst, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  size_t n = String_VAppendFormatLen(dst, size, format, args);
  va_end(args);
  return n;
}

TEST(StringFunctions, BoundedCopyAppendAndFormat) {
  char buffer[4];
  EXPECT_EQ(String_CopyLen(buffer, "abcdef", sizeof(buffer)), 3u);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(String_AppendLen(buffer, "xy", sizeof(buffer)), 3u);
  EXPECT_STREQ(buffer, "abc");

  char eight[8];
  EXPECT_EQ(String_FormatLen(eight, sizeof(eight), "%s", "01234567890123456789"), 7u);
  EXPECT_STREQ(eight, "0123456");
  EXPECT_STREQ(String_Format(eight, sizeof(eight), "%d-%d", 1, 2), "1-2");
  EXPECT_EQ(FormatInto(eight, sizeof(eight), "%s", "abcdef"), 7u);
  EXPECT_STREQ(eight, "1-2abcd");

  char wide[16] = "ab";
  EXPECT_STREQ(String_Append(wide, "cd", sizeof(wide)), "abcd");
  EXPECT_STREQ(String_Copy(wide, nullptr, sizeof(wide)), "");
  EXPECT_EQ(String_CopyLen(wide, "self", 0), 0u);
}

TEST(StringFunctions, AppendCutsAnOverlongDestinationFirst) {
  char text[8] = "abcdefg";
  EXPECT_EQ(String_AppendLen(text, "x", 4), 3u);
  EXPECT_STREQ(text, "abc");
  char clamp[8] = "abcdefg";
  EXPECT_EQ(String_Clamp(clamp, 8), 7u);
  EXPECT_EQ(String_Clamp(clamp, 7), 6u);
  EXPECT_STREQ(clamp, "abcdef");
}

TEST(StringFunctions, NullAndEmptyTexts) {
  EXPECT_EQ(String_Length(nullptr), 0u);
  EXPECT_EQ(String_Length("abc"), 3u);
  EXPECT_TRUE(String_IsEmpty(nullptr));
  EXPECT_TRUE(String_IsEmpty(""));
  EXPECT_FALSE(String_IsEmpty("a"));
  EXPECT_TRUE(String_IsEqual(nullptr, ""));
  EXPECT_TRUE(String_IsEqual(nullptr, nullptr));
  EXPECT_FALSE(String_IsEqual("a", nullptr));
  EXPECT_FALSE(String_IsEqual("a", "A"));
  EXPECT_EQ(String_CopyLen(nullptr, "a", 4), 0u);
  EXPECT_EQ(String_FormatLen(nullptr, 4, "%d", 1), 0u);
  EXPECT_EQ(String_Clear(nullptr, 4), nullptr);
  char text[4] = "abc";
  EXPECT_STREQ(String_Clear(text, sizeof(text)), "");
}

class FileFunctions : public TempFolderTest {
 protected:
  static bool IsDir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
};

TEST_F(FileFunctions, CreateWriteSeekReadTruncate) {
  int handle = -1;
  std::string path = Path("data.bin");
  ASSERT_TRUE(File_Create(&handle, path.c_str()));
  EXPECT_EQ(File_Write(&handle, "hello world", 11), 11);
  EXPECT_EQ(File_Tell(&handle), 11);
  EXPECT_EQ(File_GetSize(&handle), 11);
  EXPECT_EQ(File_Seek(&handle, 5, SEEK_SET), 5);
  EXPECT_TRUE(File_Truncate(&handle));
  EXPECT_EQ(File_GetSize(&handle), 5);
  EXPECT_TRUE(File_Flush(&handle));
  EXPECT_TRUE(File_Close(&handle));
  EXPECT_EQ(handle, -1);

  ASSERT_TRUE(File_Open(&handle, path.c_str(), FileOpen_Read));
  char text[16] = {0};
  EXPECT_EQ(File_Read(&handle, text, sizeof(text)), 5);
  EXPECT_STREQ(text, "hello");
  EXPECT_EQ(File_Write(&handle, "x", 1), -1);  // opened for reading only
  File_Close(&handle);

  ASSERT_TRUE(File_Open(&handle, path.c_str(), FileOpen_Write | FileOpen_AtEnd));
  EXPECT_EQ(File_Tell(&handle), 5);
  File_Close(&handle);
  EXPECT_TRUE(File_Exists(path.c_str()));
  EXPECT_TRUE(File_Delete(path.c_str()));
  EXPECT_FALSE(File_Exists(path.c_str()));
  EXPECT_FALSE(File_Delete(path.c_str()));
}

TEST_F(FileFunctions, NewFilesAreTheUsersOnly) {
  mode_t old = umask(0);
  int handle = -1;
  std::string path = Path("perm");
  ASSERT_TRUE(File_Create(&handle, path.c_str()));
  File_Close(&handle);
  umask(old);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // even with an empty mask
}

TEST_F(FileFunctions, ClosedHandlesAndBadPaths) {
  int handle = -1;
  EXPECT_TRUE(File_Close(&handle));
  EXPECT_EQ(handle, -1);
  EXPECT_FALSE(File_Close(nullptr));
  char byte;
  EXPECT_EQ(File_Read(&handle, &byte, 1), -1);
  EXPECT_EQ(File_Write(&handle, &byte, 1), -1);
  EXPECT_EQ(File_Seek(&handle, 0, SEEK_SET), -1);
  EXPECT_EQ(File_Tell(&handle), -1);
  EXPECT_EQ(File_GetSize(&handle), -1);
  EXPECT_FALSE(File_Truncate(&handle));
  EXPECT_FALSE(File_Flush(&handle));
  EXPECT_FALSE(File_Create(&handle, nullptr));
  EXPECT_FALSE(File_Create(&handle, ""));
  EXPECT_FALSE(File_Open(&handle, Path("missing").c_str(), FileOpen_Read));
  EXPECT_FALSE(File_Open(&handle, Path("x").c_str(), FileOpen_AtEnd));  // neither read nor write
  EXPECT_EQ(handle, -1);
  EXPECT_FALSE(File_Exists(nullptr));
  EXPECT_FALSE(File_Exists(""));
  EXPECT_FALSE(File_Delete(nullptr));
}

TEST_F(FileFunctions, OpenClosesTheHandlesPreviousFile) {
  int handle = -1;
  ASSERT_TRUE(File_Create(&handle, Path("a").c_str()));
  int first = handle;
  ASSERT_TRUE(File_Create(&handle, Path("b").c_str()));
  EXPECT_EQ(fcntl(first, F_GETFD) == -1 || first == handle, true);
  File_Close(&handle);
}

TEST_F(FileFunctions, TemporaryFileVanishesByName) {
  int handle = -1;
  std::string path = Path("temp");
  ASSERT_TRUE(File_Open(&handle, path.c_str(), 0x2A));  // write, create, remove the name
  EXPECT_FALSE(File_Exists(path.c_str()));
  EXPECT_EQ(File_Write(&handle, "abc", 3), 3);
  // Another process cannot open it by name.
  pid_t child = fork();
  if (child == 0) _exit(File_Exists(path.c_str()) ? 1 : 0);
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(File_Close(&handle));
  EXPECT_FALSE(File_Exists(path.c_str()));
}

TEST_F(FileFunctions, CreateRecursiveMakesEveryFolder) {
  std::string file = Path("a/b/c.log");
  ASSERT_TRUE(Dir_CreateRecursive(file.c_str(), 1));
  EXPECT_TRUE(IsDir(Path("a")));
  EXPECT_TRUE(IsDir(Path("a/b")));
  EXPECT_FALSE(File_Exists(file.c_str()));

  std::string backslashed = m_dir + "\\x\\y";
  ASSERT_TRUE(Dir_CreateRecursive(backslashed.c_str(), 0));
  EXPECT_TRUE(IsDir(Path("x/y")));
  EXPECT_TRUE(Dir_CreateRecursive(backslashed.c_str(), 0));  // existing folders are fine

  int handle = -1;
  ASSERT_TRUE(File_Create(&handle, Path("plain").c_str()));
  File_Close(&handle);
  EXPECT_FALSE(Dir_CreateRecursive(Path("plain/sub").c_str(), 0));  // a file is in the way
  EXPECT_FALSE(Dir_CreateRecursive(nullptr, 0));
  EXPECT_FALSE(Dir_CreateRecursive("", 0));
  EXPECT_TRUE(Dir_Create(Path("one").c_str()));
  EXPECT_FALSE(Dir_Create(Path("one").c_str()));
  EXPECT_TRUE(Dir_Exists(Path("one").c_str()));
  EXPECT_TRUE(Dir_Exists(Path("plain").c_str()));
  EXPECT_FALSE(Dir_Exists(Path("none").c_str()));
}

TEST_F(FileFunctions, ListingSkipsDotEntriesAndRemoveTreeClears) {
  Dir_CreateRecursive(Path("list/sub/deeper").c_str(), 0);
  for (const char* name : {"list/f1", "list/f2", "list/sub/deeper/f3"}) {
    int handle = -1;
    ASSERT_TRUE(File_Create(&handle, Path(name).c_str()));
    File_Close(&handle);
  }
  std::set<std::string> names;
  Dir_Listing* listing = nullptr;
  for (const char* name = Dir_First(Path("list").c_str(), &listing); name; name = Dir_Next(listing)) {
    names.insert(name);
  }
  Dir_Close(listing);
  EXPECT_EQ(names, (std::set<std::string>{"f1", "f2", "sub"}));

  Dir_Create(Path("empty").c_str());
  EXPECT_EQ(Dir_First(Path("empty").c_str(), &listing), nullptr);
  EXPECT_EQ(listing, nullptr);
  EXPECT_EQ(Dir_First(Path("nothing").c_str(), &listing), nullptr);
  EXPECT_EQ(Dir_Next(nullptr), nullptr);
  Dir_Close(nullptr);

  Dir_RemoveTree(Path("list").c_str());
  EXPECT_FALSE(Dir_Exists(Path("list").c_str()));
  Dir_RemoveTree(nullptr);
}

}  // namespace
