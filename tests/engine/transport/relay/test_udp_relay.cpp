#include "engine/transport/relay/udp_relay_channel.h"

#include <gtest/gtest.h>

#include "engine/base/log/memory_log.h"
#include "engine/transport/route/route_manager.h"
#include "engine/transport/transport.h"
#include "tests/engine/transport/fake_channel.h"
#include "tests/engine/transport/relay/udp_relay_fixture.h"
#include "tests/engine/transport/transport_test_util.h"

namespace {

using namespace Norvan;
using namespace transport_test;

struct RelayRoute {
    explicit RelayRoute(uint16_t controlPort) {
        transport = CreateNorvanTransport(tm.get(), log, nullptr);
        transport->SetParam("udprelay.servers", ("127.0.0.1:" + std::to_string(controlPort)).c_str());
        routes = transport->CreateTransportManager();
        routes->AddRoute("Udp-UdpRelay");
        channel = routes->CreateSerialChannel();
        channel->SetClient(&client);
    }
    ~RelayRoute() {
        channel->SetClient(nullptr);
        channel->Close();
        tm.Stop();
    }
    RunningManager tm;
    kelvo::intrusive_ptr<tMemoryLog> log = tMemoryLog::Create();
    tTransportPtr transport;
    tTransportManagerPtr routes;
    tTransportChannelPtr channel;
    RecordingClient client{tm.get()};
};

TEST(UdpRelay, CarriesDatagramsBothWaysThroughTheServerAfterLostHellos) {
    UdpRelayServer server(2);  // the first two hellos are lost
    RelayRoute route(server.ControlPort());
    ASSERT_TRUE(route.channel->Bind(8000));
    ASSERT_TRUE(route.client.WaitState(CS_BOUND, false));
    EXPECT_EQ(3, server.Hellos());
    EXPECT_EQ(tsSockAddress(0x7F000001u, server.RelayedPort()), *route.channel->GetAddress());
    EXPECT_NE(nullptr, route.channel->GetTransportControl(kControlRelay));
    EXPECT_STREQ("Udp", route.channel->GetProtocolName());
    EXPECT_TRUE(route.log->Contains("Transport: relay channel ready: 127.0.0.1:" + std::to_string(server.RelayedPort())));

    uint16_t peerPort;
    int peer = RawBound(SOCK_DGRAM, &peerPort);
    const tsSockAddress peerAddress = Loopback(peerPort);
    sockaddr_in relayed = LoopbackSockaddr(server.RelayedPort());
    for (int i = 0; i < 20; ++i) {
        std::string up = "to us " + std::to_string(i);
        sendto(peer, up.data(), up.size(), 0, reinterpret_cast<sockaddr*>(&relayed), sizeof relayed);
        ASSERT_TRUE(route.channel->Send(peerAddress, ("to peer " + std::to_string(i)).data(), 8 + (i > 9 ? 2 : 1)));
    }
    ASSERT_TRUE(route.client.WaitFor([&] {
        int reads = 0;
        for (const Event& e : route.client.Events()) reads += e.read;
        return reads == 20;
    }));
    for (const Event& e : route.client.Events())
        if (e.read) EXPECT_EQ(peerAddress, e.address);
    timeval tv{2, 0};
    setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string joined;
    for (int i = 0; i < 20; ++i) {
        char buf[64];
        ssize_t n = recv(peer, buf, sizeof buf, 0);
        ASSERT_GT(n, 0);
        joined.append(buf, size_t(n)).append("|");
    }
    EXPECT_NE(std::string::npos, joined.find("to peer 0|"));
    EXPECT_NE(std::string::npos, joined.find("to peer 19|"));
    close(peer);
}

TEST(UdpRelay, UnansweredHellosCloseTheRoute) {
    UdpRelayServer server(0, false);
    RelayRoute route(server.ControlPort());
    ASSERT_TRUE(route.channel->Bind(0));
    ASSERT_TRUE(route.client.WaitState(CS_CLOSED, false, 6000));
    EXPECT_TRUE(route.log->Contains("Transport: relay close channel by timeout"));
    // 0, 0, 150, 375, 712, 1217 and 1974 ms.
    EXPECT_EQ(7, server.Hellos());
    EXPECT_FALSE(route.client.Has(CS_BOUND, false));
}

class RelayMessages : public ::testing::Test {
protected:
    void SetUp() override {
        lower->protocol = "Udp";
        factory = CreateUdpRelayFactory(tm.get(), server, log);
        channel = factory->CreateChannel("Relay", lower);
        ASSERT_TRUE(channel);
        channel->SetClient(&client);
    }
    void TearDown() override {
        channel->SetClient(nullptr);
        tm.Stop();
    }
    void FromServer(const std::string& bytes) {
        RunOn(tm.get(), [&] { lower->Receive(server, bytes); });
    }
    static std::string Ready(uint32_t ip, uint16_t port) {
        unsigned char m[7] = {1};
        WriteRelayAddress(m + 1, tsSockAddress(ip, port));
        return std::string(reinterpret_cast<char*>(m), 7);
    }

    RunningManager tm;
    const tsSockAddress server{0x0A000005u, 5000};
    kelvo::intrusive_ptr<tMemoryLog> log = tMemoryLog::Create();
    kelvo::intrusive_ptr<FakeChannel> lower{new FakeChannel(tm.get())};
    tTransportFactoryPtr factory;
    tTransportChannelPtr channel;
    RecordingClient client{tm.get()};
};

TEST_F(RelayMessages, FactoryTakesOnlyRelayNamesOverUdp) {
    kelvo::intrusive_ptr<FakeChannel> tcp(new FakeChannel(tm.get()));
    EXPECT_FALSE(factory->CreateChannel("UdpRelay", tcp));
    EXPECT_FALSE(factory->CreateChannel("TcpRelay", lower));
    EXPECT_FALSE(factory->CreateChannel("udprelay", nullptr));
    EXPECT_TRUE(factory->CreateChannel("udprelay", lower));
    EXPECT_FALSE(CreateUdpRelayFactory(nullptr, server, log)->CreateChannel("Relay", lower));
}

TEST_F(RelayMessages, MessagesFromTheServer) {
    EXPECT_FALSE(channel->Send(tsSockAddress(1, 1), "x", 1));  // closed
    EXPECT_FALSE(channel->Connect(tsSockAddress(0x0A000002u, 9)));
    ASSERT_TRUE(channel->Bind(0));
    EXPECT_EQ(server, lower->connectedTo);
    RunOn(tm.get(), [&] { lower->Report(&server, CS_CONNECTED); });
    // The ready message naming IPv4 0 means the server's own address.
    FromServer(Ready(0, 40000));
    EXPECT_EQ(tsSockAddress(server.Ip(), 40000), *channel->GetAddress());
    EXPECT_TRUE(client.Has(CS_BOUND, false));
    FromServer(Ready(0x01020304u, 40002));  // a keep-alive answer changes nothing
    EXPECT_EQ(tsSockAddress(server.Ip(), 40000), *channel->GetAddress());
    EXPECT_EQ(1u, client.States().size());

    unsigned char data[7] = {2};
    WriteRelayAddress(data + 1, tsSockAddress(0xC0A80102u, 5004));
    FromServer(std::string(reinterpret_cast<char*>(data), 7) + "payload");
    FromServer(std::string(reinterpret_cast<char*>(data), 7));  // empty datagram
    FromServer(std::string(reinterpret_cast<char*>(data), 6));  // refused
    FromServer(std::string("\x03\0\0\0\0\0\0no room", 14));
    FromServer(std::string("\x09\0\0\0\0\0\0?", 8));  // unknown type
    std::vector<Event> reads;
    for (const Event& e : client.Events())
        if (e.read) reads.push_back(e);
    ASSERT_EQ(2u, reads.size());
    EXPECT_EQ("payload", reads[0].data);
    EXPECT_EQ(tsSockAddress(0xC0A80102u, 5004), reads[0].address);
    EXPECT_EQ("", reads[1].data);
    EXPECT_TRUE(log->Contains("Transport: relay read method - readed size too small 6, expected 7"));
    EXPECT_TRUE(log->Contains("Transport: relay error received: no room"));

    // Sending wraps the peer's address, least significant byte first.
    ASSERT_TRUE(channel->Send(tsSockAddress(0xC0A80102u, 5004), "rtp", 3));
    RunOn(tm.get(), [&] {
        ASSERT_FALSE(lower->sent.empty());
        EXPECT_EQ(std::string("\x02\x01\xA8\xC0\x8C\x13rtp", 9), lower->sent.back());
        EXPECT_EQ(server, lower->sentTo.back());
    });

    // A new peer is reported connected once; closing it reports it closed.
    const tsSockAddress peer(0x0A000007u, 7000);
    EXPECT_TRUE(channel->CheckConnection(peer));
    EXPECT_TRUE(channel->CheckConnection(peer));
    EXPECT_TRUE(channel->CloseConnection(peer));
    EXPECT_FALSE(channel->CloseConnection(peer));
    RunOn(tm.get(), [] {});
    std::vector<Event> states = client.States();
    ASSERT_EQ(3u, states.size());
    EXPECT_EQ(CS_CONNECTED, states[1].state);
    EXPECT_EQ(peer, states[1].address);
    EXPECT_EQ(CS_CLOSED, states[2].state);

    EXPECT_TRUE(channel->Close());
    RunOn(tm.get(), [&] { lower->Report(nullptr, CS_CLOSED); });
    EXPECT_TRUE(client.Has(CS_CLOSED, false));
    EXPECT_FALSE(channel->Send(peer, "x", 1));
}

}  // namespace
