#include "engine/transport/relay/tcp_relay_channel.h"

#include <gtest/gtest.h>

#include <atomic>

#include "engine/base/log/memory_log.h"
#include "engine/transport/transport.h"
#include "platform/systemconfiguration/system_proxy.h"
#include "tests/engine/transport/fake_channel.h"
#include "tests/engine/transport/proxy/proxy_peers.h"
#include "tests/engine/transport/relay/tcp_relay_server.h"
#include "tests/engine/transport/transport_test_util.h"

namespace {

using namespace Norvan;
using namespace transport_test;

const tsSockAddress kServer(0x0A000002u, 7000);
const tsSockAddress kClient(0x0A010203u, 5900);  // 10.1.2.3:5900

std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s += char(v);
    return s;
}

// A relay channel over a fake lower channel, all on the test's thread.
struct Stack {
    explicit Stack(const char* name) {
        log = tMemoryLog::Create();
        factory = CreateTcpRelayFactory(nullptr, kServer, log);
        lower = new FakeChannel;
        channel = factory->CreateChannel(name, tTransportChannelPtr(lower));
        if (channel) channel->SetClient(&client);
    }
    void Up() { lower->Report(nullptr, CS_CONNECTED); }
    void Read(const std::string& bytes) { lower->Receive(kServer, bytes); }

    kelvo::intrusive_ptr<tMemoryLog> log;
    tTransportFactoryPtr factory;
    FakeChannel* lower;
    tTransportChannelPtr channel;
    RecordingClient client;
};

TEST(TcpRelay, HelloAndDataMessagesAsTheRelaySpeaksThem) {
    {
        SCOPED_TRACE("connect over VncRelay");
        Stack s("vncrelay");
        ASSERT_TRUE(s.channel);
        EXPECT_FALSE(s.channel->Connect(tsSockAddress()));
        ASSERT_TRUE(s.channel->Connect(kClient));
        EXPECT_EQ(kServer, s.lower->connectedTo);
        EXPECT_FALSE(s.channel->Connect(kClient)) << "only when closed";
        s.Up();
        // length 11, type 0x83, 10.1.2.3 and 5900 least significant byte first
        EXPECT_EQ(Bytes({0x0B, 0, 0, 0, 0x83, 3, 2, 1, 10, 0x0C, 0x17}), s.lower->sent.at(0));
    }
    {
        SCOPED_TRACE("bind over TcpRelay, then a client");
        Stack s("TcpRelay");
        ASSERT_TRUE(s.channel->Bind(0));
        s.Up();
        EXPECT_EQ(Bytes({0x0B, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0}), s.lower->sent.at(0));
        s.Read(TcpRelayServer::Frame(1, 0x0A090807u, 4321, ""));
        EXPECT_TRUE(s.client.Has(CS_BOUND, false));
        EXPECT_EQ(tsSockAddress(0x0A090807u, 4321), *s.channel->GetAddress());
        // A client twice: reported twice, listed once.
        s.Read(TcpRelayServer::Frame(2, kClient.Ip(), kClient.port, "") +
               TcpRelayServer::Frame(2, kClient.Ip(), kClient.port, ""));
        EXPECT_TRUE(s.channel->CheckConnection(kClient));
        ASSERT_TRUE(s.channel->Send(kClient, "\xAA\xBB", 2));
        // total 12, the client's address, the data
        EXPECT_EQ(Bytes({0x0C, 0, 0, 0, 3, 2, 1, 10, 0x0C, 0x17, 0xAA, 0xBB}), s.lower->sent.back());
        s.Read(TcpRelayServer::Frame(0, kClient.Ip(), kClient.port, "from client"));
        EXPECT_EQ("from client", s.client.Received());
        EXPECT_EQ(kClient, s.client.Events().back().address);
        ASSERT_TRUE(s.channel->CloseConnection(kClient));
        EXPECT_EQ(Bytes({0x0A, 0, 0, 0, 3, 2, 1, 10, 0x0C, 0x17}), s.lower->sent.back());
        EXPECT_FALSE(s.channel->CloseConnection(kClient)) << "listed once";
        size_t connected = 0;
        for (const Event& e : s.client.States()) connected += e.state == CS_CONNECTED && e.address == kClient;
        EXPECT_EQ(2u, connected);
        s.Read(TcpRelayServer::Frame(4, 0, 0, "relay says no"));
        EXPECT_TRUE(s.log->Contains("Transport: tcp relay error received: relay says no"));
    }
    Stack other("Udp");
    EXPECT_FALSE(other.channel);
}

TEST(TcpRelay, DoneFrameFollowedByStreamBytesInOneRead) {
    Stack s("VncGw");
    ASSERT_TRUE(s.channel->Connect(kClient));
    s.Up();
    // Split inside the frame header, then the rest with stream bytes.
    std::string done = TcpRelayServer::Frame(1, 0x0A090807u, 4321, "");
    s.Read(done.substr(0, 2));
    s.Read(done.substr(2) + "raw stream");
    ASSERT_TRUE(s.client.Has(CS_CONNECTED, true));
    std::vector<Event> events = s.client.Events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_FALSE(events[events.size() - 2].read) << "connected before the bytes";
    EXPECT_EQ("raw stream", s.client.Received());
    s.Read("\x01\x02");
    EXPECT_EQ("raw stream\x01\x02", s.client.Received()) << "no framing once connected";
    ASSERT_TRUE(s.channel->Send(kClient, "up", 2));
    EXPECT_EQ("up", s.lower->sent.back());
}

TEST(TcpRelay, BadFramesAreDroppedOrCloseTheTarget) {
    {
        SCOPED_TRACE("frame too small");
        Stack s("TcpRelay");
        ASSERT_TRUE(s.channel->Connect(kClient));
        s.Up();
        // A 10-byte frame (check byte 0) and then a done frame in the same read.
        s.Read(Bytes({10, 0, 0, 0, 1, 1, 1, 1, 1, 1}) + TcpRelayServer::Frame(1, 1, 1, ""));
        EXPECT_TRUE(s.log->Contains("readed too small size: 6"));
        EXPECT_FALSE(s.client.Has(CS_CONNECTED, true)) << "the rest of the read is dropped";
    }
    {
        SCOPED_TRACE("bad check byte");
        Stack s("TcpRelay");
        ASSERT_TRUE(s.channel->Connect(kClient));
        s.Up();
        s.Read(Bytes({11, 0, 0, 99, 1, 0, 0, 0, 0, 0, 0}));
        EXPECT_TRUE(s.log->Contains("Transport: Received Bad Collector Size, close tcp relay port a000002:7000"));
        EXPECT_EQ(0, s.lower->closes) << "the source is not the target";
        s.Read(TcpRelayServer::Frame(1, 1, 1, ""));
        EXPECT_FALSE(s.client.Has(CS_CONNECTED, true)) << "the stream stays in error";
    }
}

class TcpRelayEndToEnd : public ::testing::Test {
protected:
    void SetUp() override { SetSystemProxySettings(&noSystemProxy); }
    void TearDown() override {
        manager.Stop();
        channels.clear();
        transports.clear();
        SetSystemProxySettings(nullptr);
    }
    tTransportChannelPtr Route(const char* route, const std::vector<std::pair<const char*, std::string>>& params) {
        tTransportPtr t = CreateNorvanTransport(manager.get(), log, nullptr);
        for (const auto& p : params) EXPECT_TRUE(t->SetParam(p.first, p.second.c_str())) << p.first;
        tTransportChannelPtr c = t->CreateChannel(route);
        if (c) c->SetClient(&client);
        channels.push_back(c);
        transports.push_back(t);
        return c;
    }
    // 1 MiB through the relay to the echo server and back, with no more
    // than 256 KiB on the way at any time.
    void MebibyteRoundTrip(const tTransportChannelPtr& c, uint16_t target) {
        ASSERT_TRUE(c);
        std::atomic<size_t> received{0};
        client.onRead = [&](tTransportChannelPtr, const tsSockAddress*, const std::string& d) { received += d.size(); };
        auto waitReceived = [&](size_t n, int ms) { return client.WaitFor([&] { return received >= n; }, ms); };
        RunOn(manager.get(), [&] { EXPECT_TRUE(c->Connect(Loopback(target))); });
        ASSERT_TRUE(client.WaitState(CS_CONNECTED, true, 20000)) << log->Text();
        EXPECT_EQ(Loopback(target), client.AddressOf(CS_CONNECTED));
        std::string data(1 << 20, '\0');
        uint32_t x = 12345;
        for (char& ch : data) ch = char((x = x * 1103515245u + 12345u) >> 24);
        const size_t kPiece = 16384, kWindow = 256 * 1024;
        for (size_t at = 0; at < data.size(); at += kPiece) {
            ASSERT_TRUE(waitReceived(at > kWindow ? at - kWindow : 0, 20000)) << log->Text();
            ASSERT_TRUE(c->Send(Loopback(target), data.data() + at, (unsigned long)kPiece));
        }
        ASSERT_TRUE(waitReceived(data.size(), 30000)) << received.load();
        RunOn(manager.get(), [&] { client.onRead = nullptr; });
        std::string got = client.Received();
        EXPECT_EQ(data.size(), got.size());
        EXPECT_TRUE(got == data) << "bytes changed or out of order";
    }

    tVirtualSystemProxySettings noSystemProxy;
    kelvo::intrusive_ptr<tMemoryLog> log = tMemoryLog::Create();
    RunningManager manager{"tcp-relay"};
    RecordingClient client{manager.get()};
    std::vector<tTransportChannelPtr> channels;
    std::vector<tTransportPtr> transports;
};

TEST_F(TcpRelayEndToEnd, MebibyteArrivesIntactAndInOrder) {
    EchoServer echo;
    TcpRelayServer relay;
    MebibyteRoundTrip(Route("Tcp-TcpRelay", {{"tcprelay.servers", "127.0.0.1:" + std::to_string(relay.Port())}}),
                      echo.Port());
    ASSERT_EQ(1u, relay.Hellos().size());
    EXPECT_EQ(3, relay.Hellos()[0][4]) << "TcpRelay type byte";
    EXPECT_TRUE(log->Contains("Transport: tcp relay connect method done a090807:4321"));
}

TEST_F(TcpRelayEndToEnd, MebibyteBehindAnHttpProxyWithBasic) {
    Tinyproxy proxy("relayuser", "relaypass");
    ASSERT_TRUE(proxy.Ready()) << "tinyproxy did not start: " << proxy.Output();
    EchoServer echo;
    TcpRelayServer relay;
    MebibyteRoundTrip(Route("Tcp-HttpsProxy-TcpRelay",
                            {{"tcprelay.servers", "127.0.0.1:" + std::to_string(relay.Port())},
                             {"proxy.http.servers", "127.0.0.1:" + std::to_string(proxy.Port())},
                             {"proxy.username", "relayuser"},
                             {"proxy.password", "relaypass"}}),
                      echo.Port());
    EXPECT_TRUE(log->Contains("Transport: autodectproxy HTTPS"));
    EXPECT_FALSE(log->Contains("relaypass"));
}

}  // namespace
