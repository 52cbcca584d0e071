/*
 * Checks the file helpers against real files in a temporary folder: name rules, folder creation
 * and removal, the file object, folder listing and the current folder. The file object keeps an
 * error flag that blocks further work until it is cleared, so the tests clear it between expected
 * failures. Each fixture test builds its paths under its own folder.
 */
#include "engine/base/files/file_utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>

#include "tests/support/temp_folder.h"

namespace {

namespace fio = kelvo::fileio;

class FileUtilsTest : public TempFolderFixture {
protected:
    void SetUp() override {
        TempFolderFixture::SetUp();
        dir = m_dir;
    }
    std::string FolderPrefix() const override { return "fileutils"; }
    std::string P(const std::string& rel) { return Path(rel); }
    std::string dir;
};

// A name counts as relative when it starts with one or two dots followed by a slash, a backslash
// or the end. So ".a" and "..." are ordinary names, and an empty or null name is not relative.
TEST(FileNames, RelativeNamesAndSafeSymbols) {
    struct {
        const char* name;
        bool relative;
    } names[] = {{"..", true}, {"../x", true}, {".\\x", true}, {".", true}, {"./", true},
                 {".a", false}, {"...", false}, {"name", false}, {"", false}, {nullptr, false}};
    for (auto& n : names) EXPECT_EQ(n.relative, fio::is_name_relative(n.name)) << (n.name ? n.name : "(null)");
    for (char c : std::string("\\/:*?\"<>|\x01\x1f")) EXPECT_FALSE(fio::is_safe_filename_symbol(c)) << int(c);
    for (char c : std::string("aZ09 .-_()#%")) EXPECT_TRUE(fio::is_safe_filename_symbol(c)) << c;
}

TEST_F(FileUtilsTest, CreateDirRecursivelyMakesWhatIsMissingAndReportsIt) {
    ASSERT_TRUE(fio::create_dir(P("a").c_str()));
    bool all = true;
    // Here "a" exists while "b" and "c" do not, so the call succeeds but reports that not
    // everything was there. The backslash separates folders like a slash, which the stat of
    // "a/b/c" confirms.
    EXPECT_TRUE(fio::create_dir_recursively(P("a/b\\c").c_str(), &all));
    EXPECT_FALSE(all);
    struct stat st;
    EXPECT_EQ(0, stat(P("a/b/c").c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_TRUE(fio::create_dir_recursively(P("a/b/c/").c_str(), &all));
    EXPECT_TRUE(all);
    bool existed = false;
    EXPECT_TRUE(fio::create_dir(P("a").c_str(), &existed));
    EXPECT_TRUE(existed);
    // A file in the way is a failure.
    fio::file f;
    ASSERT_TRUE(f.open(P("plain").c_str(), fio::mode_write | fio::mode_create));
    EXPECT_FALSE(fio::create_dir_recursively(P("plain/x").c_str(), &all));
    EXPECT_FALSE(fio::create_dir(nullptr));
    EXPECT_FALSE(fio::create_dir_recursively(""));
}

TEST_F(FileUtilsTest, OpenModesAreCheckedAndTheErrorFlagSticks) {
    fio::file f;
    std::string path = P("f.txt");
    EXPECT_FALSE(f.open(path.c_str(), fio::mode_create));
    EXPECT_TRUE(f.error());
    EXPECT_FALSE(f.open(path.c_str(), fio::mode_write | fio::mode_create)) << "sticky error";
    f.clearerr();
    // No mode at all, truncate alone, and create combined with read are all refused. Without
    // clearerr after each one, the next open would fail from the old error and prove nothing about
    // its mode.
    for (unsigned bad : {0u, unsigned(fio::mode_truncate), unsigned(fio::mode_read | fio::mode_create)}) {
        EXPECT_FALSE(f.open(path.c_str(), bad)) << bad;
        f.clearerr();
    }
    EXPECT_FALSE(f.open(path.c_str(), fio::mode_read)) << "missing file";
    f.clearerr();
    ASSERT_TRUE(f.open(path.c_str(), fio::mode_write | fio::mode_create));
    EXPECT_FALSE(f.open(path.c_str(), fio::mode_write)) << "already open";
    EXPECT_EQ(-1, f.read(nullptr, 0)) << "not opened for reading";
}

TEST_F(FileUtilsTest, ReadWriteSeekSizeAndTruncate) {
    std::string path = P("data.bin");
    {
        fio::file f;
        ASSERT_TRUE(f.open(path.c_str(), 0x22));
        EXPECT_EQ(10, f.write("0123456789", 10));
        EXPECT_EQ(10, f.last_written());
        EXPECT_EQ(10, f.tell());
        EXPECT_EQ(10, f.get_size());
        EXPECT_EQ(10, f.tell()) << "size leaves the position alone";
        EXPECT_TRUE(f.seek(4, fio::seek_begin));
        // Truncate cuts at the current position, so after the seek to 4 the file keeps "0123".
        EXPECT_TRUE(f.truncate());
        EXPECT_EQ(4, f.get_size());
        EXPECT_TRUE(f.flush());
        // An unknown seek origin raises the error flag, and after that even tell answers -1.
        EXPECT_FALSE(f.seek(0, 7));
        EXPECT_TRUE(f.error());
        EXPECT_EQ(-1, f.tell());
    }
    fio::file r;
    ASSERT_TRUE(r.open(path.c_str(), fio::mode_read));
    char buf[16] = {};
    EXPECT_TRUE(r.ignore(1));
    // One byte was skipped, so a request for 16 gets the remaining three. That short read sets the
    // end-of-file state, which rewind clears again.
    EXPECT_EQ(3, r.read(buf, sizeof(buf)));
    EXPECT_STREQ("123", buf);
    EXPECT_TRUE(r.eof());
    EXPECT_TRUE(r.rewind());
    EXPECT_FALSE(r.eof());
    EXPECT_EQ(4, r.read(buf, 4));
    r.close();
    EXPECT_EQ(-1, r.tell());

    fio::file a;
    ASSERT_TRUE(a.open(path.c_str(), fio::mode_append));
    EXPECT_EQ(2, a.write("xy", 2));
    EXPECT_EQ(6, a.get_size());
    fio::file e;
    ASSERT_TRUE(e.open(path.c_str(), fio::mode_write | fio::mode_at_end));
    // The appending file is still open, so its two bytes must already be visible to others: 4 + 2
    // = 6.
    EXPECT_EQ(6, e.tell());
}

TEST_F(FileUtilsTest, FolderListingSkipsDotEntriesAndIsEmptyForAnEmptyFolder) {
    fio::dir_entry d;
    EXPECT_EQ(nullptr, d.open(dir.c_str()));
    EXPECT_EQ(nullptr, d.open(nullptr));
    EXPECT_EQ(nullptr, d.open(P("missing").c_str()));
    for (const char* n : {"one", "two", "three"}) {
        fio::file f;
        ASSERT_TRUE(f.open(P(n).c_str(), 0x22));
    }
    std::set<std::string> seen;
    // Open returns the first name itself and next returns the following ones, with null at the
    // end. The names go into a set because a folder promises no order.
    for (const char* n = d.open(dir.c_str()); n; n = d.next()) seen.insert(n);
    EXPECT_EQ((std::set<std::string>{"one", "two", "three"}), seen);
    d.close();
    EXPECT_EQ(nullptr, d.next());

    EXPECT_TRUE(fio::is_file_exists(P("one").c_str()));
    EXPECT_TRUE(fio::remove_file(P("one").c_str()));
    EXPECT_FALSE(fio::is_file_exists(P("one").c_str()));
    EXPECT_FALSE(fio::remove_file(P("one").c_str()));
    ASSERT_TRUE(fio::create_dir(P("sub").c_str()));
    EXPECT_TRUE(fio::remove_dir(P("sub").c_str()));
    // "two" and "three" are still in the folder, so the removal is refused.
    EXPECT_FALSE(fio::remove_dir(dir.c_str())) << "not empty";
    for (auto fn : {fio::remove_dir, fio::remove_file, fio::is_file_exists}) {
        EXPECT_FALSE(fn(nullptr));
        EXPECT_FALSE(fn(""));
    }
}

// The current folder belongs to the whole process, so the old one is read first and set again at
// the end; otherwise later tests would run inside this test's temporary folder.
TEST_F(FileUtilsTest, CurrentFolderIsReadAndSet) {
    char old[4096];
    ASSERT_TRUE(fio::get_current_dir(old, sizeof(old)));
    ASSERT_TRUE(fio::set_current_dir(dir.c_str()));
    char now[4096];
    EXPECT_TRUE(fio::get_current_dir(now, sizeof(now)));
    char real[4096];
    // The temporary path may contain symbolic links, while the system reports the resolved folder,
    // so the comparison uses the real path.
    ASSERT_NE(nullptr, realpath(dir.c_str(), real));
    EXPECT_STREQ(real, now);
    char tiny[4];
    EXPECT_FALSE(fio::get_current_dir(tiny, sizeof(tiny)));
    // A buffer that is too small is left as an empty string, not a cut-off path.
    EXPECT_EQ('\0', tiny[0]);
    EXPECT_FALSE(fio::get_current_dir(now, 1));
    EXPECT_FALSE(fio::get_current_dir(nullptr, 100));
    EXPECT_TRUE(fio::set_current_dir(old));
}

}  // namespace
