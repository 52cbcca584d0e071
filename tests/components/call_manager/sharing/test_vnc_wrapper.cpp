// The VNC library loader: no library, a library without an entry point,
// one found beside the engine, and the records handed through unchanged.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "components/call_manager/sharing/vnc_wrapper.h"
#include "tests/components/call_manager/sharing/vnc_stub_call.h"
#include "engine/base/fake_task_manager.h"
#include "engine/base/log/memory_log.h"
#include "tests/support/temp_folder.h"

namespace {

using Tandemo::CVNCInstance;

// Stand-in libraries live in a folder below the test programs, so that the
// bare names (relative paths) fail from a temporary working folder and only
// the path beside the program finds them.
const char* const kFull = "vnc-stubs/libtessary_stub.so";
const char* const kNoServer = "vnc-stubs/libtessary_noserver.so";

class VncLoader : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr);
        ASSERT_EQ(chdir(folder_.path().c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(chdir(previous_), 0); }

    int Count(const std::string& text) {
        std::string all = log_->Text();
        int n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    }

    TempFolder folder_{"lc_vnc_loader"};
    char previous_[PATH_MAX] = {};
    kelvo::intrusive_ptr<Norvan::tMemoryLog> log_ = Norvan::tMemoryLog::Create();
    Norvan::FakeTaskManager tasks_;
};

TEST_F(VncLoader, WithoutALibraryEveryCreateRetriesLogsAndGivesNull) {
    CVNCInstance instance({"libtessary-missing.so", "vnc-stubs/missing-too.so"});
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Tandemo::CreateNorvanVncServer(5, &tasks_, nullptr, log_, instance), nullptr);
        EXPECT_EQ(Tandemo::CreateNorvanVncClient(5, &tasks_, nullptr, nullptr, nullptr, nullptr, log_, instance),
                  nullptr);
    }
    EXPECT_EQ(Count("VNC: cannot load vnc library"), 6);
    EXPECT_FALSE(instance.Loaded());
}

TEST_F(VncLoader, ALibraryWithoutAnEntryPointIsNotUsedAndSaysNothing) {
    CVNCInstance instance({kNoServer});
    EXPECT_EQ(Tandemo::CreateNorvanVncServer(5, &tasks_, nullptr, log_, instance), nullptr);
    EXPECT_EQ(Tandemo::CreateNorvanVncClient(5, &tasks_, nullptr, nullptr, nullptr, nullptr, log_, instance), nullptr)
        << "the client entry exists, but the library is not loaded";
    EXPECT_FALSE(instance.Loaded());
    EXPECT_EQ(Count("VNC:"), 0);
}

TEST_F(VncLoader, TheLibraryBesideTheEngineIsLoadedAndGetsTheArgumentsAsGiven) {
    // The names are tried in order; the first is missing.
    CVNCInstance instance({"libtessary-missing.so", kFull});
    int notify = 0;
    auto* server = Tandemo::CreateNorvanVncServer(5, &tasks_, reinterpret_cast<Norvan::tiVncServerNotify*>(&notify),
                                                  log_, instance);
    ASSERT_NE(server, nullptr);
    EXPECT_TRUE(instance.Loaded());
    const StubCall* call = reinterpret_cast<const StubCall*>(server);
    EXPECT_EQ(call->calls, 1u);
    EXPECT_EQ(call->version, 5u);
    EXPECT_EQ(call->taskManager, &tasks_);
    EXPECT_EQ(call->notify, &notify);
    EXPECT_EQ(call->log, log_.get());

    Norvan::tsVncConnectParams connect = {};
    connect.server = Norvan::tsSockAddress(0x7f000001, 5901);
    std::memcpy(connect.key, "Ab3dE9x", 8);
    connect.localCount = 2;
    connect.local[0] = Norvan::tsSockAddress(0, 5902);
    connect.local[1] = Norvan::tsSockAddress(0xc0a80001, 5903);
    Norvan::tsVncClientOptions options;
    options.fit = 0;
    options.scale = 0.5f;
    options.viewOnly = 1;
    int parent = 0;
    auto* client = Tandemo::CreateNorvanVncClient(5, &tasks_, nullptr, &connect, &options, &parent, log_, instance);
    ASSERT_NE(client, nullptr);
    const StubCall* c = reinterpret_cast<const StubCall*>(client);
    EXPECT_EQ(std::memcmp(&c->connect, &connect, sizeof connect), 0);
    EXPECT_EQ(std::memcmp(&c->options, &options, sizeof options), 0);
    EXPECT_EQ(c->parent, &parent);
    // Loaded stays: a second call does not load again.
    EXPECT_NE(Tandemo::CreateNorvanVncServer(5, &tasks_, nullptr, log_, instance), nullptr);
    EXPECT_EQ(call->calls, 2u);
    EXPECT_EQ(Count("VNC:"), 0);
}

TEST(VncRecords, TheClientOptionsAsBuiltCarryTheConstantBytes) {
    Norvan::tsVncClientOptions options;
    uint8_t bytes[sizeof options];
    std::memcpy(bytes, &options, sizeof options);
    // fit 1 | scale 1.0f | background 0,0,0 | view-only 0 | 0, 0 | 1 | pad | 100 | 4 | x 0 | y 0
    EXPECT_EQ(bytes[0], 1);
    float scale;
    std::memcpy(&scale, bytes + 4, 4);
    EXPECT_EQ(scale, 1.0f);
    EXPECT_EQ(bytes[12], 0);
    EXPECT_EQ(bytes[13], 0);
    EXPECT_EQ(bytes[14], 1);
    int32_t a, b;
    std::memcpy(&a, bytes + 16, 4);
    std::memcpy(&b, bytes + 20, 4);
    EXPECT_EQ(a, 100);
    EXPECT_EQ(b, 4);
}

TEST(VncModulePath, ThePathOfTheFileHoldingTheLoaderAndTheNameBesideIt) {
    char buffer[2048];
    const unsigned n = Tandemo::GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    char self[PATH_MAX];
    const ssize_t m = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(m, 0);
    self[m] = 0;
    EXPECT_EQ(n, std::strlen(buffer) + 1);
    EXPECT_EQ(std::string(buffer).substr(std::string(buffer).rfind('/')),
              std::string(self).substr(std::string(self).rfind('/')));
    char tiny[4];
    EXPECT_EQ(Tandemo::GetModuleFileNameA(nullptr, tiny, sizeof tiny), 0u);
    EXPECT_STREQ(tiny, "");

    struct Case {
        const char* path;
        const char* name;
        size_t size;
        const char* out;
    } cases[] = {
        {"/opt/lib/liblinkcore.so.7", "libtessary.so", 2048, "/opt/lib/libtessary.so"},
        {"C:\\engine\\linkcore.dll", "libtessary.so", 2048, "C:\\engine\\libtessary.so"},
        {"liblinkcore.so", "libtessary.so", 2048, "libtessary.so"},  // no folder: the bare name again
        {"/a/b", "libtessary.so", 17, "/a/libtessary.so"},           // exactly fits with its terminator
        {"/a/b", "libtessary.so", 16, ""},                           // too long: a failed load
    };
    for (const Case& c : cases) EXPECT_EQ(Tandemo::PathBeside(c.path, c.name, c.size), c.out) << c.path;
}

}  // namespace
