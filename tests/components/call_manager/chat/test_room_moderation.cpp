// Moderation through a conference's chat room: alice's call manager calls
// bob's; alice's conference side (a slixmpp client, nick "alice", the room's
// moderator) sends "party-attributes" into the room, and bob's call with
// alice takes them for the parties it lists. The same text from a member
// who is no moderator changes nothing.

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "tests/components/call_manager/xmpp_side.h"
#include "tests/engine/signalling/xmpp/prosody_fixture.h"
#include "tests/support/peer_process.h"
#include "tests/support/temp_folder.h"

using namespace cm_test;

namespace {

const char* const kRoom = "conf7@conference.localhost";

// room_moderator.py driven through a pipe.
class RoomClient {
public:
    ~RoomClient() {
        if (in_ >= 0) close(in_);
        peer_.Stop(5000);
    }
    bool Start(const std::string& dir, const std::string& jid, uint16_t port, const std::string& ca,
               const std::string& nick) {
        out_ = dir + "/" + nick + "-room.txt";
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        PeerProcess::Io io;
        io.output = out_;
        io.errors = out_ + ".err";
        io.in_fd = fds[0];
        const std::string script =
            std::string(getenv("LC_SOURCE_DIR")) + "/tests/components/call_manager/chat/room_moderator.py";
        bool started = peer_.Start({"/usr/bin/python3", script, jid, "pw", std::to_string(port), ca, kRoom, nick}, io);
        close(fds[0]);
        in_ = fds[1];
        return started;
    }
    bool Say(const std::string& line) {
        const std::string l = line + "\n";
        return write(in_, l.data(), l.size()) == ssize_t(l.size());
    }
    std::string Output() const {
        std::ifstream f(out_);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    bool WaitFor(const std::string& text) const {
        return WaitUntil([&] { return Output().find(text) != std::string::npos; });
    }

private:
    PeerProcess peer_;
    std::string out_;
    int in_ = -1;
};

class RoomModeration : public ::testing::Test {
protected:
    void SetUp() override {
        // Conference rooms show their members' real addresses.
        server.EnableRooms(true);
        ASSERT_TRUE(server.Start({{"alice", "pw"}, {"bob", "pw"}, {"carol", "pw"}}));
        ASSERT_TRUE(WriteRosters(server, "alice", "bob"));
        alice.reset(new Side("alice", logs.path(), server.ca_file()));
        bob.reset(new Side("bob", logs.path(), server.ca_file()));
        ASSERT_TRUE(alice->SignIn(server.port()));
        ASSERT_TRUE(bob->SignIn(server.port()));
        ASSERT_EQ(0, alice->manager->Call("bob@localhost", false));
        in = bob->IdOf("CallIncoming");
        ASSERT_NE(0u, in) << bob->events.All();
        ASSERT_EQ(0, bob->manager->Accept(in, false, false));
        ASSERT_TRUE(bob->events.Wait("CallConnected " + std::to_string(in))) << bob->events.All();
    }
    void TearDown() override {
        alice.reset();
        bob.reset();
    }
    std::vector<std::string> Parties() {
        unsigned ids[16];
        unsigned long count = 16;
        EXPECT_EQ(0, bob->manager->ListParticipants(in, ids, &count));
        std::vector<std::string> out;
        for (unsigned long i = 0; i < count; ++i) {
            Tandemo::tPartyInfo info;
            if (bob->manager->GetParticipant(in, ids[i], &info) == 0) out.push_back(info.jid);
        }
        return out;
    }

    TempFolder logs;
    xmpp_test::ProsodyServer server;
    std::unique_ptr<Side> alice, bob;
    unsigned in = 0;
};

}  // namespace

TEST_F(RoomModeration, TheConferencesModeratorInTheRoomModeratesTheCall) {
    RoomClient conference, member;
    ASSERT_TRUE(conference.Start(logs.path(), "alice@localhost/conference", server.port(), server.ca_file(), "alice"));
    ASSERT_TRUE(conference.WaitFor("entered moderator")) << conference.Output();
    ASSERT_TRUE(member.Start(logs.path(), "carol@localhost/conference", server.port(), server.ca_file(), "carol"));
    ASSERT_TRUE(member.WaitFor("entered participant")) << member.Output();
    ASSERT_EQ(0, bob->manager->EnterChatRoom(kRoom, 0));
    ASSERT_TRUE(conference.WaitFor("occupant bob")) << conference.Output();
    ASSERT_TRUE(member.WaitFor("occupant bob")) << member.Output();

    // The list comes as custom data from the conference; the room's texts
    // change what is listed.
    const std::string list = "[{\"conf_srv_ver\":\"5.0.0.31\"},{\"j\":\"dave@localhost\",\"n\":\"Dave\",\"a\":96}]";
    ASSERT_EQ(
        0, alice->manager->SendData("bob@localhost", "party-attributes", list.c_str(), (unsigned long)list.size() + 1));
    ASSERT_TRUE(bob->events.Wait("PartiesListReady " + std::to_string(in))) << bob->events.All();
    ASSERT_EQ((std::vector<std::string>{"dave@localhost"}), Parties());

    // carol's text: carol is no moderator, and no call of bob's is with her.
    ASSERT_TRUE(member.Say("moderate [{\"j\":\"dave@localhost\",\"n\":\"Not Dave\"}]"));
    ASSERT_TRUE(member.WaitFor("did moderate"));
    // The conference's text: the call with alice takes it.
    ASSERT_TRUE(conference.Say("moderate [{\"j\":\"dave@localhost\",\"n\":\"Dave B\"}]"));
    ASSERT_TRUE(bob->events.Wait("ParticipantAttribute " + std::to_string(in) + " \\d+ display_name=Dave B"))
        << bob->events.All();
    EXPECT_EQ(0, bob->events.Count("ParticipantAttribute .* display_name=Not Dave"));
    EXPECT_EQ((std::vector<std::string>{"dave@localhost"}), Parties());
    conference.Say("quit");
    member.Say("quit");
}
