#include "engine/transport/route/route_manager.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "engine/base/log/memory_log.h"
#include "engine/transport/layers/parallel_channel.h"
#include "engine/transport/layers/serial_channel.h"
#include "tests/engine/transport/transport_test_util.h"

namespace {

using namespace Norvan;
using namespace transport_test;

class RecordingNotify : public tiTransportNotify {
public:
    void OnPingTimeout() override {}
    void OnTransportRoute(tTransportChannelPtr channel, const char* route) override {
        std::lock_guard<std::mutex> lock(mMutex);
        routes.push_back(route);
        channels.push_back(channel.get());
    }
    void OnMediaTransportRoute(tiMediaChannel*, const char*) override {}
    std::vector<std::string> Routes() {
        std::lock_guard<std::mutex> lock(mMutex);
        return routes;
    }
    std::vector<std::string> routes;
    std::vector<tiTransportChannel*> channels;

private:
    std::mutex mMutex;
};

std::vector<std::string> RouteList(const tTransportManagerPtr& m) {
    std::vector<std::string> out;
    for (unsigned i = 0; i < m->GetRoutesCount(); ++i) out.push_back(m->GetRouteName(i));
    return out;
}

size_t Count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t p = text.find(piece); p != std::string::npos; p = text.find(piece, p + 1)) ++n;
    return n;
}

TEST(RouteManager, AddRouteSplitsAndSkipsRepeats) {
    struct Case {
        const char* text;
        std::vector<std::string> routes;
        size_t skipped;
    } cases[] = {
        {"Udp;udp;Tcp", {"Udp", "Tcp"}, 1},
        {"Udp;;Tcp", {"Udp", "", "Tcp"}, 0},
        {"Udp;", {"Udp"}, 0},
        {";Udp", {"", "Udp"}, 0},
        {"", {}, 0},
        {"Tcp-Tls;TCP-TLS;tcp-tls;Tcp-Pack", {"Tcp-Tls", "Tcp-Pack"}, 2},
    };
    for (const Case& c : cases) {
        auto log = tMemoryLog::Create();
        tTransportManagerPtr m = CreateNorvanTransport(nullptr, log, nullptr)->CreateTransportManager();
        EXPECT_TRUE(m->AddRoute(c.text));
        EXPECT_EQ(c.routes, RouteList(m)) << c.text;
        EXPECT_EQ(c.skipped, Count(log->Text(), "already exists, skip")) << c.text;
        EXPECT_TRUE(m->ClearRoutes());
        EXPECT_EQ(0u, m->GetRoutesCount());
    }
}

TEST(RouteManager, IndexesPastTheEndAndLongLists) {
    auto log = tMemoryLog::Create();
    tTransportManagerPtr m = CreateNorvanTransport(nullptr, log, nullptr)->CreateTransportManager();
    std::string many;
    for (int i = 0; i < 600; ++i) many += "Udp-Crypt-Console" + std::to_string(i) + ";";
    m->AddRoute(many.c_str());
    EXPECT_EQ(600u, m->GetRoutesCount());
    EXPECT_STREQ("Udp-Crypt-Console599", m->GetRouteName(599));
    EXPECT_STREQ("INVALID ROUTE", m->GetRouteName(600));
    EXPECT_FALSE(m->CreateChannel(600));
    EXPECT_TRUE(log->Contains("Transport: Route 600 not found"));
    m->LogConnection(0, CS_BOUND, nullptr);
    m->LogConnection(0, CS_CONNECTED, nullptr);
    m->LogConnection(0, CS_CLOSED, nullptr);
    m->LogConnection(700, CS_CLOSED, nullptr);
    EXPECT_TRUE(log->Contains("Transport: connection binded by route [Udp-Crypt-Console0]"));
    EXPECT_TRUE(log->Contains("Transport: connected by route [Udp-Crypt-Console0]"));
    EXPECT_TRUE(log->Contains("Transport: connection [Udp-Crypt-Console0] closed"));
}

class RouteChannelsTest : public ::testing::Test {
protected:
    void TearDown() override {
        serverManager.Stop();
        clientManager.Stop();
        keep.clear();
    }
    tTransportManagerPtr Routes(tiTaskManager* tm, const char* routes, tiTransportNotify* notify = nullptr) {
        tTransportManagerPtr m = CreateNorvanTransport(tm, log, notify)->CreateTransportManager();
        m->AddRoute(routes);
        return m;
    }
    tTransportChannelPtr Keep(tTransportChannelPtr c, tiTransportClient* client) {
        c->SetClient(client);
        keep.push_back(c);
        return c;
    }

    kelvo::intrusive_ptr<tMemoryLog> log = tMemoryLog::Create();
    RunningManager serverManager{"server"}, clientManager{"client"};
    RecordingClient server{serverManager.get()}, client{clientManager.get()};
    RecordingNotify notify;
    std::vector<tTransportChannelPtr> keep;
};

TEST_F(RouteChannelsTest, SerialChannelOverNoRoutes) {
    tTransportChannelPtr s = Keep(Routes(clientManager.get(), "")->CreateSerialChannel(), &client);
    auto* managed = static_cast<tManagedChannel*>(s->GetTransportControl(kControlManaged));
    ASSERT_EQ(s.get(), managed);
    EXPECT_FALSE(s->Bind(0));
    EXPECT_FALSE(s->Connect(Loopback(5)));
    EXPECT_FALSE(s->TryNextRoute());
    EXPECT_STREQ("INVALID ROUTE", managed->GetRouteName());
    EXPECT_STREQ("INVALID PROTOCOL (MANAGED CHANNEL)", s->GetProtocolName());
    EXPECT_EQ(tsSockAddress(), *s->GetAddress());
    EXPECT_FALSE(s->Send(Loopback(5), "x", 1));
    EXPECT_FALSE(s->Close());
}

TEST_F(RouteChannelsTest, SerialChannelPassesOverARouteThatCannotBeBuilt) {
    tTransportChannelPtr s = Keep(Routes(clientManager.get(), "Tcp-Nope;Udp;Tcp")->CreateSerialChannel(), &client);
    auto* managed = static_cast<tManagedChannel*>(s->GetTransportControl(kControlManaged));
    EXPECT_FALSE(s->Bind(0));
    EXPECT_TRUE(s->TryNextRoute());
    EXPECT_TRUE(log->Contains("failed to create channel, index 0"));
    EXPECT_STREQ("Udp", managed->GetRouteName());
    ASSERT_TRUE(s->Bind(0));
    ASSERT_TRUE(client.WaitState(CS_BOUND, false));
    EXPECT_NE(0, s->GetAddress()->port);
    EXPECT_FALSE(s->Connect(Loopback(0)));

    // On request it moves to the next route; binding again replaces the
    // active stack.
    EXPECT_TRUE(s->Close());
    ASSERT_TRUE(client.WaitState(CS_CLOSED, false));
    EXPECT_TRUE(s->TryNextRoute());
    EXPECT_STREQ("Tcp", managed->GetRouteName());
    EXPECT_TRUE(log->Contains("new route Tcp, new index 3"));
    EXPECT_FALSE(s->TryNextRoute());
    EXPECT_TRUE(log->Contains("no more routes, index 3"));
    client.Clear();
    ASSERT_TRUE(s->Bind(0));
    ASSERT_TRUE(client.WaitState(CS_BOUND, false));
    EXPECT_STREQ("Tcp", s->GetProtocolName());
}

TEST_F(RouteChannelsTest, ParallelChannelConnectsByExactlyOneRoute) {
    tTransportChannelPtr listener = Keep(Routes(serverManager.get(), "Tcp-Pack")->CreateSerialChannel(), &server);
    ASSERT_TRUE(listener->Bind(0));
    ASSERT_TRUE(server.WaitState(CS_BOUND, false));
    uint16_t port = listener->GetAddress()->port;

    tTransportManagerPtr routes = Routes(clientManager.get(), "Tcp-Nope;Tcp-Pack;Tcp-Console-Pack", &notify);
    tTransportChannelPtr p = Keep(routes->CreateParallelChannel(), &client);
    EXPECT_EQ(&notify, p->GetTransportControl(kControlNotify));
    EXPECT_FALSE(p->Connect(Loopback(0)));
    ASSERT_TRUE(p->Connect(Loopback(port)));
    ASSERT_TRUE(client.WaitState(CS_CONNECTED, true));
    ASSERT_TRUE(client.WaitFor([&] { return notify.Routes().size() == 1; }));
    std::string route = notify.Routes()[0];
    EXPECT_TRUE(route == "Tcp-Pack" || route == "Tcp-Console-Pack") << route;
    EXPECT_EQ(p.get(), notify.channels[0]);
    EXPECT_EQ(0u, static_cast<tParallelChannel*>(p.get())->CandidateCount());

    // Datagrams both ways through the winning route.
    ASSERT_TRUE(p->Send(Loopback(port), "hello", 5));
    ASSERT_TRUE(server.WaitReceived(5));
    EXPECT_EQ("hello", server.Received());
    tsSockAddress clientAddress;
    for (const Event& e : server.Events())
        if (e.read) clientAddress = e.address;
    ASSERT_TRUE(listener->Send(clientAddress, "world!", 6));
    ASSERT_TRUE(client.WaitReceived(6));
    EXPECT_EQ("world!", client.Received());

    size_t connected = 0;
    for (const Event& e : client.States()) connected += e.state == CS_CONNECTED;
    EXPECT_EQ(1u, connected);
    EXPECT_FALSE(client.Has(CS_CLOSED, false));

    EXPECT_TRUE(p->Close());
    EXPECT_FALSE(p->Close());
    ASSERT_TRUE(client.WaitState(CS_CLOSED, false));
    ASSERT_TRUE(server.WaitFor([&] {
        for (const Event& e : server.States())
            if (e.state == CS_CLOSED && e.hasAddress && e.address == clientAddress) return true;
        return false;
    }));
}

TEST_F(RouteChannelsTest, ParallelBindKeepsTheFirstBoundRoute) {
    tTransportManagerPtr routes = Routes(clientManager.get(), "Udp;Tcp-Nope;Tcp", &notify);
    tTransportChannelPtr p = Keep(routes->CreateParallelChannel(), &client);
    ASSERT_TRUE(p->Bind(0));
    ASSERT_TRUE(client.WaitState(CS_BOUND, false));
    ASSERT_TRUE(client.WaitFor([&] { return notify.Routes().size() == 1; }));
    EXPECT_EQ("Udp", notify.Routes()[0]);
    EXPECT_STREQ("Udp", p->GetProtocolName());
    // The losing TCP route was closed without a report.
    RunOn(clientManager.get(), [] {});
    EXPECT_EQ(1u, client.States().size());
    EXPECT_EQ(1u, notify.Routes().size());
}

TEST_F(RouteChannelsTest, EveryStartOfAParallelChannelRacesEveryRoute) {
    tTransportManagerPtr routes = Routes(clientManager.get(), "Udp;Tcp-Nope;Tcp", &notify);
    tTransportChannelPtr p = Keep(routes->CreateParallelChannel(), &client);
    auto* parallel = static_cast<tParallelChannel*>(p.get());
    for (int round = 0; round < 3; ++round) {
        client.Clear();
        unsigned started = 0;
        // Reports of the sockets are posted, so none arrives inside this task.
        RunOn(clientManager.get(), [&] {
            ASSERT_TRUE(p->Bind(0));
            started = parallel->CandidateCount();
        });
        EXPECT_EQ(2u, started) << "round " << round;
        ASSERT_TRUE(client.WaitState(CS_BOUND, false));
        ASSERT_TRUE(p->Close());
        ASSERT_TRUE(client.WaitState(CS_CLOSED, false));
    }
}

TEST_F(RouteChannelsTest, ParallelChannelWithNoWorkingRouteReportsClosed) {
    tTransportChannelPtr p = Keep(Routes(clientManager.get(), "Tcp-Nope;Udp-Nope")->CreateParallelChannel(), &client);
    EXPECT_TRUE(p->Bind(0));
    ASSERT_TRUE(client.WaitState(CS_CLOSED, false));
    EXPECT_TRUE(log->Contains("Transport: no valid parallel managed channels, notify CS_CLOSED"));
    EXPECT_STREQ("INVALID PROTOCOL (PARALLEL CHANNEL)", p->GetProtocolName());
    EXPECT_FALSE(p->TryNextRoute());
    EXPECT_FALSE(p->Send(Loopback(5), "x", 1));
}

}  // namespace
