// HTTP and SOCKS5 proxies of the transport against real proxies on
// loopback, each carrying a TLS connection to `openssl s_server`.

#include <gtest/gtest.h>

#include <chrono>

#include "engine/base/log/memory_log.h"
#include "engine/transport/proxy/proxy_factory.h"
#include "engine/transport/transport.h"
#include "platform/systemconfiguration/system_proxy.h"
#include "tests/engine/transport/proxy/proxy_peers.h"
#include "tests/engine/transport/tls_server_fixture.h"
#include "tests/engine/transport/tls_test_certs.h"
#include "tests/engine/transport/transport_test_util.h"

namespace {

using namespace Norvan;
using namespace transport_test;

const char kUser[] = "lcuser";
const char kPassword[] = "Pa55-w0rd";

class ProxyPeersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The machine's own proxy variables play no part here.
        SetSystemProxySettings(&noSystemProxy);
        char pattern[] = "/tmp/lc-proxy-tls-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir = pattern;
        MakeCert(ca, nullptr, "Test Root", "", -3600, 86400, 1);
        ca.Write(dir + "/ca.key", dir + "/ca.pem");
        MakeCert(server, &ca, "localhost", "localhost", -3600, 86400, 2);
        server.Write(dir + "/server.key", dir + "/server.pem");
    }
    void TearDown() override {
        manager.Stop();
        keep.clear();
        transports.clear();
        SetSystemProxySettings(nullptr);
        std::filesystem::remove_all(dir);
    }
    tTransportChannelPtr Route(const char* route, const std::vector<std::pair<const char*, std::string>>& params) {
        tTransportPtr t = CreateNorvanTransport(manager.get(), log, nullptr);
        t->SetParam("tls.caFile", (dir + "/ca.pem").c_str());
        for (const auto& p : params) EXPECT_TRUE(t->SetParam(p.first, p.second.c_str())) << p.first;
        tTransportChannelPtr c = t->CreateChannel(route);
        if (c) c->SetClient(&client);
        keep.push_back(c);
        transports.push_back(t);
        return c;
    }
    bool StartTls(TlsServer& tls) {
        return tls.Start({"-cert", dir + "/server.pem", "-key", dir + "/server.key"});
    }
    size_t Connected() {
        size_t n = 0;
        for (const Event& e : client.States()) n += e.state == CS_CONNECTED;
        return n;
    }
    // Connects through the route to the TLS server, runs TLS and one line
    // each way.
    void TlsThrough(const tTransportChannelPtr& c, TlsServer& tls) {
        ASSERT_TRUE(c);
        RunOn(manager.get(), [&] { EXPECT_TRUE(c->Connect(Loopback(tls.Port()))); });
        ASSERT_TRUE(client.WaitFor([&] { return Connected() >= 1; }, 20000)) << log->Text();
        EXPECT_EQ(Loopback(tls.Port()), client.AddressOf(CS_CONNECTED));
        auto* control = static_cast<tiTlsChannelControl*>(c->GetTransportControl(kControlTls));
        ASSERT_NE(nullptr, control);
        RunOn(manager.get(), [&] { EXPECT_TRUE(control->StartSSL("localhost", false)); });
        ASSERT_TRUE(client.WaitFor([&] { return Connected() == 2; }, 20000)) << log->Text();
        ASSERT_TRUE(c->Send(Loopback(tls.Port()), "through the proxy\n", 18));
        ASSERT_TRUE(client.WaitReceived(18, 20000)) << log->Text();
        EXPECT_EQ("yxorp eht hguorht\n", client.Received());
        EXPECT_FALSE(log->Contains(kPassword)) << "a password in the log";
    }
    static std::string At(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

    tVirtualSystemProxySettings noSystemProxy;
    std::string dir;
    TestKeyCert ca, server;
    kelvo::intrusive_ptr<tMemoryLog> log = tMemoryLog::Create();
    RunningManager manager{"proxy-peers"};
    RecordingClient client{manager.get()};
    std::vector<tTransportChannelPtr> keep;
    std::vector<tTransportPtr> transports;
};

TEST_F(ProxyPeersTest, HttpConnectWithBasicThroughTinyproxy) {
    Tinyproxy proxy(kUser, kPassword);
    ASSERT_TRUE(proxy.Ready()) << "tinyproxy did not start: " << proxy.Output();
    TlsServer tls;
    ASSERT_TRUE(StartTls(tls)) << tls.Output();
    tTransportChannelPtr c = Route("Tcp-HttpsProxy-Tls", {{"proxy.http.servers", At(proxy.Port())},
                                                          {"proxy.username", kUser},
                                                          {"proxy.password", kPassword}});
    TlsThrough(c, tls);
    EXPECT_TRUE(log->Contains("Transport: autodectproxy HTTPS"));
    // tinyproxy closes after its challenge: the credentials go on a new connection.
    EXPECT_TRUE(log->Contains("Transport: HttpsProxy OnClose"));
}

TEST_F(ProxyPeersTest, ChallengeOnAKeptAliveConnection) {
    TlsServer tls;
    ASSERT_TRUE(StartTls(tls)) << tls.Output();
    Squid squid(kUser, kPassword, 20000);
    ASSERT_TRUE(squid.Ready()) << "squid did not start: " << squid.Output();
    tTransportChannelPtr c = Route("Tcp-HttpsProxy-Tls", {{"proxy.http.servers", At(squid.Port())},
                                                          {"proxy.username", kUser},
                                                          {"proxy.password", kPassword}});
    TlsThrough(c, tls);
    // One proxy connection: the 407 body was skipped and the request sent
    // again on it.
    EXPECT_FALSE(log->Contains("Transport: HttpsProxy OnClose")) << log->Text();
    size_t connects = 0;
    std::string text = log->Text();
    for (size_t at = 0; (at = text.find("Transport: http proxy OnConnect", at)) != std::string::npos; ++at)
        ++connects;
    EXPECT_EQ(1u, connects);
}

TEST_F(ProxyPeersTest, WrongPasswordEndsTheRouteClosed) {
    Tinyproxy proxy(kUser, kPassword);
    ASSERT_TRUE(proxy.Ready()) << proxy.Output();
    tTransportChannelPtr c = Route("Tcp-HttpsProxy", {{"proxy.http.servers", At(proxy.Port())},
                                                      {"proxy.username", kUser},
                                                      {"proxy.password", "wrong"}});
    ASSERT_TRUE(c);
    RunOn(manager.get(), [&] { EXPECT_TRUE(c->Connect(Loopback(9))); });
    EXPECT_TRUE(client.WaitState(CS_CLOSED, false, 20000)) << log->Text();
    EXPECT_FALSE(client.Has(CS_CONNECTED, true));
}

TEST_F(ProxyPeersTest, Socks5WithUserNameThroughMicrosocks) {
    Microsocks proxy(kUser, kPassword);
    ASSERT_TRUE(proxy.Ready()) << "microsocks did not start: " << proxy.Output();
    TlsServer tls;
    ASSERT_TRUE(StartTls(tls)) << tls.Output();
    tTransportChannelPtr c = Route("Tcp-SocksProxy-Tls", {{"proxy.socks.servers", At(proxy.Port())},
                                                          {"proxy.username", kUser},
                                                          {"proxy.password", kPassword}});
    TlsThrough(c, tls);
    EXPECT_TRUE(log->Contains("Transport: socks5 Bound on"));
}

TEST_F(ProxyPeersTest, DetectionPassesOverAClosedPortAndASilentListener) {
    Tinyproxy proxy(kUser, kPassword);
    ASSERT_TRUE(proxy.Ready()) << proxy.Output();
    TlsServer tls;
    ASSERT_TRUE(StartTls(tls)) << tls.Output();
    uint16_t closed, silent;
    int refusing = RawRefusing(&closed);
    int listener = RawBound(SOCK_STREAM, &silent);  // accepts into its backlog, never answers
    const int limit = 1500;
    auto start = std::chrono::steady_clock::now();
    tTransportChannelPtr c = Route("Tcp-HttpsProxy-Tls",
                                   {{"proxy.http.servers", At(closed) + "," + At(silent) + "," + At(proxy.Port())},
                                    {"proxy.probeTimeout", std::to_string(limit)},
                                    {"proxy.username", kUser},
                                    {"proxy.password", kPassword}});
    TlsThrough(c, tls);
    close(listener);
    close(refusing);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(limit));
    EXPECT_TRUE(log->Contains("Transport: autodectproxy - proxy with index 1 did not answer within 1500 ms"))
        << log->Text();
    EXPECT_TRUE(log->Contains("Transport: detect proxy type with index 2 started.."));
    EXPECT_TRUE(log->Contains("Transport: autodectproxy HTTPS"));
}

}  // namespace
