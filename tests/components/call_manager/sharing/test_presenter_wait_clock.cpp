// The presenter wait of a conference share on a clock the test moves: two
// call managers in an XMPP call through prosody on loopback, bob playing the
// conference server. Linked from the engine's archives, whose clock the test
// sets forward.

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "engine/base/system/kdl_system.h"
#include "tests/components/call_manager/xmpp_side.h"
#include "tests/engine/signalling/xmpp/prosody_fixture.h"
#include "tests/support/temp_folder.h"

using namespace cm_test;

namespace {

class PresenterWaitClock : public ::testing::Test {
protected:
    void SetUp() override {
        KDL_NorvanSystem::SetTimeOffsetForTesting(0);
        ASSERT_TRUE(server_.Start({{"alice", "pw"}, {"bob", "pw"}}));
        ASSERT_TRUE(WriteRosters(server_, "alice", "bob"));
        alice_.reset(new Side("alice", logs_.path(), server_.ca_file()));
        bob_.reset(new Side("bob", logs_.path(), server_.ca_file()));
        ASSERT_TRUE(alice_->manager && bob_->manager);
        ASSERT_TRUE(alice_->SignIn(server_.port()));
        ASSERT_TRUE(bob_->SignIn(server_.port()));
        ASSERT_EQ(0, alice_->manager->Call("bob@localhost", false));
        out_ = alice_->IdOf("CallCreated");
        const unsigned in = bob_->IdOf("CallIncoming");
        ASSERT_NE(0u, in) << bob_->events.All();
        ASSERT_EQ(0, bob_->manager->Accept(in, false, false));
        ASSERT_TRUE(alice_->events.Wait("CallConnected " + std::to_string(out_))) << alice_->events.All();
        // bob is alice's conference server.
        const std::string version = "[{\"conf_srv_ver\":\"5.0.0.31\"}]";
        ASSERT_EQ(0, bob_->manager->SendData("alice@localhost", "party-attributes", version.c_str(),
                                             (unsigned long)version.size() + 1));
        ASSERT_TRUE(alice_->events.Wait("PartiesListReady " + std::to_string(out_))) << alice_->events.All();
    }
    void TearDown() override {
        alice_.reset();
        bob_.reset();
        KDL_NorvanSystem::SetTimeOffsetForTesting(0);
    }
    std::string Logs() {
        std::string all;
        for (Side* side : {alice_.get(), bob_.get()}) {
            std::ifstream f(side->logFile);
            all.append(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        }
        return all;
    }
    static int Count(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    bool Logged(const std::string& what) {
        return WaitUntil([&] { return Logs().find(what) != std::string::npos; });
    }
    // Moves the clock on and has alice's signalling thread look at it (an
    // option request queues a task there).
    void Advance(int64_t ms) {
        offset_ += ms;
        KDL_NorvanSystem::SetTimeOffsetForTesting(offset_);
        alice_->manager->SetOption("vnc.client.scaling", 0, "100");
    }
    void* Window() { return reinterpret_cast<void*>(uintptr_t(0x400001)); }

    TempFolder logs_;
    xmpp_test::ProsodyServer server_;
    std::unique_ptr<Side> alice_, bob_;
    unsigned out_ = 0;
    int64_t offset_ = 0;
};

}  // namespace

// No answer within 30 s: the wait ends with eShareTimeout and "false" to the
// server, and a late grant starts nothing.
TEST_F(PresenterWaitClock, NoAnswerTimesOutAfterThirtySecondsAndALateGrantStartsNothing) {
    ASSERT_EQ(0, alice_->manager->ShareWindow(out_, Window()));
    ASSERT_TRUE(Logged("CM: VNC presenter activation 'alice@localhost' timeout"));  // bob got "true"
    Advance(29000);
    EXPECT_FALSE(alice_->events.Wait("SharingState 6", nullptr, 500)) << alice_->events.All();
    Advance(1500);
    ASSERT_TRUE(alice_->events.Wait("SharingState 6")) << alice_->events.All();
    EXPECT_TRUE(Logged("CM: tCallManager::::OnBeginShareWindow() WaitForServerTask timeout"));
    EXPECT_EQ((std::vector<std::string>{"SharingState 0", "SharingState 6"}),
              alice_->events.Matching("SharingState .*"));
    // The "false" of the ended wait reached bob.
    ASSERT_TRUE(bob_->events.Wait("RemoteWindowClosed alice@localhost")) << bob_->events.All();

    const char grant[] = "true";
    ASSERT_EQ(0, bob_->manager->SendData("alice@localhost", "party-active-presenter", grant, sizeof grant));
    ASSERT_TRUE(Logged("CM: VNC presenter activation 'bob@localhost' timeout"));
    Advance(1000);
    EXPECT_FALSE(alice_->events.Wait("SharingState [1-5]", nullptr, 500)) << alice_->events.All();
    EXPECT_EQ(std::string::npos, Logs().find("CM: Creating VNC server with params:"));

    // A new share waits again, on its own 30 s.
    alice_->events.Clear();
    ASSERT_EQ(0, alice_->manager->ShareWindow(out_, Window()));
    // Once bob has the request, alice's wait is queued.
    ASSERT_TRUE(WaitUntil([&] { return Count(Logs(), "CM: VNC presenter activation 'alice@localhost' timeout") == 2; }));
    Advance(30500);
    ASSERT_TRUE(alice_->events.Wait("SharingState 6")) << alice_->events.All();
}

// Signing out cancels a pending wait: no share starts, no timeout follows.
TEST_F(PresenterWaitClock, SigningOutCancelsThePendingWait) {
    ASSERT_EQ(0, alice_->manager->ShareWindow(out_, Window()));
    ASSERT_TRUE(Logged("CM: VNC presenter activation 'alice@localhost' timeout"));
    ASSERT_EQ(0, alice_->manager->Logout("", Tandemo::elr_NORMAL));
    ASSERT_TRUE(alice_->events.Wait("LoggedOut.*")) << alice_->events.All();
    Advance(31000);
    // Signing out reports every call's share stopped, and nothing else.
    EXPECT_FALSE(alice_->events.Wait("SharingState [1256]", nullptr, 1000)) << alice_->events.All();
    EXPECT_EQ(std::string::npos, Logs().find("WaitForServerTask timeout"));
    EXPECT_EQ(std::string::npos, Logs().find("CM: Creating VNC server with params:"));
}
