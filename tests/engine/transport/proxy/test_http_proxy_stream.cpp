#include "engine/transport/proxy/http_proxy_stream.h"

#include <gtest/gtest.h>

#include "engine/base/log/memory_log.h"
#include "tests/engine/transport/fake_channel.h"
#include "tests/engine/transport/transport_test_util.h"

namespace {

using namespace Norvan;
using namespace Norvan::Proxy;
using namespace transport_test;

const tsSockAddress kProxy(0x0A000002u, 3128);
const tsSockAddress kTarget(0x0A010203u, 5900);  // 10.1.2.3:5900

// An HTTP proxy channel over a fake lower channel, all on the test's
// thread (no task manager: every report is made at once).
struct Stack {
    explicit Stack(bool connectMode, const std::string& user = "alice", const std::string& password = "s3cret") {
        ProxyInfo info;
        info.type = PT_HTTP;
        info.address = kProxy;
        info.userName = user;
        if (!password.empty()) info.password = SecretText(std::make_unique<PlainSecretTextImpl>(password));
        lower = new FakeChannel;
        held = tTransportChannelPtr(lower);
        stream = new HttpsProxyStream(nullptr, log, held, info, "UA/1", connectMode);
        channel = tTransportChannelPtr(stream);
        channel->SetClient(&client);
    }
    void Up() { lower->Report(nullptr, CS_CONNECTED); }
    void Down() { lower->Report(nullptr, CS_CLOSED); }
    void Answer(const std::string& bytes) { lower->Receive(kProxy, bytes); }
    size_t Closed() {
        size_t n = 0;
        for (const Event& e : client.States()) n += e.state == CS_CLOSED;
        return n;
    }

    kelvo::intrusive_ptr<tMemoryLog> log = tMemoryLog::Create();
    FakeChannel* lower;
    tTransportChannelPtr held;
    HttpsProxyStream* stream;
    tTransportChannelPtr channel;
    RecordingClient client;
};

const char kConnectRequest[] =
    "CONNECT 10.1.2.3:5900 HTTP/1.0\r\n"
    "User-Agent: UA/1\r\n"
    "Content-Length: 0\r\n"
    "Pragma: no-cache\r\n"
    "Proxy-Connection: Keep-Alive\r\n";
// Base64 of "alice:s3cret".
const char kAuthLine[] = "Proxy-Authorization: Basic YWxpY2U6czNjcmV0\r\n";

TEST(HttpProxyStream, ConnectTunnelCarriesBytesThatFollowTheHeaders) {
    Stack s(true);
    EXPECT_FALSE(s.channel->Connect(tsSockAddress()));
    ASSERT_TRUE(s.channel->Connect(kTarget));
    EXPECT_EQ(kProxy, s.lower->connectedTo);
    s.Up();
    ASSERT_EQ(1u, s.lower->sent.size());
    EXPECT_EQ(std::string(kConnectRequest) + "\r\n", s.lower->sent[0]);
    s.Answer("HTTP/1.0 200 Connection established\r\nX-A: b\r\n\r\nfirst bytes");
    ASSERT_TRUE(s.client.Has(CS_CONNECTED, true));
    EXPECT_EQ(kTarget, s.client.AddressOf(CS_CONNECTED));
    EXPECT_EQ("first bytes", s.client.Received());
    s.Answer("more");
    EXPECT_EQ("first bytesmore", s.client.Received());
    ASSERT_TRUE(s.channel->Send(kTarget, "up", 2));
    EXPECT_EQ("up", s.lower->sent.back());
    EXPECT_EQ(HttpsProxyStream::ST_TUNNEL, s.stream->GetState());
}

TEST(HttpProxyStream, AReplySplitAtEveryByteIsPutTogether) {
    Stack s(true);
    ASSERT_TRUE(s.channel->Connect(kTarget));
    s.Up();
    std::string reply = "HTTP/1.1 200 OK\r\nProxy-Agent: x\r\n\r\nX";
    for (char c : reply) s.Answer(std::string(1, c));
    EXPECT_TRUE(s.client.Has(CS_CONNECTED, true));
    EXPECT_EQ("X", s.client.Received());
}

TEST(HttpProxyStream, KeptAliveChallengeIsAnsweredOnTheSameConnection) {
    // 407 with a five-byte body given in decimal with a leading zero: read
    // as decimal, not as octal.
    Stack s(true);
    ASSERT_TRUE(s.channel->Connect(kTarget));
    s.Up();
    s.Answer("HTTP/1.0 407 Proxy Authentication Required\r\n"
             "Proxy-Authenticate: Basic realm=\"r\"\r\n"
             "Proxy-Connection: Keep-Alive\r\n"
             "Content-Length: 05\r\n\r\n"
             "ab");
    EXPECT_EQ(1u, s.lower->sent.size()) << "body not yet skipped";
    s.Answer("cde");
    ASSERT_EQ(2u, s.lower->sent.size());
    EXPECT_EQ(std::string(kConnectRequest) + kAuthLine + "\r\n", s.lower->sent[1]);
    EXPECT_EQ(0, s.lower->closes);
    s.Answer("HTTP/1.0 200 OK\r\n\r\n");
    EXPECT_TRUE(s.client.Has(CS_CONNECTED, true));
    EXPECT_FALSE(s.log->Contains("s3cret"));
}

TEST(HttpProxyStream, ChallengeWithoutKeepAliveReconnectsWithCredentials) {
    Stack s(true);
    ASSERT_TRUE(s.channel->Connect(kTarget));
    s.Up();
    s.Answer("HTTP/1.0 407 Denied\r\nProxy-Authenticate: Basic realm=\"r\"\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(1, s.lower->closes);
    EXPECT_EQ(HttpsProxyStream::ST_WAIT_CLOSE, s.stream->GetState());
    s.lower->connectedTo = tsSockAddress();
    s.Down();
    EXPECT_EQ(kProxy, s.lower->connectedTo) << "a new attempt";
    EXPECT_EQ(0u, s.Closed());
    s.Up();
    ASSERT_EQ(2u, s.lower->sent.size());
    EXPECT_EQ(std::string(kConnectRequest) + kAuthLine + "\r\n", s.lower->sent[1]);
    // Refused again: the credentials are bad.
    s.Answer("HTTP/1.0 407 Denied\r\nProxy-Authenticate: Basic realm=\"r\"\r\n\r\n");
    EXPECT_EQ(1u, s.Closed());
    EXPECT_TRUE(s.client.Has(CS_CLOSED, false));
}

TEST(HttpProxyStream, ChallengesNotAnsweredEndTheAttempt) {
    struct Case {
        const char* name;
        const char* user;
        const char* challenge;
        const char* logged;
    } cases[] = {
        {"digest only", "alice", "Proxy-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n", nullptr},
        {"ntlm without a user", "", "Proxy-Authenticate: NTLM\r\n", "Transport: Ignoring Proxy-Authenticate: NTLM"},
        {"basic without a user", "", "Proxy-Authenticate: Basic realm=\"r\"\r\n", nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Stack s(true, k.user, k.user[0] ? "pw" : "");
        ASSERT_TRUE(s.channel->Connect(kTarget));
        s.Up();
        s.Answer(std::string("HTTP/1.1 407 No\r\n") + k.challenge + "Connection: keep-alive\r\n\r\n");
        EXPECT_EQ(1u, s.lower->sent.size()) << "no second request";
        EXPECT_TRUE(s.client.Has(CS_CLOSED, false));
        if (k.logged) EXPECT_TRUE(s.log->Contains(k.logged)) << s.log->Text();
    }
}

TEST(HttpProxyStream, BadAnswersCloseWithAClearError) {
    std::string longLine = "X-Long: " + std::string(HttpsProxyStream::kMaxLine, 'a') + "\r\n";
    std::string endless = "HTTP/1.0 200 OK\r\n";
    for (int i = 0; i < 200; ++i) endless += "X-Header: " + std::to_string(i) + "\r\n";
    const std::string kept = "HTTP/1.1 407 Auth\r\nProxy-Authenticate: Basic realm=r\r\nConnection: keep-alive\r\n";
    struct Case {
        const char* name;
        std::string answer;
        const char* logged;
    } cases[] = {
        {"status code not a number", "HTTP/1.0 abc OK\r\n", "bad status line"},
        {"not HTTP", "HTP/1.0 200 OK\r\n", "bad status line"},
        {"no version", "HTTP/ 200 OK\r\n", "bad status line"},
        {"two-digit code", "HTTP/1.0 20 OK\r\n", "bad status line"},
        {"empty line first", "\r\n", "empty line out of place"},
        {"refused", "HTTP/1.0 403 Forbidden\r\n\r\n", "refused the request"},
        {"endless headers", endless, "too many header lines"},
        {"line too long", "HTTP/1.0 200 OK\r\n" + longLine, "line too long"},
        {"hexadecimal length", kept + "Content-Length: 0x10\r\n\r\n", "bad Content-Length"},
        {"negative length", kept + "Content-Length: -1\r\n\r\n", "bad Content-Length"},
        {"huge length", kept + "Content-Length: 99999999999\r\n\r\n", "bad Content-Length"},
        {"chunk size not hex", kept + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", "bad chunk size"},
        {"chunk size too big", kept + "Transfer-Encoding: chunked\r\n\r\nFFFFFFFF\r\n", "bad chunk size"},
        {"chunk longer than said", kept + "Transfer-Encoding: chunked\r\n\r\n3\r\nabcdef\r\n", "longer than its size"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Stack s(true);
        ASSERT_TRUE(s.channel->Connect(kTarget));
        s.Up();
        s.Answer(k.answer);
        EXPECT_TRUE(s.client.Has(CS_CLOSED, false)) << s.log->Text();
        EXPECT_FALSE(s.client.Has(CS_CONNECTED, true));
        EXPECT_TRUE(s.log->Contains(k.logged)) << s.log->Text();
        EXPECT_EQ(HttpsProxyStream::ST_IDLE, s.stream->GetState());
        // The lower channel's own close notice adds no second report.
        s.Down();
        EXPECT_EQ(1u, s.Closed());
    }
}

TEST(HttpProxyStream, ChunkedChallengeBodyIsSkippedByItsChunks) {
    Stack s(true);
    ASSERT_TRUE(s.channel->Connect(kTarget));
    s.Up();
    s.Answer("HTTP/1.1 407 Auth\r\nProxy-Authenticate: Basic realm=r\r\nConnection: keep-alive\r\n"
             "Transfer-Encoding: chunked\r\n\r\n4\r\nab");
    s.Answer("cd\r\n1a;ext=1\r\n" + std::string(26, 'z') + "\r\n0\r\nTrailer: t\r\n\r\n");
    ASSERT_EQ(2u, s.lower->sent.size());
    EXPECT_NE(std::string::npos, s.lower->sent[1].find(kAuthLine));
}

TEST(HttpProxyStream, ForwardingHoldsTheFirstRequestUntilTheProxyTakesIt) {
    Stack s(false);
    ASSERT_TRUE(s.channel->Connect(kTarget));
    s.Up();
    EXPECT_TRUE(s.client.Has(CS_CONNECTED, true)) << "reported as soon as the proxy is reached";
    EXPECT_TRUE(s.lower->sent.empty());
    const std::string post = "POST http://10.1.2.3/up HTTP/1.1\r\nHost: 10.1.2.3\r\nContent-Length: 4\r\n\r\nbody";
    ASSERT_TRUE(s.channel->Send(kTarget, post.data(), post.size()));
    EXPECT_FALSE(s.channel->Send(kTarget, "x", 1)) << "the first request is unanswered";
    ASSERT_EQ(1u, s.lower->sent.size());
    const std::string head = "POST http://10.1.2.3/up HTTP/1.1\r\nHost: 10.1.2.3\r\nContent-Length: 4\r\n";
    EXPECT_EQ(head + "User-Agent: UA/1\r\nPragma: no-cache\r\nProxy-Connection: Keep-Alive\r\n\r\nbody",
              s.lower->sent[0]);
    s.Answer("HTTP/1.1 407 Auth\r\nProxy-Authenticate: Basic realm=r\r\nConnection: keep-alive\r\n"
             "Content-Length: 0\r\n\r\n");
    ASSERT_EQ(2u, s.lower->sent.size());
    EXPECT_EQ(head + "User-Agent: UA/1\r\nPragma: no-cache\r\nProxy-Connection: Keep-Alive\r\n" + kAuthLine +
                  "\r\nbody",
              s.lower->sent[1]);
    // The first answer reaches the client whole, as it came.
    const std::string first = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nKeep-Alive: timeout=5, max=100\r\n\r\nok";
    s.Answer(first);
    EXPECT_EQ(first, s.client.Received());
    // Later requests carry the remembered authorization line.
    const std::string get = "GET http://10.1.2.3/down HTTP/1.1\r\nHost: 10.1.2.3\r\n\r\n";
    ASSERT_TRUE(s.channel->Send(kTarget, get.data(), get.size()));
    EXPECT_EQ(std::string("GET http://10.1.2.3/down HTTP/1.1\r\n") + kAuthLine +
                  "User-Agent: UA/1\r\nProxy-Connection: Keep-Alive\r\nContent-Length: 0\r\nHost: 10.1.2.3\r\n\r\n",
              s.lower->sent[2]);
    s.Answer("HTTP/1.1 200 OK\r\n\r\n");
    EXPECT_EQ(first + "HTTP/1.1 200 OK\r\n\r\n", s.client.Received()) << "later answers reach the client whole";
}

TEST(ProxyAuth, ParsesChallengeParametersAndAnswersBasicOnce) {
    HttpAttributes list;
    const char text[] = " Basic realm=\"a \\\"q\\\" b\", token==, x=y,z";
    ParseAuthParams(text, sizeof text - 1, list);
    ASSERT_EQ(5u, list.size());
    EXPECT_EQ("Basic", list[0].first);
    EXPECT_EQ("realm", list[1].first);
    EXPECT_EQ("a \"q\" b", list[1].second);
    EXPECT_EQ("token==", list[2].first);
    EXPECT_EQ("x", list[3].first);
    EXPECT_EQ("y", list[3].second);
    EXPECT_EQ("z", list[4].first);

    std::unique_ptr<ProxyAuthContext> context;
    std::string response, scheme;
    SecretText password(std::make_unique<PlainSecretTextImpl>("open sesame"));
    const char basic[] = "Basic realm=x";
    EXPECT_EQ(AUTH_ANSWER, BuildProxyAuth(basic, sizeof basic - 1, kProxy, "CONNECT", "/", "Aladdin", password,
                                          context, response, scheme));
    EXPECT_EQ("Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==", response);  // RFC 7617's example
    EXPECT_EQ(AUTH_BAD_CREDENTIALS, BuildProxyAuth(basic, sizeof basic - 1, kProxy, "CONNECT", "/", "Aladdin",
                                                   password, context, response, scheme));
    const char digest[] = "Digest realm=x";
    EXPECT_EQ(AUTH_IGNORE, BuildProxyAuth(digest, sizeof digest - 1, kProxy, "CONNECT", "/", "Aladdin", password,
                                          context, response, scheme));
    EXPECT_EQ("", Base64Encode("", 0));
    EXPECT_EQ("Zm8=", Base64Encode("fo", 2));
    EXPECT_EQ("Zm9v", Base64Encode("foo", 3));
}

}  // namespace
