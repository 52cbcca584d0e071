/*
 * Checks how files meant for one user are opened: which names are refused, which are replaced and
 * which permissions result. A table plants a file, a symbolic link or a hard link at the name,
 * opens it with varying flags and then looks at both the name and a bystander file. The later
 * tests cover a device, the other openers and the folder maker. The umask is 0 during the
 * permission checks, so the modes seen come from the tested code alone.
 */
#include "engine/base/files/private_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "engine/base/files/plain_file.h"
#include "engine/base/files/trace_file.h"
#include "engine/base/norvan_log.h"
#include "engine/base/text/text_utils.h"
#include "tests/support/temp_folder.h"

namespace {

using kelvo::fileio::OpenPrivateForWriting;

// Follows links and gives an empty string for a missing file, so a link has to be ruled out
// separately.
std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// lstat looks at the name itself, so a link reports its own mode and not its target's; 0 stands
// for a missing name.
unsigned ModeOf(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0;
}

bool IsLink(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// What sits at the name before the open, how it is opened, and what follows.
TEST(PrivateFile, NoLinkIsFollowedAndFilesAreTheUsersOnly) {
    enum Planted { kNothing, kOwnFile, kSymlink, kHardLink };
    struct Case {
        const char* what;
        Planted planted;
        int flags;
        bool opens;
    } cases[] = {
        {"new, truncating", kNothing, O_WRONLY | O_CREAT | O_TRUNC, true},
        {"new, appending", kNothing, O_WRONLY | O_CREAT | O_APPEND, true},
        {"missing without create", kNothing, O_WRONLY | O_APPEND, false},
        {"own 0644 file, truncating", kOwnFile, O_WRONLY | O_CREAT | O_TRUNC, true},
        {"own 0644 file, appending", kOwnFile, O_WRONLY | O_CREAT | O_APPEND, true},
        {"planted link, truncating", kSymlink, O_WRONLY | O_CREAT | O_TRUNC, true},
        {"planted link, appending", kSymlink, O_WRONLY | O_CREAT | O_APPEND, false},
        {"hard link, truncating", kHardLink, O_RDWR | O_CREAT | O_TRUNC, true},
        {"hard link, appending", kHardLink, O_WRONLY | O_APPEND, false},
    };
    // With a umask of 077 even a file created as 0666 would come out as 0600, and the mode checks
    // would prove nothing.
    mode_t umaskBefore = umask(0);
    for (const Case& c : cases) {
        TempFolder folder;
        const std::string target = folder.path() + "/target", name = folder.path() + "/stat.csv";
        std::ofstream(target) << "keep";
        chmod(target.c_str(), 0644);
        if (c.planted == kOwnFile) {
            std::ofstream(name) << "old;";
            chmod(name.c_str(), 0644);
        }
        if (c.planted == kSymlink) ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0);
        if (c.planted == kHardLink) ASSERT_EQ(link(target.c_str(), name.c_str()), 0);

        // Truncating may put a new file in place of a planted link. Appending promises to keep
        // what is there, so with a link it has to fail instead.
        int fd = OpenPrivateForWriting(name.c_str(), c.flags);
        EXPECT_EQ(fd >= 0, c.opens) << c.what;
        if (fd >= 0) {
            EXPECT_EQ(write(fd, "new", 3), 3);
            close(fd);
            EXPECT_FALSE(IsLink(name)) << c.what;
            EXPECT_EQ(ModeOf(name), 0600u) << c.what;
            // Only appending to the user's own file keeps "old;". A truncated hard link must read
            // "new" while the target still reads "keep", so the name must have become a separate
            // file.
            EXPECT_EQ(Read(name), c.planted == kOwnFile && (c.flags & O_APPEND) ? "old;new" : "new") << c.what;
        }
        // Checked after refused opens too: a failed call must not have emptied the target or
        // changed its mode on the way.
        EXPECT_EQ(Read(target), "keep") << c.what;
        EXPECT_EQ(ModeOf(target), 0644u) << c.what;
    }
    umask(umaskBefore);
}

TEST(PrivateFile, DevicesAreWrittenNotReplaced) {
    // The flags that replace a planted link must leave a device in place, or /dev/null would turn
    // into a regular file.
    int fd = OpenPrivateForWriting("/dev/null", O_WRONLY | O_CREAT | O_TRUNC);
    ASSERT_GE(fd, 0);
    close(fd);
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// Folders made for logs and traces are 0700; every opener of written files
// makes them 0600; two trace managers (two engines) have folders of their own.
TEST(PrivateFile, OpenersAndFoldersOfTheBase) {
    mode_t umaskBefore = umask(0);
    TempFolder folder;
    const std::string deep = folder.path() + "/a/b/c.csv";
    // The last part, c.csv, does not become a folder: File_Create makes a file of that name below.
    ASSERT_EQ(Dir_CreateRecursive(deep.c_str(), 1), 1);
    EXPECT_EQ(ModeOf(folder.path() + "/a"), 0700u);
    EXPECT_EQ(ModeOf(folder.path() + "/a/b"), 0700u);
    int fd = -1;
    ASSERT_EQ(File_Create(&fd, deep.c_str()), 1);
    File_Close(&fd);
    EXPECT_EQ(ModeOf(deep), 0600u);
    tFile plain;
    const std::string plainPath = folder.path() + "/a/plain.log";
    ASSERT_TRUE(plain.Open(plainPath.c_str(), tFile::kModeWrite, true));
    plain.Close();
    EXPECT_EQ(ModeOf(plainPath), 0600u);
    // The log that custom data may pass through.
    const std::string logPath = folder.path() + "/a/cm.log";
    {
        kelvo::intrusive_ptr<Norvan::tNorvanLog> log = Norvan::CreateNorvanLog(logPath.c_str());
        ASSERT_TRUE(log);
        log->Printf("CM: data = %s", "secret");
    }
    EXPECT_EQ(ModeOf(logPath), 0600u);

    tTraceFileManager one(false), two(false);
    EXPECT_STRNE(one.FolderName(), two.FolderName());
    // A result of 0 means the name starts with this text; what follows the process id has to tell
    // the two managers apart.
    EXPECT_EQ(std::string(one.FolderName()).find("engine-" + std::to_string(getpid()) + "-"), 0u);
    umask(umaskBefore);
}

}  // namespace
