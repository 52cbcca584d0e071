/*
 * Puts a transport through its public calls: parameters are written and read as strings, route
 * strings become stacks of channels, and a custom factory competes with the built-in ones. The
 * first CreateChannel or CreateTransportManager starts the transport and closes it to most
 * changes, so settings have to come before the first channel. Beside this stand a check of how
 * address lists are split, and one run over a real socket that looks for the effect of the
 * settings in the bound address and in a trace file.
 */
#include "engine/transport/transport_object.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/base/log/memory_log.h"
#include "engine/transport/layers/auto_channel.h"
#include "engine/transport/route/route_manager.h"
#include "engine/transport/route/transport_params.h"
#include "tests/engine/transport/transport_test_util.h"

namespace {

using namespace Norvan;
using namespace transport_test;

// Cuts the answer at its first zero byte, so callers compare plain text whatever size they asked
// for. A refused read becomes "<false>", which keeps it apart from a parameter that is there but
// empty.
std::string Get(const tTransportPtr& t, const char* key, unsigned long size = 64) {
    std::string buf(size, '\0');
    if (!t->GetParam(key, &buf[0], size)) return "<false>";
    return std::string(buf.c_str());
}

TEST(TransportParams, SetParamAnswersAsEachKindReadsIt) {
    RunningManager manager;
    tTransportPtr t = CreateNorvanTransport(manager.get(), nullptr, nullptr);
    struct Case {
        const char* key;
        const char* value;
        bool accepted;
        const char* after;  // GetParam afterwards
    } cases[] = {
        {"upnp.use", "maybe", false, "yes"},
        {"ping.logTags", "ON", true, "yes"},
        {"ping.logDelays", "cancel", true, "no"},
        {"console.hex", "Ok", true, "yes"},
        {"tunnel.port", "abc", true, "0"},
        {"tunnel.port", "8080", true, "8080"},
        {"tunnel.packetRate", "-5", true, "-5"},
        {"proxy.username", "alice", true, "alice"},
        {"sockets.localIps", "127.0.0.1", true, "127.0.0.1"},
        {"tls.certFile", "/etc/linkcore/sip.pem", true, "/etc/linkcore/sip.pem"},
        {"tls.keyFile", "/etc/linkcore/sip.key", true, "/etc/linkcore/sip.key"},
        {"tls.requireClientCert", "sometimes", false, "no"},
        {"tls.requireClientCert", "TRUE", true, "yes"},
        {"no.such.key", "1", false, "<false>"},
        {"", "1", false, "<false>"},
        {"tunnel.url", nullptr, false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.accepted, t->SetParam(c.key, c.value)) << c.key << "=" << (c.value ? c.value : "null");
        EXPECT_EQ(c.after, Get(t, c.key)) << c.key;
    }
    EXPECT_FALSE(t->SetParam(nullptr, "x"));
}

// The longest texts accepted are 1023 and 4095 characters, which with the terminating zero fill
// 1024 and 4096 bytes. One character more is refused whole, not cut, and the stored value stays.
TEST(TransportParams, CapacitiesAndBufferSizes) {
    tTransportPtr t = CreateNorvanTransport(nullptr, nullptr, nullptr);
    std::string text(1023, 'u'), list(4095, 'l');
    EXPECT_TRUE(t->SetParam("tunnel.url", text.c_str()));
    EXPECT_FALSE(t->SetParam("tunnel.url", (text + "x").c_str()));
    EXPECT_EQ(text, Get(t, "tunnel.url", 2048));
    EXPECT_TRUE(t->SetParam("stun.servers", list.c_str()));
    EXPECT_TRUE(t->SetParam("proxy.http.servers", list.c_str()));
    EXPECT_FALSE(t->SetParam("proxy.http.servers", (list + "x").c_str()));
    // The value must fit with its terminating zero.
    EXPECT_EQ("<false>", Get(t, "tunnel.url", 1023));
    // A number asks for 16 bytes however short it is: "80" would fit in 3, yet 15 are refused.
    EXPECT_EQ("<false>", Get(t, "tunnel.port", 15));
    EXPECT_EQ("80", Get(t, "tunnel.port", 16));
    EXPECT_EQ("<false>", Get(t, "upnp.use", 3));
    EXPECT_EQ("yes", Get(t, "upnp.use", 4));
    EXPECT_EQ("<false>", Get(t, "ping.acceptRtpFromUnknown"));
    EXPECT_TRUE(t->SetParam("ping.acceptRtpFromUnknown", "yes"));
    char small[4];
    EXPECT_FALSE(t->GetParam("tunnel.port", nullptr, 16));
    EXPECT_FALSE(t->GetParam("tunnel.port", small, 0));
    t->SetTunnelBufferSizeOption(4242);
    EXPECT_EQ(4242, t->GetTunnelBufferSizeOption());
    EXPECT_EQ("4242", Get(t, "tunnel.bufferSize"));
    // Every transport has its own unique string.
    tTransportPtr other = CreateNorvanTransport(nullptr, nullptr, nullptr);
    EXPECT_NE(Get(t, "uniqueString", 256), Get(other, "uniqueString", 256));
}

TEST(TransportParams, AddressListsSplitAndResolve) {
    struct Case {
        const char* text;
        unsigned short defaultPort;
        std::vector<std::string> want;
    } cases[] = {
        {"10.0.0.1,10.0.0.2:8080", 80, {"10.0.0.1:80", "10.0.0.2:8080"}},
        {"localhost:5 | 127.0.0.9", 1080, {"127.0.0.1:5", "0.0.0.0:0", "0.0.0.0:0", "127.0.0.9:1080"}},
        {"", 3478, {"0.0.0.0:0"}},
        {"1.2.3.4;\t5.6.7.8", 0, {"1.2.3.4:0", "0.0.0.0:0", "5.6.7.8:0"}},
        {"no-such-host.invalid", 80, {"0.0.0.0:0"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (const tsSockAddress& a : ParseAddressList(c.text, c.defaultPort)) got.push_back(a.toString());
        EXPECT_EQ(c.want, got) << c.text;
    }
}

// A factory that makes marker channels for one name.
class MarkerChannel : public tAutoTransportChannel {
public:
    explicit MarkerChannel(tiTaskManager* tm) : tAutoTransportChannel(tm) {}
    tTransportChannelPtr Clone() override { return tTransportChannelPtr(new MarkerChannel(mTaskManager)); }
    bool Bind(int) override { return false; }
    bool Connect(const tsSockAddress&) override { return false; }
    bool CheckConnection(const tsSockAddress&) override { return false; }
    bool Send(const tsSockAddress&, const void*, unsigned long) override { return false; }
    bool Close() override { return false; }
    bool CloseConnection(const tsSockAddress&) override { return false; }
    bool TryNextRoute() override { return false; }
    void* GetTransportControl(int) override { return nullptr; }
    const tsSockAddress* GetAddress() override { return &dummyAddress; }
    const char* GetProtocolName() override { return "Marker"; }
};

// Serves "Udp", a name the built-in factories serve too, so the protocol name of the resulting
// channel tells which factory was asked first. Other names get null and are left to the other
// factories.
class MarkerFactory : public tAutoTransportFactory {
public:
    tTransportChannelPtr CreateChannel(const char* protocol, tTransportChannelPtr) override {
        return SameProtocol(protocol, "Udp") ? tTransportChannelPtr(new MarkerChannel(nullptr)) : nullptr;
    }
};

// A route is read from left to right, lowest layer first, and stops at the first name that yields
// no channel. "Tls" alone fails because it has no channel to sit on. Pack, Console and Crypt pass
// on the socket's protocol name, while Tls puts its own in front, so "Tcp-Pack-Crypt-Console-Tls"
// answers "ssltcp".
TEST(TransportObject, RouteStringsBuildStacksOrFailCleanly) {
    RunningManager manager;
    auto log = tMemoryLog::Create();
    tTransportPtr t = CreateNorvanTransport(manager.get(), log, nullptr);
    struct Case {
        const char* route;
        const char* protocol;  // null: no stack
        const char* missing;   // the name logged as not found
    } cases[] = {
        {"Udp", "Udp", nullptr},
        {"tcp", "Tcp", nullptr},
        {"Tcp-Tls", "ssltcp", nullptr},
        {"Udp-Tls", "ssludp", nullptr},
        {"Tcp-Pack", "Tcp", nullptr},
        {"Tcp-Console-Pack", "Tcp", nullptr},
        {"Udp-Crypt", "Udp", nullptr},
        {"Tcp-Pack-Crypt-Console-Tls", "ssltcp", nullptr},
        {"Tcp-Nope", nullptr, "[Nope]"},
        {"Tcp-", nullptr, "[]"},
        {"", nullptr, "[]"},
        {"Tls", nullptr, "[Tls]"},
        {"Udp-Stun-Ping", nullptr, "[Stun]"},
        {"Tcp-TcpRelay-Tls", nullptr, "[TcpRelay]"},
    };
    for (const Case& c : cases) {
        tTransportChannelPtr ch = t->CreateChannel(c.route);
        if (!c.protocol) {
            EXPECT_FALSE(ch) << c.route;
            // An empty piece is looked up like a name, so "Tcp-" and "" are both logged as [].
            std::string line = std::string("Transport: Can't create channel ") + c.missing + " - factory not found?";
            EXPECT_TRUE(log->Contains(line)) << line;
            continue;
        }
        ASSERT_TRUE(ch) << c.route;
        EXPECT_STREQ(c.protocol, ch->GetProtocolName()) << c.route;
        EXPECT_EQ(manager.get(), ch->GetTaskManager());
        // Controls pass down to the socket; unknown ones answer null.
        EXPECT_NE(nullptr, ch->GetTransportControl(kControlSocket)) << c.route;
        EXPECT_EQ(nullptr, ch->GetTransportControl(MakeControlId("ABCD"))) << c.route;
    }
    // Once started, only "stun.servers" may still change.
    EXPECT_FALSE(t->SetParam("console.hex", "yes"));
    EXPECT_TRUE(t->SetParam("stun.servers", "127.0.0.1"));
    EXPECT_EQ("127.0.0.1", Get(t, "stun.servers"));
    // The CreateChannel calls above have already started the transport, and a second Start answers
    // false.
    EXPECT_FALSE(static_cast<tTransport*>(t.get())->Start());
}

// The halves differ in when the factory arrives. Added before the first channel, it is asked ahead
// of the built-in one. In the second half the "Tcp" channel exists to start the transport first;
// the factory is still accepted, but "Udp" stays with the built-in.
TEST(TransportObject, CustomFactoryAddedBeforeStartWins) {
    tTransportPtr before = CreateNorvanTransport(nullptr, nullptr, nullptr);
    EXPECT_FALSE(before->AddCustomFactory(nullptr));
    EXPECT_TRUE(before->AddCustomFactory(tTransportFactoryPtr(new MarkerFactory)));
    EXPECT_STREQ("Marker", before->CreateChannel("Udp")->GetProtocolName());

    tTransportPtr after = CreateNorvanTransport(nullptr, nullptr, nullptr);
    ASSERT_TRUE(after->CreateChannel("Tcp"));
    EXPECT_TRUE(after->AddCustomFactory(tTransportFactoryPtr(new MarkerFactory)));
    EXPECT_STREQ("Udp", after->CreateChannel("Udp")->GetProtocolName());
}

TEST(TransportObject, ParametersReachTheLayersAtStart) {
    char pattern[] = "/tmp/lc-transport-XXXXXX";
    // mkdtemp writes the final name over the X's, so the pattern must be a writable array and dir
    // is copied afterwards.
    ASSERT_NE(nullptr, mkdtemp(pattern));
    const std::string dir = pattern;
    RunningManager manager;
    RecordingClient client(manager.get());
    tTransportPtr t = CreateNorvanTransport(manager.get(), nullptr, nullptr);
    // Local addresses: zero entries are dropped, ports ignored.
    ASSERT_TRUE(t->SetParam("sockets.localIps", "0.0.0.0 127.0.0.2:99"));
    ASSERT_TRUE(t->SetParam("console.hex", "yes"));
    ASSERT_TRUE(t->SetParam("console.file", (dir + "/trace").c_str()));
    tTransportChannelPtr c = t->CreateChannel("Udp-Console");
    ASSERT_TRUE(c);
    c->SetClient(&client);
    ASSERT_TRUE(c->Bind(0));
    EXPECT_EQ(0x7F000002u, c->GetAddress()->Ip());
    EXPECT_FALSE(c->TryNextRoute());
    ASSERT_TRUE(c->Send(Loopback(9), "\x01\x02", 2));
    ASSERT_TRUE(client.WaitState(CS_BOUND, false));
    // The order matters: the manager stops, the client is detached, the channel goes, and the
    // trace file is read last, when the channel no longer holds it.
    manager.Stop();
    c->SetClient(nullptr);
    c.reset();
    std::ifstream f(dir + "/trace_000.txt");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_NE(std::string::npos, text.find("-> Send 2 bytes to [127.0.0.1:9]:\n01 02 \n")) << text;
    EXPECT_NE(std::string::npos, text.find("Binded to [127.0.0.2:")) << text;
    std::system(("rm -rf " + dir).c_str());
}

// Creating a manager starts the transport just as creating a channel does, which the refused
// parameter shows. The manager refers to the very transport it came from.
TEST(TransportObject, ManagerStartsTheTransport) {
    tTransportPtr t = CreateNorvanTransport(nullptr, nullptr, nullptr);
    tTransportManagerPtr m = t->CreateTransportManager();
    ASSERT_TRUE(m);
    EXPECT_EQ(t.get(), m->GetTransport().get());
    EXPECT_FALSE(t->SetParam("proxy.username", "late"));
}

}  // namespace
