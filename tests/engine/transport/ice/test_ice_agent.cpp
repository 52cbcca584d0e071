// Our controlled side against a controlling ICE agent that is not ours
// (python3-aioice, driven by ice_agent.py beside this file).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine/base/log/memory_log.h"
#include "engine/transport/ice/ping_channel.h"
#include "engine/transport/route/route_manager.h"
#include "engine/transport/transport.h"
#include "tests/engine/transport/transport_test_util.h"
#include "tests/support/peer_process.h"

namespace {

using namespace Norvan;
using namespace transport_test;

// The agent as a child process with its standard input and output piped.
class Agent {
public:
    explicit Agent(int count) {
        int in[2], out[2];
        // On failure both streams stay null, and Started() reports it, since a constructor has no
        // result to return.
        if (pipe(in) != 0 || pipe(out) != 0) return;
        const char* source = std::getenv("LC_SOURCE_DIR");
        std::string script = std::string(source ? source : ".") + "/tests/engine/transport/ice/ice_agent.py";
        PeerProcess::Io io;
        io.in_fd = in[0];
        io.out_fd = out[1];
        io.err_fd = 2;
        mAgent.Start({"/usr/bin/python3", script, std::to_string(count)}, io);
        // The child's ends must be closed here. While this process held out[1], ReadLine would
        // wait forever instead of seeing the end once the child has gone.
        close(in[0]);
        close(out[1]);
        mIn = fdopen(in[1], "w");
        mOut = fdopen(out[0], "r");
    }
    // The streams close before Stop, so our ends of the pipes are gone by the time the child is
    // stopped.
    ~Agent() {
        if (mIn) fclose(mIn);
        if (mOut) fclose(mOut);
        mAgent.Stop(5000);
    }
    bool Started() const { return mAgent.started() && mIn && mOut; }
    // One line of output; empty at the end.
    std::string ReadLine() {
        // Blocks until a line or the end arrives, and keeps the newline. A line longer than 8191
        // characters would come back in pieces.
        char buf[8192];
        return mOut && std::fgets(buf, sizeof buf, mOut) ? std::string(buf) : std::string();
    }
    void WriteLine(const std::string& line) {
        std::fputs((line + "\n").c_str(), mIn);
        // A stream on a pipe is buffered in full, so without the flush the agent would wait for a
        // line still held here.
        std::fflush(mIn);
    }

private:
    PeerProcess mAgent;
    FILE* mIn = nullptr;
    FILE* mOut = nullptr;
};

// The text value of "key" after `from` in a JSON line.
std::string Field(const std::string& json, const std::string& key, size_t from = 0) {
    size_t at = json.find("\"" + key + "\": ", from);
    if (at == std::string::npos) return "";
    // Skips the key, its two quotes, the colon and the one space: 8 characters for "port". A
    // quoted value is then cut at its closing quote, a number or a boolean at the next comma or
    // brace.
    at += key.size() + 4;
    if (json[at] == '"') return json.substr(at + 1, json.find('"', at + 1) - at - 1);
    size_t end = json.find_first_of(",}", at);
    return json.substr(at, end - at);
}

// The first number lands in the top byte, the order tsSockAddress takes here. Text without four
// dotted numbers gives 0.
uint32_t ParseIp(const std::string& text) {
    unsigned a, b, c, d;
    return std::sscanf(text.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) == 4 ? (a << 24) | (b << 16) | (c << 8) | d : 0;
}

TEST(IceAgent, ControlledSideAnswersFollowsNominationAndCarriesData) {
    Agent agent(20);
    ASSERT_TRUE(agent.Started()) << "python3-aioice agent did not start";
    std::string offer = agent.ReadLine();
    ASSERT_NE("", offer) << "the agent gave no candidates";

    RunningManager tm;
    kelvo::intrusive_ptr<tMemoryLog> log = tMemoryLog::Create();
    tTransportPtr transport = CreateNorvanTransport(tm.get(), log, nullptr);
    tTransportManagerPtr routes = transport->CreateTransportManager();
    routes->AddRoute("Udp-Ping");
    tTransportChannelPtr channel = routes->CreateChannel(0);
    RecordingClient client(tm.get());
    channel->SetClient(&client);
    ASSERT_TRUE(channel->Bind(0));
    // The port is chosen by the bind, so it must be complete before GetAddress() is read for the
    // line sent to the agent.
    ASSERT_TRUE(client.WaitState(CS_BOUND, false));
    auto* ping = static_cast<tiPingableChannelControl*>(channel->GetTransportControl(kControlPing));

    std::string host;
    char user[64], password[64];
    RunOn(tm.get(), [&] {
        // Each "host" key starts one candidate, and searching from `at` pairs it with the port
        // that follows it. The user fragment and password are looked up from the start of the
        // line, because the candidates share them.
        for (size_t at = offer.find("\"host\""); at != std::string::npos; at = offer.find("\"host\"", at + 1)) {
            tsSignMediaPort remote;
            remote.rtp = tsSockAddress(ParseIp(Field(offer, "host", at)), uint16_t(std::stoi(Field(offer, "port", at))));
            // The agent runs on this machine, so the first host it names serves as our address
            // too.
            if (host.empty()) host = Field(offer, "host", at);
            tsSignMediaPort::CopyText(remote.protocol, "Udp");
            tsSignMediaPort::CopyText(remote.userName, Field(offer, "ufrag").c_str());
            tsSignMediaPort::CopyText(remote.password, Field(offer, "pwd").c_str());
            ping->AddRemotePort(remote);
        }
        ping->SetIce(true);
        ping->GetLocalUser(user, sizeof user, password, sizeof password);
    });
    ASSERT_FALSE(host.empty());
    agent.WriteLine(std::string("{\"ufrag\": \"") + user + "\", \"pwd\": \"" + password + "\", \"host\": \"" + host +
                    "\", \"port\": " + std::to_string(channel->GetAddress()->port) + "}");
    std::string connected = agent.ReadLine();
    ASSERT_EQ("true", Field(connected, "connected")) << connected;

    // The agent's nomination is followed and the pair is ours to send on.
    bool nominated = false;
    // Polls for about 2 s at most, reading the state on the manager's thread.
    for (int i = 0; i < 100 && !nominated; ++i) {
        RunOn(tm.get(), [&] { nominated = ping->HasUseFlag() && ping->IsWritable(); });
        if (!nominated) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(nominated);
    // Counts bytes, not messages: numbers 0 to 9 make 12 bytes each and 10 to 19 make 13, so 120 +
    // 130 = 250.
    ASSERT_TRUE(client.WaitReceived(std::string("from agent 0").size() * 10 + std::string("from agent 10").size() * 10));
    RunOn(tm.get(), [&] {
        for (int i = 0; i < 20; ++i) {
            std::string m = "from us " + std::to_string(i);
            // The empty address leaves the choice of destination to the channel.
            ASSERT_TRUE(channel->Send(tsSockAddress(), m.data(), m.size()));
        }
    });
    std::string received = agent.ReadLine();
    EXPECT_NE(std::string::npos, received.find("from us 0")) << received;
    EXPECT_NE(std::string::npos, received.find("from us 19")) << received;
    // The client is a local declared after the channel and dies before it, so it is detached
    // first.
    channel->SetClient(nullptr);
    channel->Close();
    tm.Stop();
}

}  // namespace
