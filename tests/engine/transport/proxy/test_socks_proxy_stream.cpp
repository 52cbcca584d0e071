#include "engine/transport/proxy/socks_proxy_stream.h"

#include <gtest/gtest.h>

#include "engine/base/log/memory_log.h"
#include "tests/engine/transport/fake_channel.h"
#include "tests/engine/transport/transport_test_util.h"

namespace {

using namespace Norvan;
using namespace Norvan::Proxy;
using namespace transport_test;

const tsSockAddress kProxy(0x0A000002u, 1080);
const tsSockAddress kTarget(0x0A010203u, 5900);  // 10.1.2.3:5900

std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s += char(v);
    return s;
}

struct Stack {
    Stack(const std::string& user, const std::string& password, bool udp = false) {
        ProxyInfo info;
        info.type = PT_SOCKS5;
        info.address = kProxy;
        info.userName = user;
        info.password = SecretText(std::make_unique<PlainSecretTextImpl>(password));
        lower = new FakeChannel;
        held = tTransportChannelPtr(lower);
        stream = new SocksProxyStream(nullptr, log, held, info, udp);
        channel = tTransportChannelPtr(stream);
        channel->SetClient(&client);
    }
    void Answer(const std::string& bytes) { lower->Receive(kProxy, bytes); }

    kelvo::intrusive_ptr<tMemoryLog> log = tMemoryLog::Create();
    FakeChannel* lower;
    tTransportChannelPtr held;
    SocksProxyStream* stream;
    tTransportChannelPtr channel;
    RecordingClient client;
};

// Reply: version 5, success, reserved, address type 1, 127.0.0.1, port 1.
const std::string kReplyV4 = Bytes({5, 0, 0, 1, 127, 0, 0, 1, 0, 1});

TEST(SocksProxyStream, ConnectWithUserNameAndPassword) {
    Stack s("bob", "pw");
    EXPECT_FALSE(s.channel->Connect(tsSockAddress()));
    ASSERT_TRUE(s.channel->Connect(kTarget));
    EXPECT_EQ(kProxy, s.lower->connectedTo);
    s.lower->Report(nullptr, CS_CONNECTED);
    ASSERT_EQ(1u, s.lower->sent.size());
    EXPECT_EQ(Bytes({5, 2, 0, 2}), s.lower->sent[0]);  // two methods: none, user name and password
    s.Answer(Bytes({5, 2}));
    ASSERT_EQ(2u, s.lower->sent.size());
    EXPECT_EQ(Bytes({1, 3}) + "bob" + Bytes({2}) + "pw", s.lower->sent[1]);
    s.Answer(Bytes({1, 0}));
    ASSERT_EQ(3u, s.lower->sent.size());
    // CONNECT to IPv4 10.1.2.3 port 5900 (0x170C).
    EXPECT_EQ(Bytes({5, 1, 0, 1, 10, 1, 2, 3, 0x17, 0x0C}), s.lower->sent[2]);
    // A domain-name bound address, split across reads, then stream bytes.
    std::string reply = Bytes({5, 0, 0, 3, 4}) + "host" + Bytes({0x12, 0x34}) + "data";
    s.Answer(reply.substr(0, 6));
    EXPECT_FALSE(s.client.Has(CS_CONNECTED, true));
    s.Answer(reply.substr(6));
    ASSERT_TRUE(s.client.Has(CS_CONNECTED, true));
    EXPECT_EQ(kTarget, s.client.AddressOf(CS_CONNECTED));
    EXPECT_EQ("data", s.client.Received());
    EXPECT_FALSE(s.log->Contains("pw"));
}

TEST(SocksProxyStream, CommandFollowsTheOperation) {
    {
        SCOPED_TRACE("bind");
        Stack s("", "");
        ASSERT_TRUE(s.channel->Bind(0));
        s.lower->Report(nullptr, CS_CONNECTED);
        EXPECT_EQ(Bytes({5, 1, 0}), s.lower->sent[0]);
        s.Answer(Bytes({5, 0}));
        EXPECT_EQ(Bytes({5, 2, 0, 1, 0, 0, 0, 0, 0, 0}), s.lower->sent[1]);
        s.Answer(kReplyV4);
        EXPECT_TRUE(s.client.Has(CS_BOUND, false));
        EXPECT_EQ(tsSockAddress(0x7F000001u, 1), s.stream->BoundAddress());
        s.Answer(kReplyV4);
        EXPECT_EQ(kReplyV4, s.client.Received()) << "the second reply is data";
    }
    {
        SCOPED_TRACE("udp associate");
        Stack s("", "", true);
        ASSERT_TRUE(s.channel->Connect(kTarget));
        s.lower->Report(nullptr, CS_CONNECTED);
        s.Answer(Bytes({5, 0}));
        EXPECT_EQ(Bytes({5, 3, 0, 1, 10, 1, 2, 3, 0x17, 0x0C}), s.lower->sent[1]);
    }
}

TEST(SocksProxyStream, BadAnswersCloseWithAClearError) {
    struct Case {
        const char* name;
        std::string user;
        std::vector<std::string> answers;
        const char* logged;
    } cases[] = {
        {"method not offered", "", {Bytes({5, 2})}, "which was not offered"},
        {"no acceptable method", "bob", {Bytes({5, 0xFF})}, "which was not offered"},
        {"wrong version", "", {Bytes({4, 0})}, "answer refused"},
        {"credentials refused", "bob", {Bytes({5, 2}), Bytes({1, 1})}, "answer refused"},
        {"request refused", "", {Bytes({5, 0}), Bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0})}, "reply 5"},
        {"unknown address type", "", {Bytes({5, 0}), Bytes({5, 0, 0, 7, 1, 2, 3, 4, 5, 6})}, "unknown address type 7"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Stack s(k.user, "pw");
        ASSERT_TRUE(s.channel->Connect(kTarget));
        s.lower->Report(nullptr, CS_CONNECTED);
        for (const std::string& a : k.answers) s.Answer(a);
        EXPECT_TRUE(s.client.Has(CS_CLOSED, false));
        EXPECT_FALSE(s.client.Has(CS_CONNECTED, true));
        EXPECT_EQ(1, s.lower->closes);
        EXPECT_TRUE(s.log->Contains(k.logged)) << s.log->Text();
        s.lower->Report(nullptr, CS_CLOSED);
        size_t closed = 0;
        for (const Event& e : s.client.States()) closed += e.state == CS_CLOSED;
        EXPECT_EQ(1u, closed);
    }
}

TEST(SocksProxyStream, OverlongCredentialsAreRefusedNotCut) {
    Stack s(std::string(256, 'u'), "pw");
    ASSERT_TRUE(s.channel->Connect(kTarget));
    s.lower->Report(nullptr, CS_CONNECTED);
    s.Answer(Bytes({5, 2}));
    EXPECT_EQ(1u, s.lower->sent.size());
    EXPECT_TRUE(s.client.Has(CS_CLOSED, false));
}

}  // namespace
