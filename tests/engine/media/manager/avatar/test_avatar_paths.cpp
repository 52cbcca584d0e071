// Avatar and background names: inside the content folders unless absolute,
// canonical, regular files of at most 64 MiB.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/media/manager/avatar/sv_wrapper.h"
#include "tests/engine/media/manager/avatar/content_home.h"

namespace {

using Norvan::tSVWrapper;

// Builds a content tree with files on both sides of each rule, then runs the names in kCases
// through one initialised wrapper. home sets HOME when it is constructed, so the wrapper is
// created with the temporary folder already in place.
class AvatarPaths : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.Ok());
        const std::string& root = home.Root();
        const std::string content = root + "/Zentrova/Content";
        ASSERT_EQ(system(("mkdir -p '" + content + "/avatars/sub' '" + root + "/outside'").c_str()), 0);
        Write(content + "/avatars/face.frf", 16);
        Write(content + "/avatars/sub/deep.frf", 16);
        Write(content + "/backgrounds/sky.png", 16);
        Write(root + "/outside/secret.frf", 16);
        Write(root + "/outside/local.frf", 16);
        Write(content + "/avatars/empty.frf", 0);
        // The target exists and is a regular file, so a refusal can only come from where the link
        // leads.
        ASSERT_EQ(symlink((root + "/outside/secret.frf").c_str(), (content + "/avatars/link.frf").c_str()), 0);
        // A relative target counts from the link's own folder, so this one stays inside avatars.
        ASSERT_EQ(symlink("sub/deep.frf", (content + "/avatars/inner.frf").c_str()), 0);
        // Nobody writes to this pipe, so a plain blocking open for reading would hang the test
        // instead of failing it.
        ASSERT_EQ(mkfifo((content + "/avatars/pipe.frf").c_str(), 0600), 0);
        // One byte over 64 MiB, and exactly 64 MiB (sparse).
        Sparse(content + "/avatars/huge.frf", tSVWrapper::kMaxContentFile + 1);
        Sparse(content + "/avatars/limit.frf", tSVWrapper::kMaxContentFile);
        wrapper.reset(tSVWrapper::Create(nullptr));
        ASSERT_EQ(wrapper->init(tSVWrapper::SInitParam{}), 0) << "the test library did not load";
    }
    // The wrapper goes while the temporary home still exists.
    void TearDown() override { wrapper.reset(); }
    static void Write(const std::string& path, size_t bytes) { std::ofstream(path) << std::string(bytes, 'x'); }
    static void Sparse(const std::string& path, uint64_t bytes) {
        int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        // Sets the length without writing the data, so the 64 MiB files take hardly any disk
        // space. The single byte written next leaves the length as it is.
        ASSERT_EQ(ftruncate(fd, off_t(bytes)), 0);
        ASSERT_EQ(pwrite(fd, "x", 1, 0), 1);
        close(fd);
    }
    avtest::tContentHome home;
    std::unique_ptr<tSVWrapper> wrapper;
};

struct tCase {
    const char* label;
    const char* name;  // "@" stands for the temporary home
    bool avatar;
    int result;
};

// Results as the table has them: 0 accepted, 2 present but outside the folder, not a regular file
// or too large, 3 not found, 4 empty. The escape cases name files that exist, so that they give 2
// and not 3: three steps up from avatars is the home itself, where outside lies.
const tCase kCases[] = {
    {"relative inside", "face.frf", true, 0},
    {"relative in a sub-folder", "sub/deep.frf", true, 0},
    {"dot-dot staying inside", "sub/../face.frf", true, 0},
    {"symlink staying inside", "inner.frf", true, 0},
    {"background inside", "sky.png", false, 0},
    {"avatar not in the backgrounds", "face.frf", false, 3},
    {"dot-dot escape", "../../../outside/secret.frf", true, 2},
    {"dot-dot escape to a sibling folder", "../backgrounds/sky.png", true, 2},
    {"symlink out", "link.frf", true, 2},
    {"not regular: folder", "sub", true, 2},
    {"not regular: pipe", "pipe.frf", true, 2},
    {"over 64 MiB", "huge.frf", true, 2},
    {"exactly 64 MiB", "limit.frf", true, 0},
    {"empty file", "empty.frf", true, 4},
    {"missing", "nobody.frf", true, 3},
    {"absolute in local settings", "@/outside/local.frf", true, 0},
    {"absolute, canonicalised", "@/outside/../outside/local.frf", true, 0},
    {"absolute, not regular", "@/outside", true, 2},
};

TEST_F(AvatarPaths, NamesResolveInsideTheContentFolders) {
    for (const tCase& c : kCases) {
        SCOPED_TRACE(c.label);
        std::string name = c.name;
        // "@/outside/local.frf" becomes the home's path followed by "/outside/local.frf", an
        // absolute name that the table cannot hold because the folder is new in each run.
        if (name[0] == '@') name = home.Root() + name.substr(1);
        EXPECT_EQ(c.avatar ? wrapper->load_avatar(name.c_str()) : wrapper->load_background(name.c_str()), c.result);
    }
}

}  // namespace
