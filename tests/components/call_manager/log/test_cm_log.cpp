// The call manager's log folders and file: every folder it makes is the
// user's only, folders already there stay as they are, and a link planted at
// the log file's name is never followed.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "components/call_manager/log/cm_log.h"
#include "tests/components/call_manager/cm_harness.h"
#include "tests/support/temp_folder.h"

using cm_test::Recorder;
using Tandemo::tiCallManager;

namespace {

struct Deleter {
    void operator()(tiCallManager* m) const { delete m; }
};
using Manager = std::unique_ptr<tiCallManager, Deleter>;

// The permission bits of path when it is of the kind asked (S_IFDIR,
// S_IFREG, S_IFLNK); -1 when missing, -2 when of another kind.
int Mode(const std::string& path, mode_t kind) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return -1;
    return (st.st_mode & S_IFMT) == kind ? int(st.st_mode & 07777) : -2;
}

std::string Option(tiCallManager* m, const char* key) {
    char buffer[1100] = {};
    return m->GetOption(key, 0, buffer, sizeof buffer) == 0 ? std::string(buffer) : std::string();
}

struct FolderCase {
    const char* what;
    const char* existing;  // made 0755 beforehand, or null
    const char* file;      // relative to the test's folder
    std::vector<std::pair<const char*, int>> modes;
};

}  // namespace

TEST(CallManagerLog, FoldersMadeForTheLogFileAreTheUsersOnly) {
    const FolderCase cases[] = {
        {"one level", nullptr, "a/call_manager.log", {{"a", 0700}}},
        {"nested, both separators", nullptr, "b/c\\d/call_manager.log", {{"b", 0700}, {"b/c", 0700}, {"b/c/d", 0700}}},
        {"parent already there", "e", "e/f/g/x.log", {{"e", 0755}, {"e/f", 0700}, {"e/f/g", 0700}}},
        {"the folder already there", "h", "h/x.log", {{"h", 0755}}},
        {"no folder named", nullptr, "x.log", {}},
    };
    const mode_t mask = umask(022);
    for (const FolderCase& c : cases) {
        TempFolder root;
        if (c.existing) {
            ASSERT_EQ(0, mkdir(root.Path(c.existing).c_str(), 0755)) << c.what;
        }
        Tandemo::MakeFoldersFor(root.Path(c.file));
        for (const auto& m : c.modes)
            EXPECT_EQ(m.second, Mode(root.Path(m.first), S_IFDIR)) << c.what << ": " << m.first;
        EXPECT_EQ(-1, Mode(root.Path(c.file), S_IFREG)) << c.what << ": only folders are made";
    }
    umask(mask);
}

// The dated default under the home folder: the desktop folder, the folder of
// log folders and the log folder are made 0700 and the log file 0600.
TEST(CallManagerLog, DefaultLogFolderAndFileArePrivate) {
    TempFolder home;
    const char* old = std::getenv("HOME");
    const std::string saved = old ? old : "";
    setenv("HOME", home.path().c_str(), 1);
    Recorder events;
    Manager m(Tandemo::CreateNorvanCallManager(&events, 1, "no-separator.log"));
    setenv("HOME", saved.c_str(), 1);
    ASSERT_TRUE(m);
    const std::string folder = Option(m.get(), "log.path");
    ASSERT_EQ(0u, folder.find(home.Path("Desktop/parlavo.logs/"))) << folder;
    ASSERT_EQ(0, m->SetOption("log.level", 0, "debug"));
    ASSERT_TRUE(events.Wait("OptionChanged 0 log.level=debug 0")) << events.All();
    for (const std::string& f : {home.Path("Desktop"), home.Path("Desktop/parlavo.logs"), folder})
        EXPECT_EQ(0700, Mode(f, S_IFDIR)) << f;
    EXPECT_EQ(0600, Mode(folder + "/call_manager.log", S_IFREG));
}

// A link at "call_manager.log" in the log folder: the file log is not opened
// through it, and what it points at keeps its bytes.
TEST(CallManagerLog, PlantedLinkAtTheLogFileIsNotFollowed) {
    TempFolder root;
    const std::string logs = root.Path("logs"), target = root.Path("precious.txt");
    ASSERT_EQ(0, mkdir(logs.c_str(), 0700));
    std::ofstream(target) << "precious";
    ASSERT_EQ(0, symlink(target.c_str(), (logs + "/call_manager.log").c_str()));
    Recorder events;
    Manager m(Tandemo::CreateNorvanCallManager(&events, 1, (logs + "/cm.log").c_str()));
    ASSERT_TRUE(m);
    ASSERT_EQ(0, m->SetOption("log.level", 0, "debug"));
    ASSERT_TRUE(events.Wait("OptionChanged 0 log.level=debug 0")) << events.All();
    m.reset();
    EXPECT_EQ(0777, Mode(logs + "/call_manager.log", S_IFLNK));
    std::ifstream in(target);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ("precious", text);
}
