#include "engine/transport/proxy/proxy_factory.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <poll.h>

#include <atomic>
#include <thread>

#include "engine/base/log/memory_log.h"
#include "engine/transport/transport.h"
#include "platform/systemconfiguration/system_proxy.h"
#include "tests/engine/transport/fake_channel.h"
#include "tests/engine/transport/raw_socket.h"
#include "tests/engine/transport/transport_test_util.h"

namespace {

using namespace Norvan;
using namespace Norvan::Proxy;
using namespace transport_test;

TEST(SystemProxy, ProxyVariablesAreReadAsHostAndPort) {
    struct Case {
        const char* value;
        bool ok;
        const char* host;
        int port;
    } cases[] = {
        {"http://10.0.0.1:3128/", true, "10.0.0.1", 3128},
        {"http://user:secret@10.0.0.1:8080", true, "10.0.0.1", 8080},
        {"10.0.0.2", true, "10.0.0.2", 80},
        {"proxy.example:81", true, "proxy.example", 81},
        {"http://10.0.0.1:99999", false, "", 0},
        {"http://10.0.0.1:80x", false, "", 0},
        {"http://:3128", false, "", 0},
        {"", false, "", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.value);
        tsSystemProxySettings s;
        ASSERT_EQ(k.ok, ParseProxyVariable(k.value, s));
        if (!k.ok) continue;
        EXPECT_TRUE(s.hasEnable && s.enable == 1 && s.hasHost && s.hasPort);
        EXPECT_EQ(k.host, s.host);
        EXPECT_EQ(k.port, s.port);
    }
}

// The proxy variables cleared for a test and put back after it.
class CleanProxyEnvironment {
public:
    CleanProxyEnvironment() {
        for (const char* n : kNames) {
            if (const char* v = getenv(n)) mSaved.emplace_back(n, v);
            unsetenv(n);
        }
    }
    ~CleanProxyEnvironment() {
        for (const char* n : kNames) unsetenv(n);
        for (auto& p : mSaved) setenv(p.first.c_str(), p.second.c_str(), 1);
    }

private:
    static constexpr const char* kNames[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY",
                                             "all_proxy",   "ALL_PROXY",   "no_proxy",   "NO_PROXY"};
    std::vector<std::pair<std::string, std::string>> mSaved;
};

TEST(SystemProxy, EnvironmentTakesTheFirstVariableSetAndHonoursNoProxyStar) {
    CleanProxyEnvironment clean;
    tEnvironmentProxySettings env;
    tsSystemProxySettings s;
    EXPECT_FALSE(env.CopyProxies(s));
    setenv("all_proxy", "http://10.0.0.9:9", 1);
    setenv("HTTP_PROXY", "http://10.0.0.8:8", 1);
    ASSERT_TRUE(env.CopyProxies(s));
    EXPECT_EQ("10.0.0.8", s.host);
    setenv("https_proxy", "http://10.0.0.7:7", 1);
    ASSERT_TRUE(env.CopyProxies(s));
    EXPECT_EQ("10.0.0.7", s.host);
    setenv("no_proxy", "*", 1);
    ASSERT_TRUE(env.CopyProxies(s));
    EXPECT_FALSE(s.hasEnable && s.enable != 0);
}

// An https:// proxy from the environment is refused with a clear error,
// never spoken to in plain HTTP; an http:// one is taken.
TEST(SystemProxy, AnHttpsProxyFromTheEnvironmentIsRefused) {
    CleanProxyEnvironment clean;
    SetSystemProxySettings(nullptr);
    RunningManager manager{"proxy-env"};
    struct Case {
        const char* value;
        size_t listed;
    } cases[] = {
        {"https://lcuser:secret@127.0.0.1:1", 0},
        {"HTTPS://127.0.0.1:1/", 0},
        {"http://127.0.0.1:1", 1},
    };
    for (const Case& c : cases) {
        setenv("https_proxy", c.value, 1);
        kelvo::intrusive_ptr<tMemoryLog> log = tMemoryLog::Create();
        tsProxyFactorySettings settings;
        settings.probeTimeoutMs = 500;
        tTransportFactoryPtr made = CreateHttpProxyFactory(manager.get(), log, settings, nullptr, 0);
        auto* f = static_cast<tProxyFactory*>(made.get());
        EXPECT_EQ(c.listed, f->ListSize()) << c.value;
        EXPECT_EQ(c.listed == 0, log->Contains("names an https:// proxy; TLS to a proxy is not offered")) << c.value;
        for (int i = 0; i < 500 && !f->IsDetectComplete(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(f->IsDetectComplete()) << c.value;
    }
    manager.Stop();
}

class ProxyFactoryTest : public ::testing::Test {
protected:
    // The client goes before the manager: nothing may report to it after.
    void TearDown() override { manager.Stop(); }
    kelvo::intrusive_ptr<tProxyFactory> Http(std::vector<tsSockAddress> list) {
        tsProxyFactorySettings settings;
        settings.system = &system;
        settings.probeTimeoutMs = 500;
        tTransportFactoryPtr f = CreateHttpProxyFactory(manager.get(), log, settings, list.data(), unsigned(list.size()));
        return kelvo::intrusive_ptr<tProxyFactory>(static_cast<tProxyFactory*>(f.get()));
    }
    bool WaitDetected(tProxyFactory* f) {
        return client.WaitFor([&] { return f->IsDetectComplete(); }, 10000);
    }

    tVirtualSystemProxySettings system;
    kelvo::intrusive_ptr<tMemoryLog> log = tMemoryLog::Create();
    RunningManager manager{"proxy-factory"};
    RecordingClient client{manager.get()};
};

TEST_F(ProxyFactoryTest, EmptyListAndNoSystemProxyRefusesEveryName) {
    auto f = Http({});
    ASSERT_TRUE(WaitDetected(f.get()));
    EXPECT_TRUE(log->Contains("Transport: autodectproxy fail"));
    EXPECT_TRUE(log->Contains("Transport: detect proxy finished"));
    tTransportChannelPtr lower(new FakeChannel(manager.get()));
    for (const char* name : {"HttpProxy", "HttpsProxy", "SocksProxy", "SocksUdpProxy"})
        EXPECT_FALSE(f->CreateChannel(name, lower)) << name;
}

TEST_F(ProxyFactoryTest, SystemProxyIsAddedOnceAfterTheConfiguredOnes) {
    tsSystemProxySettings s;
    s.hasEnable = s.hasHost = s.hasPort = true;
    s.enable = 1;
    s.host = "127.0.0.1";
    s.port = 1;  // nothing listens: detection gives it up at once
    system.Set(true, s);
    {
        auto f = Http({tsSockAddress(0x7F000001u, 1)});
        EXPECT_EQ(1u, f->ListSize());
        ASSERT_TRUE(WaitDetected(f.get()));
    }
    auto f = Http({tsSockAddress(0x7F000001u, 2)});
    std::vector<ProxyInfo> list = f->List();
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ(PT_HTTP, list[1].type);
    EXPECT_EQ(tsSockAddress(0x7F000001u, 1), list[1].address);
    EXPECT_TRUE(log->Contains("Transport: autodectproxy proxy done - 7f000001:1"));
    ASSERT_TRUE(WaitDetected(f.get()));
    // A host name is not looked up.
    s.host = "localhost";
    system.Set(true, s);
    EXPECT_EQ(1u, Http({tsSockAddress(0x7F000001u, 2)})->ListSize());
}

TEST_F(ProxyFactoryTest, DetectChannelWithoutAProxyOfItsKindReportsClosed) {
    tsProxyFactorySettings settings;
    tsSockAddress socks(0x7F000001u, 1080);
    tTransportFactoryPtr f = CreateSocksProxyFactory(manager.get(), log, settings, &socks, 1);
    tTransportChannelPtr lower(new FakeChannel(manager.get()));
    tTransportChannelPtr c = f->CreateChannel("httpsproxy", lower);
    ASSERT_TRUE(c);
    EXPECT_STREQ("INVALID PROTOCOL (PROXY CHANNEL)", c->GetProtocolName());
    c->SetClient(&client);
    RunOn(manager.get(), [&] { EXPECT_FALSE(c->Connect(tsSockAddress(0x0A000001u, 443))); });
    EXPECT_TRUE(client.WaitState(CS_CLOSED, false));
    EXPECT_FALSE(f->CreateChannel("Tls", lower));
}

TEST_F(ProxyFactoryTest, SecondConnectWithoutACloseIsRefused) {
    tsProxyFactorySettings settings;
    tsSockAddress socks(0x7F000001u, 1080);
    tTransportFactoryPtr f = CreateSocksProxyFactory(manager.get(), log, settings, &socks, 1);
    auto* lower = new FakeChannel(manager.get());
    tTransportChannelPtr c = f->CreateChannel("SocksProxy", tTransportChannelPtr(lower));
    c->SetClient(&client);
    RunOn(manager.get(), [&] {
        EXPECT_TRUE(c->Connect(tsSockAddress(0x0A000001u, 443)));
        EXPECT_EQ(socks, lower->connectedTo);
        EXPECT_FALSE(c->Connect(tsSockAddress(0x0A000001u, 443)));
        EXPECT_FALSE(c->Bind(0));
    });
    EXPECT_TRUE(log->Contains("Transport: can't connect tProxyDetectChannel - not closed"));
    EXPECT_TRUE(log->Contains("Transport: can't bind tProxyDetectChannel - not closed"));
    EXPECT_STREQ("Tcp", c->GetProtocolName());
}

TEST_F(ProxyFactoryTest, AnswerWithFirstByteFiveToTheHttpProbeMeansSocks5) {
    uint16_t port;
    int listener = RawBound(SOCK_STREAM, &port);
    std::atomic<int> accepted{0};
    std::string probe;
    std::thread server([&] {
        pollfd p{listener, POLLIN, 0};
        while (poll(&p, 1, 3000) > 0) {
            int fd = accept(listener, nullptr, nullptr);
            if (fd < 0) break;
            ++accepted;
            char buf[512];
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n > 0 && probe.empty()) probe.assign(buf, size_t(n));
            WriteAll(fd, std::string("\x05\xFF", 2));
            close(fd);
        }
    });
    auto f = Http({tsSockAddress(0x7F000001u, port)});
    bool done = WaitDetected(f.get());
    shutdown(listener, SHUT_RDWR);
    server.join();
    close(listener);
    ASSERT_TRUE(done) << log->Text();
    EXPECT_EQ(PT_SOCKS5, f->List()[0].type);
    EXPECT_TRUE(log->Contains("Transport: autodectproxy SOCKS5"));
    EXPECT_EQ(1, accepted.load()) << "no SOCKS5 probe after the HTTP one";
    EXPECT_EQ(0u, probe.find("CONNECT example.com:443 HTTP/1.0\r\nUser-Agent: Mozilla/4.0"));
    EXPECT_NE(std::string::npos, probe.find("\r\nHost: example.com\r\n"));
    tTransportChannelPtr lower(new FakeChannel(manager.get()));
    EXPECT_TRUE(f->CreateChannel("SocksProxy", lower));
}

TEST_F(ProxyFactoryTest, TransportMakesRelayAndProxyLayersOnlyWhenConfigured) {
    SetSystemProxySettings(&system);
    struct Case {
        const char* route;
        std::vector<std::pair<const char*, const char*>> params;
        bool made;
    } cases[] = {
        {"Tcp-TcpRelay", {}, false},
        {"Tcp-TcpRelay", {{"tcprelay.servers", "127.0.0.1:7000"}}, true},
        {"Tcp-VncRelay", {{"tcprelay.servers", "127.0.0.1:7000"}}, true},
        {"Tcp-HttpsProxy", {}, false},
        {"Tcp-HttpsProxy", {{"proxy.http.servers", "127.0.0.1:1"}}, true},
        {"Tcp-SocksProxy", {{"proxy.socks.servers", "127.0.0.1"}}, true},
        {"Tcp-HttpsProxy-TcpRelay", {{"proxy.http.servers", "127.0.0.1:1"}, {"tcprelay.servers", "127.0.0.1:7"}}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.route);
        tTransportPtr t = CreateNorvanTransport(manager.get(), log, nullptr);
        for (const auto& p : k.params) ASSERT_TRUE(t->SetParam(p.first, p.second));
        EXPECT_EQ(k.made, bool(t->CreateChannel(k.route)));
    }
    tTransportPtr t = CreateNorvanTransport(manager.get(), log, nullptr);
    char value[64];
    ASSERT_TRUE(t->GetParam("proxy.probeHost", value, sizeof value));
    EXPECT_STREQ("example.com", value);
    ASSERT_TRUE(t->SetParam("proxy.probeTimeout", "1200"));
    ASSERT_TRUE(t->GetParam("proxy.probeTimeout", value, sizeof value));
    EXPECT_STREQ("1200", value);
    SetSystemProxySettings(nullptr);
}

}  // namespace
