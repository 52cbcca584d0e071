#include "engine/transport/layers/packetizer_channel.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/base/log/memory_log.h"
#include "engine/transport/route/route_manager.h"
#include "tests/engine/transport/fake_channel.h"
#include "tests/engine/transport/raw_socket.h"
#include "tests/engine/transport/tcp_relay_fixture.h"
#include "tests/engine/transport/transport_test_util.h"

namespace {

using namespace Norvan;
using namespace transport_test;

std::string Hex(const std::string& s) {
    std::string out;
    char b[4];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02x ", c);
        out += b;
    }
    return out;
}

TEST(PacketizerChannel, FramesEachDatagramAndCollectsPerPeer) {
    kelvo::intrusive_ptr<FakeChannel> lower(new FakeChannel);
    auto log = tMemoryLog::Create();
    tTransportFactoryPtr factory = CreatePacketizerTransportFactory(nullptr, log);
    EXPECT_FALSE(factory->CreateChannel("Pack", nullptr));
    EXPECT_FALSE(factory->CreateChannel("Tls", lower));
    tTransportChannelPtr pack = factory->CreateChannel("pack", lower);
    ASSERT_TRUE(pack);
    RecordingClient client;
    pack->SetClient(&client);

    const tsSockAddress a(0x0A000002u, 1000), b(0x0A000003u, 2000);
    ASSERT_TRUE(pack->Send(a, "ABC", 3));
    ASSERT_TRUE(pack->Send(a, "", 0));
    // Frame 1: length 7 (07 00 00), check byte 00, payload 41 42 43.
    EXPECT_EQ("07 00 00 00 41 42 43 ", Hex(lower->sent[0]));
    // Frame 2: an empty datagram is a bare 4-byte header.
    EXPECT_EQ("04 00 00 00 ", Hex(lower->sent[1]));
    EXPECT_EQ(a, lower->sentTo[0]);
    EXPECT_FALSE(pack->Connect(tsSockAddress(0x0A000002u, 0)));

    // Bytes from a peer that never connected are dropped.
    lower->Receive(a, lower->sent[0]);
    EXPECT_TRUE(client.Events().empty());
    EXPECT_TRUE(log->Contains("Transport: Collector for a000002:1000 not found"));

    // Two peers interleave; each stream is cut on its own.
    lower->Report(&a, CS_CONNECTED);
    lower->Report(&b, CS_CONNECTED);
    std::string fa = lower->sent[0], fb = std::string("\x06\x00\x00\x06xy", 6);
    lower->Receive(a, fa.substr(0, 2));
    lower->Receive(b, fb.substr(0, 5));
    lower->Receive(a, fa.substr(2));
    lower->Receive(b, fb.substr(5) + fb);
    std::vector<std::pair<uint16_t, std::string>> got;
    for (const Event& e : client.Events())
        if (e.read) got.emplace_back(e.address.port, e.data);
    std::vector<std::pair<uint16_t, std::string>> want = {{1000, "ABC"}, {2000, "xy"}, {2000, "xy"}};
    EXPECT_EQ(want, got);

    // A length field no frame can have closes that peer's connection.
    lower->Receive(b, std::string("\x02\x00\x00\x00zz", 6));
    ASSERT_EQ(1u, lower->closedConnections.size());
    EXPECT_EQ(b, lower->closedConnections[0]);
    EXPECT_TRUE(log->Contains("Transport: Received Bad Collector Size, close packet port a000003:2000"));

    // Reports pass upward unchanged; a closed peer loses its collector.
    lower->Report(&a, CS_CLOSED);
    EXPECT_TRUE(client.Has(CS_CLOSED, true));
    client.Clear();
    lower->Receive(a, fa);
    EXPECT_TRUE(client.Events().empty());
    pack->SetClient(nullptr);
}

class PacketizerOverTcpTest : public ::testing::Test {
protected:
    void TearDown() override {
        serverManager.Stop();
        clientManager.Stop();
        keep.clear();
    }
    tTransportChannelPtr Channel(tiTaskManager* tm, const char* route, RecordingClient* client) {
        tTransportChannelPtr c = CreateNorvanTransport(tm, nullptr, nullptr)->CreateChannel(route);
        c->SetClient(client);
        keep.push_back(c);
        return c;
    }
    RunningManager serverManager{"server"}, clientManager{"client"};
    RecordingClient server{serverManager.get()}, client{clientManager.get()};
    std::vector<tTransportChannelPtr> keep;
};

TEST_F(PacketizerOverTcpTest, DatagramsKeepBoundariesAndOrderAcrossASplittingRelay) {
    tTransportChannelPtr listener = Channel(serverManager.get(), "Tcp-Pack", &server);
    ASSERT_TRUE(listener->Bind(0));
    SplittingRelay relay(listener->GetAddress()->port, 7);

    tTransportChannelPtr sender = Channel(clientManager.get(), "Tcp-Pack", &client);
    const tsSockAddress relayAddress = Loopback(relay.Port());
    ASSERT_TRUE(sender->Connect(relayAddress));
    ASSERT_TRUE(client.WaitState(CS_CONNECTED, true));
    ASSERT_TRUE(server.WaitState(CS_CONNECTED, true));
    const tsSockAddress peer = server.AddressOf(CS_CONNECTED);
    ASSERT_TRUE(server.WaitFor([&] { return relay.UpstreamPort() != 0; }));
    EXPECT_EQ(relay.UpstreamPort(), peer.port);

    std::mt19937 random(42);
    std::vector<std::string> datagrams;
    size_t total = 0;
    for (int i = 0; i < 1000; ++i) {
        std::string d(std::uniform_int_distribution<size_t>(0, 9000)(random), '\0');
        for (char& c : d) c = char(random());
        if (i == 0) d.clear();
        total += d.size();
        datagrams.push_back(d);
        ASSERT_TRUE(sender->Send(relayAddress, d.data(), d.size())) << i;
    }
    auto reads = [&] {
        size_t n = 0;
        for (const Event& e : server.Events()) n += e.read;
        return n;
    };
    ASSERT_TRUE(server.WaitFor([&] { return reads() == datagrams.size(); }, 20000)) << reads();
    std::vector<std::string> got;
    for (const Event& e : server.Events())
        if (e.read) {
            got.push_back(e.data);
            EXPECT_EQ(peer, e.address);
        }
    ASSERT_EQ(datagrams.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_TRUE(datagrams[i] == got[i]) << "datagram " << i;

    // Back the other way through the listener.
    ASSERT_TRUE(listener->Send(peer, "reply", 5));
    ASSERT_TRUE(client.WaitReceived(5));
    EXPECT_EQ("reply", client.Received());

    // The client closes: the listener reports that peer closed.
    ASSERT_TRUE(sender->Close());
    ASSERT_TRUE(server.WaitFor([&] {
        for (const Event& e : server.States())
            if (e.state == CS_CLOSED && e.hasAddress && e.address == peer) return true;
        return false;
    }));
    EXPECT_FALSE(server.Has(CS_CLOSED, false));
    EXPECT_GT(total, 1000u * 4000u);
}

TEST_F(PacketizerOverTcpTest, BadLengthFieldClosesOnlyThatPeer) {
    tTransportChannelPtr listener = Channel(serverManager.get(), "Tcp-Pack", &server);
    ASSERT_TRUE(listener->Bind(0));
    uint16_t port = listener->GetAddress()->port;
    struct Case {
        const char* name;
        std::string header;
    } cases[] = {
        {"length 0", std::string("\x00\x00\x00\x00", 4)},
        {"length 2", std::string("\x02\x00\x00\x00", 4)},
        {"16 MiB", std::string("\xff\xff\xff\x00", 4)},
        {"bad check byte", std::string("\x08\x00\x00\x01", 4)},
    };
    int good = RawConnect(port);
    for (const Case& c : cases) {
        int fd = RawConnect(port);
        ASSERT_GE(fd, 0);
        WriteAll(fd, c.header + "data");
        std::string rest;
        // The server ends the stream instead of waiting for more.
        EXPECT_FALSE(ReadExactly(fd, rest, 1, 5000)) << c.name;
        close(fd);
    }
    // The well-behaved peer is still served.
    WriteAll(good, std::string("\x06\x00\x00\x00ok", 6));
    ASSERT_TRUE(server.WaitReceived(2));
    EXPECT_EQ("ok", server.Received());
    close(good);
}

}  // namespace
