// The chat room a call makes (named after the callee, on the server's
// default chat-room service) tells no stranger who called whom: during the
// call it is hidden from the service's room list and refuses a stranger
// (members-only); however the call ends, the caller leaves it and it is
// gone. On prosody and on ejabberd, each with its chat rooms as they come;
// the stranger is a slixmpp client.

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "tests/components/call_manager/xmpp_side.h"
#include "tests/engine/signalling/xmpp/ejabberd_fixture.h"
#include "tests/engine/signalling/xmpp/engine/slixmpp_stranger.h"
#include "tests/engine/signalling/xmpp/prosody_fixture.h"
#include "tests/support/temp_folder.h"

using namespace cm_test;

namespace {

const char* const kService = "conference.localhost";
const char* const kRoom = "bob@conference.localhost";

class CallRoomPrivacy : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        const std::map<std::string, std::string> accounts = {{"alice", "pw"}, {"bob", "pw"}, {"carol", "pw"}};
        if (GetParam() == "prosody") {
            prosody.EnableDefaultRooms();
            ASSERT_TRUE(prosody.Start(accounts));
            ASSERT_TRUE(WriteRosters(prosody, "alice", "bob"));
            port = prosody.port();
            ca = prosody.ca_file();
        } else {
            ASSERT_TRUE(ejabberd.Start(accounts));
            ASSERT_TRUE(ejabberd.AddContacts("alice", "bob"));
            port = ejabberd.port();
            ca = ejabberd.ca_file();
        }
        alice.reset(new Side("alice", logs.path(), ca));
        bob.reset(new Side("bob", logs.path(), ca));
        ASSERT_TRUE(alice->manager && bob->manager);
        ASSERT_TRUE(alice->SignIn(port));
        ASSERT_TRUE(bob->SignIn(port));
        ASSERT_TRUE(stranger.Start(logs.path(), port, ca, "bob@localhost/norvan"));
        ASSERT_TRUE(stranger.WaitFor("session_start")) << stranger.Output();
    }
    void TearDown() override {
        alice.reset();
        bob.reset();
        if (HasFailure()) std::printf("%s\n", GetParam() == "prosody" ? prosody.Log().c_str() : ejabberd.Log().c_str());
    }

    // The rooms the service lists to the stranger name neither party.
    void ExpectNoRoomListed(const char* when) {
        ASSERT_TRUE(stranger.Do(std::string("rooms ") + kService)) << stranger.Output();
        const std::string line = stranger.LastLine(std::string("rooms ") + kService);
        EXPECT_EQ(std::string::npos, line.find(" error")) << when << ": " << line;
        EXPECT_EQ(std::string::npos, line.find("alice")) << when << ": " << line;
        EXPECT_EQ(std::string::npos, line.find("bob")) << when << ": " << line;
    }
    // Waits until a call manager's log (the engine writes there too) holds
    // the text `times` times.
    bool WaitForLog(const std::string& text, int times, int ms = 10000) {
        for (int waited = 0; waited < ms; waited += 50) {
            int n = 0;
            for (Side* side : {alice.get(), bob.get()}) {
                std::ifstream f(side->logFile);
                const std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
                for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
            }
            if (n >= times) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    std::string Enter() {
        if (!stranger.Do(std::string("enter ") + kRoom)) return "no answer";
        return stranger.LastLine(std::string("enter ") + kRoom);
    }

    TempFolder logs;
    xmpp_test::ProsodyServer prosody;
    xmpp_test::EjabberdServer ejabberd;
    uint16_t port = 0;
    std::string ca;
    std::unique_ptr<Side> alice, bob;
    xmpp_test::Stranger stranger;
};

}  // namespace

TEST_P(CallRoomPrivacy, HiddenAndMembersOnlyDuringTheCallAndGoneAfterItHoweverItEnds) {
    enum End { kCallerHangsUp, kCalleeHangsUp, kCalleeRejects, kCallerCancels };
    const struct {
        End end;
        const char* name;
    } kCases[] = {{kCallerHangsUp, "caller hangs up"},
                  {kCalleeHangsUp, "callee hangs up"},
                  {kCalleeRejects, "callee rejects"},
                  {kCallerCancels, "caller cancels while ringing"}};
    int made = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        alice->events.Clear();
        bob->events.Clear();
        ASSERT_EQ(0, alice->manager->Call("bob@localhost", false));
        const unsigned out = alice->IdOf("CallCreated");
        const unsigned in = bob->IdOf("CallIncoming");
        ASSERT_NE(0u, out) << alice->events.All();
        ASSERT_NE(0u, in) << bob->events.All();
        const bool connect = c.end == kCallerHangsUp || c.end == kCalleeHangsUp;
        if (connect) {
            ASSERT_EQ(0, bob->manager->Accept(in, false, false));
            ASSERT_TRUE(alice->events.Wait("CallConnected " + std::to_string(out))) << alice->events.All();
            ASSERT_TRUE(bob->events.Wait("CallConnected " + std::to_string(in))) << bob->events.All();
        }
        // Once the caller has made the room, it keeps the stranger out (a room
        // that was not there would be made for the stranger), and the service
        // does not list it.
        ASSERT_TRUE(WaitForLog(std::string("XMPP: room ") + kRoom + " made members-only", ++made))
            << alice->events.All();
        EXPECT_NE(std::string::npos, Enter().find(" refused registration-required")) << stranger.Output();
        ExpectNoRoomListed("during the call");

        switch (c.end) {
            case kCallerHangsUp:
            case kCallerCancels:
                ASSERT_EQ(0, alice->manager->Close(out));
                break;
            case kCalleeHangsUp:
            case kCalleeRejects:
                ASSERT_EQ(0, bob->manager->Close(in));
                break;
        }
        const std::string ended =
            connect ? "CallEnded " + std::to_string(out) : "CallFailed " + std::to_string(out) + ".*";
        ASSERT_TRUE(alice->events.Wait(ended)) << alice->events.All();
        EXPECT_EQ(0u, alice->manager->GetCallStatus(out));

        // The caller left, so the room is gone: the service knows no such room,
        // and an entry finds nobody there but makes a new room of the
        // stranger's own (status 201), which goes as the stranger leaves.
        std::string info;
        for (int i = 0; i < 50; ++i) {
            ASSERT_TRUE(stranger.Do(std::string("roominfo ") + kRoom)) << stranger.Output();
            info = stranger.LastLine(std::string("roominfo ") + kRoom);
            if (info.find(" error item-not-found") != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_NE(std::string::npos, info.find(" error item-not-found")) << stranger.Output();
        ExpectNoRoomListed("after the call");
        const std::string entry = Enter();
        EXPECT_NE(std::string::npos, entry.find(" entered ")) << stranger.Output();
        EXPECT_NE(std::string::npos, entry.find("201")) << stranger.Output();
        EXPECT_NE(std::string::npos, entry.find("occupants=0")) << stranger.Output();
        // The stranger's room has gone with the stranger before the next call.
        for (int i = 0; i < 50; ++i) {
            ASSERT_TRUE(stranger.Do(std::string("roominfo ") + kRoom)) << stranger.Output();
            if (stranger.LastLine(std::string("roominfo ") + kRoom).find(" error item-not-found") != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
}

// An open room under the callee's name, made beforehand by a stranger who
// stays in it, is not entered: the stranger never sees the caller, and the
// call goes on.
TEST_P(CallRoomPrivacy, AnOpenRoomMadeBeforehandIsNotEntered) {
    ASSERT_TRUE(stranger.Do(std::string("hold ") + kRoom)) << stranger.Output();
    ASSERT_NE(std::string::npos, stranger.LastLine(std::string("hold ") + kRoom).find("201")) << stranger.Output();
    ASSERT_EQ(0, alice->manager->Call("bob@localhost", false));
    const unsigned out = alice->IdOf("CallCreated");
    const unsigned in = bob->IdOf("CallIncoming");
    ASSERT_NE(0u, in) << bob->events.All();
    ASSERT_TRUE(WaitForLog(std::string("XMPP: room ") + kRoom + " is open to anyone, not entered", 1))
        << alice->events.All();
    ASSERT_EQ(0, bob->manager->Accept(in, false, false));
    ASSERT_TRUE(alice->events.Wait("CallConnected " + std::to_string(out))) << alice->events.All();
    ASSERT_EQ(0, alice->manager->Close(out));
    ASSERT_TRUE(alice->events.Wait("CallEnded " + std::to_string(out))) << alice->events.All();
    // A presence of the caller in the room would have reached the stranger
    // before the call's end did.
    ASSERT_TRUE(stranger.Do(std::string("rooms ") + kService)) << stranger.Output();
    EXPECT_EQ(std::string::npos, stranger.Output().find(std::string("presence ") + kRoom + "/alice"))
        << stranger.Output();
}

INSTANTIATE_TEST_SUITE_P(Servers, CallRoomPrivacy, ::testing::Values("prosody", "ejabberd"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });
