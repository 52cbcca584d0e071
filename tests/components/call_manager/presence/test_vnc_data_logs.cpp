// A "vnc.server" invitation received over XMPP through prosody on loopback:
// with every log at its most detailed level, the receiving side logs it
// with its key hidden, and no signalling log holds the key.

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "engine/base/norvan_log.h"
#include "tests/components/call_manager/xmpp_side.h"
#include "tests/engine/signalling/xmpp/prosody_fixture.h"
#include "tests/support/temp_folder.h"

using namespace cm_test;

namespace {

// The log lines that hold text, of every file below folder.
std::vector<std::string> LinesHolding(const std::string& folder, const std::string& text, bool* any) {
    std::vector<std::string> found;
    *any = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            *any = true;
            if (line.find(text) != std::string::npos) found.push_back(line);
        }
    }
    return found;
}

TEST(CallManagerVncData, TheReceiverLogsAnInvitationWithItsKeyHidden) {
    TempFolder logs;
    xmpp_test::ProsodyServer server;
    ASSERT_TRUE(server.Start({{"alice", "pw"}, {"bob", "pw"}}));
    ASSERT_TRUE(WriteRosters(server, "alice", "bob"));
    {
        Side alice("alice", logs.path(), server.ca_file());
        Side bob("bob", logs.path(), server.ca_file());
        ASSERT_TRUE(alice.manager && bob.manager);
        for (Side* s : {&alice, &bob}) s->manager->SetOption("log.vnc", 0, "on");
        ASSERT_TRUE(alice.SignIn(server.port()));
        ASSERT_TRUE(bob.SignIn(server.port()));
        const std::string invitation = "ip=7f000001, port=5901, key=Qz8xW2v, local_ip0=7f000001, local_port0=5901";
        ASSERT_EQ(0, alice.manager->SendData("bob@localhost", "vnc.server", invitation.data(), invitation.size()));
        // Something after it arrives too: the invitation has been read and logged by then.
        ASSERT_EQ(0, alice.manager->SendData("bob@localhost", "after", "x", 1));
        ASSERT_TRUE(bob.events.Wait("CustomData alice@localhost after 1 x")) << bob.events.All();
    }
    Norvan::FlushNorvanLogs();
    bool any = false;
    // Only the sender's echo of the data its caller handed to SendData
    // holds it; the receiving call manager and the signalling logs do not.
    for (const std::string& line : LinesHolding(logs.path(), "Qz8xW2v", &any))
        EXPECT_NE(line.find("CM: OnSendData(bob@localhost, vnc.server, "), std::string::npos) << line;
    EXPECT_TRUE(any) << "the call managers wrote logs";
    const auto masked = LinesHolding(logs.path(), "key=***", &any);
    ASSERT_EQ(masked.size(), 1u) << "the invitation was logged once, masked";
    EXPECT_NE(masked[0].find("INCOMMING_DATA"), std::string::npos) << masked[0];
}

}  // namespace
