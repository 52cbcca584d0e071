#include "engine/transport/socket/socket_channel.h"

#include <gtest/gtest.h>
#include <netinet/ip.h>

#include <atomic>
#include <thread>

#include "engine/transport/socket/sockets_factory.h"
#include "tests/engine/transport/raw_socket.h"
#include "tests/engine/transport/transport_test_util.h"

namespace {

using namespace Norvan;
using namespace transport_test;

class SocketChannelTest : public ::testing::Test {
protected:
    void SetUp() override { factory = CreateSocketsFactory(manager.get(), nullptr, 0, nullptr, true); }
    void TearDown() override {
        manager.Stop();
        keep.clear();
    }
    tTransportChannelPtr Make(const char* protocol, RecordingClient* client) {
        tTransportChannelPtr c = factory->CreateChannel(protocol, nullptr);
        if (c) {
            c->SetClient(client);
            keep.push_back(c);
        }
        return c;
    }
    static tiSocket* Sock(const tTransportChannelPtr& c) {
        return static_cast<tiSocket*>(c->GetTransportControl(kControlSocket));
    }

    RunningManager manager;
    RecordingClient clientA{manager.get()}, clientB{manager.get()}, clientC{manager.get()};
    tSocketsThreadPtr factory;
    std::vector<tTransportChannelPtr> keep;
};

TEST_F(SocketChannelTest, FactoryMakesOnlySocketKinds) {
    struct Case {
        const char* name;
        const char* protocol;  // null: no channel
    } cases[] = {{"Udp", "Udp"}, {"udp", "Udp"}, {"TCP", "Tcp"}, {"Tls", nullptr}, {"", nullptr}, {"Udp-Tcp", nullptr}};
    for (const Case& c : cases) {
        tTransportChannelPtr ch = factory->CreateChannel(c.name, nullptr);
        if (!c.protocol) {
            EXPECT_FALSE(ch) << c.name;
            continue;
        }
        ASSERT_TRUE(ch) << c.name;
        EXPECT_STREQ(c.protocol, ch->GetProtocolName());
        // A closed socket still answers an address, all zero.
        EXPECT_EQ(tsSockAddress(), *ch->GetAddress());
        EXPECT_NE(nullptr, ch->GetTransportControl(kControlSocket));
        EXPECT_EQ(nullptr, ch->GetTransportControl(kControlTls));
    }
}

TEST_F(SocketChannelTest, UdpBindOnATakenPortMovesToTheNextFree) {
    tTransportChannelPtr a = Make("Udp", &clientA);
    ASSERT_TRUE(a->Bind(0));
    uint16_t taken = a->GetAddress()->port;
    ASSERT_NE(0, taken);
    ASSERT_TRUE(clientA.WaitState(CS_BOUND, false));

    tTransportChannelPtr b = Make("Udp", &clientB);
    ASSERT_TRUE(b->Bind(taken));
    uint16_t got = b->GetAddress()->port;
    EXPECT_GT(got, taken);
    EXPECT_LT(got, taken + 1000);
    // Reported after Bind returned, on the manager's thread.
    ASSERT_TRUE(clientB.WaitState(CS_BOUND, false));
    EXPECT_TRUE(clientB.States()[0].onManagerThread);
    // A bound socket binds no second time.
    EXPECT_FALSE(b->Bind(0));
}

TEST_F(SocketChannelTest, UdpConnectedSocketHearsOnlyItsPeer) {
    uint16_t peerPort, otherPort;
    int peer = RawBound(SOCK_DGRAM, &peerPort);
    int other = RawBound(SOCK_DGRAM, &otherPort);
    tTransportChannelPtr c = Make("Udp", &clientA);
    ASSERT_TRUE(c->Connect(Loopback(peerPort)));
    ASSERT_TRUE(clientA.WaitState(CS_CONNECTED, true));
    uint16_t port = c->GetAddress()->port;
    ASSERT_NE(0, port);

    sockaddr_in to = LoopbackSockaddr(port);
    sendto(other, "stranger", 8, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    sendto(peer, "friend", 6, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ASSERT_TRUE(clientA.WaitReceived(6));
    EXPECT_EQ("friend", clientA.Received());

    EXPECT_TRUE(c->CheckConnection(Loopback(peerPort)));
    EXPECT_FALSE(c->CheckConnection(Loopback(otherPort)));
    EXPECT_TRUE(c->Send(Loopback(peerPort), "back", 4));
    EXPECT_FALSE(c->Send(Loopback(otherPort), "no", 2));
    char buf[16] = {};
    EXPECT_EQ(4, recv(peer, buf, sizeof buf, 0));
    EXPECT_STREQ("back", buf);
    close(peer);
    close(other);
}

TEST_F(SocketChannelTest, TcpListenerQueuesOutputForASlowReaderAndReportsItsClose) {
    tTransportChannelPtr listener = Make("Tcp", &clientA);
    ASSERT_TRUE(listener->Bind(0));
    uint16_t port = listener->GetAddress()->port;
    int peer = RawConnect(port, 4096);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(clientA.WaitState(CS_CONNECTED, true));
    tsSockAddress peerAddress;
    for (const Event& e : clientA.States())
        if (e.state == CS_CONNECTED) peerAddress = e.address;
    EXPECT_EQ(LocalPort(peer), peerAddress.port);
    EXPECT_TRUE(listener->CheckConnection(peerAddress));
    EXPECT_FALSE(listener->CheckConnection(Loopback(1)));

    // 4 MiB in 64 KiB sends: far more than the socket buffers hold.
    std::string all;
    for (int i = 0; i < 64; ++i) {
        std::string chunk(65536, char('a' + i % 26));
        for (size_t j = 0; j < chunk.size(); j += 4096) chunk[j] = char(i);
        ASSERT_TRUE(listener->Send(peerAddress, chunk.data(), chunk.size()));
        all += chunk;
    }
    EXPECT_GT(Sock(listener)->GetSendBufferSize(&peerAddress), 0u);

    std::string got, piece;
    while (got.size() < all.size()) {
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        char buf[8192];
        ssize_t n = recv(peer, buf, sizeof buf, 0);
        ASSERT_GT(n, 0);
        got.append(buf, size_t(n));
    }
    EXPECT_TRUE(got == all) << "stream reordered or corrupted";
    EXPECT_TRUE(clientA.WaitFor([&] { return Sock(listener)->GetSendBufferSize(&peerAddress) == 0; }));

    WriteAll(peer, "hello");
    ASSERT_TRUE(clientA.WaitReceived(5));
    EXPECT_EQ(peerAddress, clientA.Events().back().address);

    close(peer);
    ASSERT_TRUE(clientA.WaitState(CS_CLOSED, true));
    EXPECT_EQ(peerAddress, clientA.States().back().address);
    EXPECT_FALSE(listener->CheckConnection(peerAddress));
    // The listener itself stays up.
    EXPECT_FALSE(clientA.Has(CS_CLOSED, false));
}

TEST_F(SocketChannelTest, TcpConnectCarriesDataAndSeesTheEndOfStream) {
    uint16_t port;
    int server = RawBound(SOCK_STREAM, &port);
    tTransportChannelPtr c = Make("Tcp", &clientA);
    ASSERT_TRUE(c->Connect(Loopback(port)));
    EXPECT_FALSE(c->Connect(Loopback(port)));
    ASSERT_TRUE(clientA.WaitState(CS_CONNECTED, true));
    int peer = accept(server, nullptr, nullptr);
    ASSERT_GE(peer, 0);

    ASSERT_TRUE(c->Send(Loopback(port), "ping", 4));
    std::string got;
    ASSERT_TRUE(ReadExactly(peer, got, 4));
    EXPECT_EQ("ping", got);

    // A readiness report with nothing to read is no end of stream.
    RunOn(manager.get(), [&] { Sock(c)->OnSocketEvent(eSocketRead); });
    EXPECT_EQ(CS_CONNECTED, static_cast<tSocket*>(c.get())->State());

    WriteAll(peer, "pong");
    ASSERT_TRUE(clientA.WaitReceived(4));
    EXPECT_EQ("pong", clientA.Received());
    close(peer);
    ASSERT_TRUE(clientA.WaitState(CS_CLOSED, false));
    EXPECT_EQ(CS_CLOSED, static_cast<tSocket*>(c.get())->State());
    close(server);
}

TEST_F(SocketChannelTest, OffThreadStartsReportTheirFirstStateBeforeAnyOther) {
    tTransportChannelPtr listener = Make("Tcp", &clientA);
    ASSERT_TRUE(listener->Bind(0));
    ASSERT_TRUE(clientA.WaitState(CS_BOUND, false));
    const tsSockAddress to = Loopback(listener->GetAddress()->port);
    // Connects and binds made here, off the manager's thread: the connecting
    // (or bound) report must come first, whatever the socket does next.
    for (int i = 0; i < 300; ++i) {
        RecordingClient client(manager.get());
        bool tcp = i % 3 != 2;
        tTransportChannelPtr c = factory->CreateChannel(tcp ? "Tcp" : "Udp", nullptr);
        c->SetClient(&client);
        if (tcp) {
            ASSERT_TRUE(c->Connect(to));
            ASSERT_TRUE(client.WaitState(CS_CONNECTED, true));
            std::vector<Event> states = client.States();
            ASSERT_EQ(CS_CONNECTING, states.front().state) << "connect " << i;
        } else {
            ASSERT_TRUE(c->Bind(0));
            ASSERT_TRUE(c->Send(to, "x", 1));  // nothing listens for UDP there
            ASSERT_TRUE(client.WaitState(CS_BOUND, false));
            ASSERT_EQ(CS_BOUND, client.States().front().state);
        }
        c->Close();
        ASSERT_TRUE(client.WaitState(CS_CLOSED, false));
        c->SetClient(nullptr);
    }
}

TEST_F(SocketChannelTest, TcpConnectToAClosedPortIsReportedClosed) {
    uint16_t port;
    int holder = RawRefusing(&port);
    tTransportChannelPtr c = Make("Tcp", &clientA);
    ASSERT_TRUE(c->Connect(Loopback(port)));
    const bool closed = clientA.WaitState(CS_CLOSED, false);
    std::string states;
    for (const Event& e : clientA.States()) states += std::to_string(int(e.state)) + (e.hasAddress ? "+a " : " ");
    EXPECT_TRUE(closed) << "states: " << states;
    EXPECT_FALSE(clientA.Has(CS_CONNECTED, true)) << "states: " << states;
    close(holder);
}

TEST_F(SocketChannelTest, TrafficTypeSetsPriorityAndTos) {
    struct Case {
        int dscp, priority, tos;
    } cases[] = {{0, 0, 0}, {8, 1, 32}, {46, 5, 184}, {63, 7, 252}};
    for (const Case& k : cases) {
        tTransportChannelPtr c = Make("Udp", nullptr);
        Sock(c)->SetTrafficType(k.dscp);
        ASSERT_TRUE(c->Bind(0));
        int fd = Sock(c)->GetSocketNum();
        int tos = -1, priority = -1;
        socklen_t len = sizeof tos;
        getsockopt(fd, IPPROTO_IP, IP_TOS, &tos, &len);
        len = sizeof priority;
        getsockopt(fd, SOL_SOCKET, SO_PRIORITY, &priority, &len);
        EXPECT_EQ(k.tos, tos) << k.dscp;
        // Priorities above 6 need privileges; a refusal leaves 0.
        if (k.priority <= 6 || priority != 0) {
            EXPECT_EQ(k.priority, priority) << k.dscp;
        }
        c->Close();
    }
}

TEST_F(SocketChannelTest, ReuseFlagBeforeBindAppliesToTheNewSocket) {
    tTransportChannelPtr c = Make("Tcp", nullptr);
    EXPECT_TRUE(Sock(c)->SetSocketReuseAddr(1));
    ASSERT_TRUE(c->Bind(0));
    int fd = Sock(c)->GetSocketNum();
    int reuse = 0;
    socklen_t len = sizeof reuse;
    getsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, &len);
    linger l{};
    len = sizeof l;
    getsockopt(fd, SOL_SOCKET, SO_LINGER, &l, &len);
    EXPECT_NE(0, reuse);
    EXPECT_EQ(1, l.l_onoff);
    EXPECT_EQ(0, l.l_linger);
    // Buffers: Linux doubles and caps what is asked, so only "set" is checked.
    EXPECT_GT(Sock(c)->IncreaseReceiveBufferTo(65536, nullptr), 0u);
    c->Close();
    EXPECT_EQ(0u, Sock(c)->IncreaseReceiveBufferTo(65536, nullptr));
}

TEST_F(SocketChannelTest, TryNextRouteWalksTheLocalAddresses) {
    const uint32_t locals[] = {0x7F000001u, 0x7F000002u};
    tSocketsThreadPtr two = CreateSocketsFactory(manager.get(), locals, 2, nullptr, false);
    tTransportChannelPtr c = two->CreateChannel("Udp", nullptr);
    keep.push_back(c);
    EXPECT_TRUE(c->TryNextRoute());
    EXPECT_FALSE(c->TryNextRoute());
    ASSERT_TRUE(c->Bind(0));
    EXPECT_EQ(0x7F000002u, c->GetAddress()->Ip());
    // Clones keep the local-address choice.
    c->Close();
    tTransportChannelPtr clone = c->Clone();
    keep.push_back(clone);
    ASSERT_TRUE(clone->Bind(0));
    EXPECT_EQ(0x7F000002u, clone->GetAddress()->Ip());
}

TEST_F(SocketChannelTest, CloseFromAnotherThreadDoesNotWaitForTheSocketsRunningRead) {
    tTransportChannelPtr c = Make("Udp", &clientA);
    ASSERT_TRUE(c->Bind(0));
    ASSERT_TRUE(clientA.WaitState(CS_BOUND, false));
    std::atomic<bool> reading{false}, closed{false}, closeSeen{false};
    clientA.onRead = [&](tTransportChannelPtr, const tsSockAddress*, const std::string&) {
        if (reading.exchange(true)) return;
        // The socket's handler is under way here, on the manager's thread.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!closed && std::chrono::steady_clock::now() < end) std::this_thread::yield();
        closeSeen = closed.load();
    };
    uint16_t senderPort;
    int sender = RawBound(SOCK_DGRAM, &senderPort);
    sockaddr_in to = LoopbackSockaddr(c->GetAddress()->port);
    sendto(sender, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ASSERT_TRUE(clientA.WaitFor([&] { return reading.load(); }));
    EXPECT_TRUE(c->Close());
    closed = true;
    ASSERT_TRUE(clientA.WaitState(CS_CLOSED, false));
    EXPECT_TRUE(closeSeen) << "Close waited for the read under way";
    close(sender);
}

TEST_F(SocketChannelTest, SocketsReleasedOnAnotherThreadWhileTheirDatagramsAreServed) {
    uint16_t senderPort;
    int sender = RawBound(SOCK_DGRAM, &senderPort);
    std::atomic<uint16_t> target{0};
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        while (!stop) {
            uint16_t port = target;
            if (!port) {
                std::this_thread::yield();
                continue;
            }
            sockaddr_in to = LoopbackSockaddr(port);
            sendto(sender, "datagram", 8, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
    });
    // The last reference goes here, off the manager's thread, while the
    // manager serves the socket: an event call that began before must not
    // reach it once it is gone (the sanitizer builds see that).
    for (int i = 0; i < 300; ++i) {
        RecordingClient client(manager.get());
        tTransportChannelPtr c = factory->CreateChannel("Udp", nullptr);
        c->SetClient(&client);
        const bool bound = c->Bind(0);
        EXPECT_TRUE(bound) << i;
        if (bound) {
            target = c->GetAddress()->port;
            EXPECT_TRUE(client.WaitReceived(8 * (1 + i % 4))) << i;
        }
        c->SetClient(nullptr);
        c = nullptr;
        if (!bound) break;
    }
    stop = true;
    flood.join();
    close(sender);
}

}  // namespace
