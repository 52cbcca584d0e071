#include "engine/signalling/sip/engine/sip_engine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/transport/route/route_manager.h"
#include "tests/engine/signalling/sip/call_sink.h"
#include "tests/engine/signalling/sip/run_on.h"
#include "tests/engine/signalling/sip/sipp_runner.h"
#include "tests/engine/signalling/sip/udp_engine_fixture.h"
#include "tests/engine/transport/tls_server_fixture.h"
#include "tests/support/test_certificates.h"

namespace {

using namespace Norvan;
using sip_test::RunOn;
using transport_test::TlsServer;

// The header line "Name: ..." of a message, without its CR LF.
std::string Header(const std::string& message, const std::string& name) {
    size_t at = message.find("\r\n" + name + ":");
    if (at == std::string::npos) return std::string();
    at += 2;
    return message.substr(at, message.find("\r\n", at) - at);
}

// The first whole message from `from` on that starts with `start`, its body
// read up to its Content-Length; empty when none arrives in time.
std::string ReadMessage(TlsServer& peer, const std::string& start, size_t from = 0) {
    if (!peer.ReadUntil(start, 10000, from)) return std::string();
    size_t begin = peer.Output().find(start, from);
    if (!peer.ReadUntil("\r\n\r\n", 10000, begin)) return std::string();
    size_t end = peer.Output().find("\r\n\r\n", begin) + 4;
    std::string length = Header(peer.Output().substr(begin, end - begin), "Content-Length");
    size_t body = length.empty() ? 0 : size_t(std::atoi(length.c_str() + length.find(':') + 1));
    for (int i = 0; i < 200 && peer.Output().size() < end + body; ++i) peer.ReadUntil("\r\n\r\n", 50, end);
    if (peer.Output().size() < end + body) return std::string();
    return peer.Output().substr(begin, end + body - begin);
}

// Our answer to a request read from the peer.
std::string Answer(const std::string& request, const std::string& status, const std::string& toTag,
                   const std::string& tail) {
    std::string to = Header(request, "To");
    if (!toTag.empty() && to.find(";tag=") == std::string::npos) to += ";tag=" + toTag;
    return "SIP/2.0 " + status + "\r\n" + Header(request, "Via") + "\r\n" + Header(request, "From") + "\r\n" + to +
           "\r\n" + Header(request, "Call-ID") + "\r\n" + Header(request, "CSeq") + "\r\n" + tail;
}

// Our engine on a "Tcp-Tls" route without registrar. It cannot listen (the
// TLS layer is a client only), so Start fails that route; an outgoing call
// still connects to the peer itself and starts TLS on that connection, with
// the peer's certificate checked against the configured authority and the
// host of the peer's URI.
class SipTlsCallTest : public sip_test::UdpEngineTest {
protected:
    // One authority for 127.0.0.1, another for a different name, both
    // trusted; and a self-signed certificate for 127.0.0.1. Made once.
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/lc-siptls-XXXXXX";
        dir = mkdtemp(pattern);
        made = test_support::MakeTestCertificates(dir, "127.0.0.1") &&
               std::system(("mkdir '" + dir + "/other'").c_str()) == 0 &&
               test_support::MakeTestCertificates(dir + "/other", "sip.other.example") &&
               std::system(("cd '" + dir + "' && cat ca.pem other/ca.pem > trust.pem && openssl req -x509 "
                            "-newkey rsa:2048 -nodes -keyout self.key -out self.pem -days 2 -subj /CN=127.0.0.1 "
                            "-addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1")
                               .c_str()) == 0;
    }
    static void TearDownTestSuite() {
        if (std::system(("rm -rf '" + dir + "'").c_str()) != 0) {
        }
    }
    void SetUp() override {
        ASSERT_TRUE(made) << "test certificates could not be made in " << dir;
        sip_test::UdpEngineTest::SetUp();
    }
    const char* Protocol() const override { return "Tcp-Tls"; }
    void PrepareTransport() override { transport->SetParam("tls.caFile", (dir + "/" + TrustFile()).c_str()); }
    virtual const char* TrustFile() const { return "trust.pem"; }
    int32_t ExpectedStart() const override { return kSignFailed; }

    bool StartPeer(TlsServer& peer, const std::string& cert, const std::string& key) {
        return peer.Start({"-cert", dir + "/" + cert, "-key", dir + "/" + key}, true);
    }
    uint32_t Call(const TlsServer& peer, std::string uri = std::string()) {
        uint32_t id = 0;
        if (uri.empty()) uri = "sip:bob@127.0.0.1:" + std::to_string(peer.Port());
        RunOn(manager, [&] {
            EXPECT_EQ(kSignOk, engine->InitiateCall(uri.c_str(), &id, false, false, false, nullptr));
            sip_test::GiveAudioPort(engine.get(), id, 20000);
        });
        return id;
    }

    static std::string dir;
    static bool made;
};

std::string SipTlsCallTest::dir;
bool SipTlsCallTest::made = false;

TEST_F(SipTlsCallTest, TheRouteDoesNotListen) {
    EXPECT_FALSE(sip_test::TcpPortListening(port));
    RunOn(manager, [&] { EXPECT_STREQ("ssltcp", engine->Channel()->GetProtocolName()); });
}

TEST_F(SipTlsCallTest, AnOutgoingCallRunsOverItsOwnTlsConnection) {
    // The peer reads every request of the call decrypted: INVITE, ACK and
    // our BYE arrive on the one TLS connection. When the peer goes away
    // instead, the closed connection ends the call.
    for (bool weHangUp : {true, false}) {
        SCOPED_TRACE(weHangUp ? "we hang up" : "peer goes away");
        sink.Note([&] { sink.events.clear(); });
        auto peer = std::make_unique<TlsServer>();
        ASSERT_TRUE(StartPeer(*peer, "server.pem", "server.key")) << peer->Output();
        uint32_t id = Call(*peer);
        std::string invite = ReadMessage(*peer, "INVITE sip:bob@127.0.0.1:");
        ASSERT_FALSE(invite.empty()) << peer->Output();
        EXPECT_EQ(0u, Header(invite, "Via").find("Via: SIP/2.0/TLS ")) << invite;
        EXPECT_NE(std::string::npos, Header(invite, "Contact").find(";transport=tcp>")) << invite;
        EXPECT_NE(std::string::npos, invite.find("\r\n\r\nv=0\r\n")) << invite;
        const std::string sdp = "v=0\r\no=bob 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                                "m=audio 6000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
        ASSERT_TRUE(peer->Write(Answer(invite, "200 OK", "bobtls",
                                       "Contact: <sip:bob@127.0.0.1:" + std::to_string(peer->Port()) +
                                           ";transport=tls>\r\nContent-Type: application/sdp\r\nContent-Length: " +
                                           std::to_string(sdp.size()) + "\r\n\r\n" + sdp)));
        ASSERT_TRUE(sink.WaitEvents(2, 10000)) << peer->Output();
        EXPECT_EQ((std::vector<int32_t>{ece_OUTGOING_CALL, ece_ESTABLISHED}), sink.Events());
        size_t after = peer->Output().find(invite) + invite.size();
        std::string ack = ReadMessage(*peer, "ACK sip:", after);
        ASSERT_FALSE(ack.empty()) << peer->Output();
        EXPECT_NE(std::string::npos, Header(ack, "To").find(";tag=bobtls")) << ack;

        if (weHangUp) {
            RunOn(manager, [&] { EXPECT_EQ(kSignOk, engine->TerminateCall(id)); });
            std::string bye = ReadMessage(*peer, "BYE sip:bob@127.0.0.1:", after);
            ASSERT_FALSE(bye.empty()) << peer->Output();
            EXPECT_EQ(0u, Header(bye, "Via").find("Via: SIP/2.0/TLS ")) << bye;
            EXPECT_EQ(Header(invite, "Call-ID"), Header(bye, "Call-ID"));
        } else {
            peer.reset();
        }
        ASSERT_TRUE(sink.WaitEvents(3, 10000));
        EXPECT_EQ(ece_TERMINATED, sink.Events()[2]);
        RunOn(manager, [&] { EXPECT_EQ(kSignBadArgument, engine->TerminateCall(id)); });
    }
}

TEST_F(SipTlsCallTest, APeerWhoseCertificateFailsTheCheckGetsNothing) {
    // The call ends without ever being outgoing, and not one byte of SIP
    // reaches the peer.
    struct {
        const char* why;
        const char* cert;
        const char* key;
    } cases[] = {
        {"issued for another name", "other/server.pem", "other/server.key"},
        {"chained to no trusted authority", "self.pem", "self.key"},
    };
    for (const auto& c : cases) {
        sink.Note([&] { sink.events.clear(); });
        TlsServer peer;
        ASSERT_TRUE(StartPeer(peer, c.cert, c.key)) << c.why << "\n" << peer.Output();
        uint32_t id = Call(peer);
        ASSERT_TRUE(sink.WaitEvents(1, 10000)) << c.why << "\n" << peer.Output();
        EXPECT_EQ((std::vector<int32_t>{ece_TERMINATED}), sink.Events()) << c.why;
        RunOn(manager, [&] { EXPECT_EQ(kSignBadArgument, engine->TerminateCall(id)); });
        peer.ReadUntil("SIP/2.0", 300);  // whatever is still on its way
        EXPECT_EQ(std::string::npos, peer.Output().find("SIP/2.0")) << c.why << "\n" << peer.Output();
    }
}

// A trust file that cannot be read: TLS cannot start, so the call ends
// before anything is sent.
class SipTlsWithoutTrustTest : public SipTlsCallTest {
protected:
    const char* TrustFile() const override { return "missing.pem"; }
};

TEST_F(SipTlsWithoutTrustTest, ACallWhoseTlsCannotStartEnds) {
    TlsServer peer;
    ASSERT_TRUE(StartPeer(peer, "server.pem", "server.key")) << peer.Output();
    uint32_t id = Call(peer);
    ASSERT_TRUE(sink.WaitEvents(1, 10000)) << peer.Output();
    EXPECT_EQ((std::vector<int32_t>{ece_TERMINATED}), sink.Events());
    RunOn(manager, [&] { EXPECT_EQ(kSignBadArgument, engine->TerminateCall(id)); });
    peer.ReadUntil("SIP/2.0", 300);
    EXPECT_EQ(std::string::npos, peer.Output().find("SIP/2.0")) << peer.Output();
}

// With an outbound proxy the connection goes to the proxy, so its
// certificate must name the proxy, whatever host the callee's URI has.
class SipTlsProxyTest : public SipTlsCallTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.Start({"-cert", dir + "/server.pem", "-key", dir + "/server.key"}, true)) << peer.Output();
        SipTlsCallTest::SetUp();
    }
    void Configure(tsSipSignallingConfiguration& c) override {
        c.proxy.host = "127.0.0.1";
        c.proxy.port = peer.Port();
    }
    TlsServer peer;
};

TEST_F(SipTlsProxyTest, TheProxysCertificateIsCheckedAgainstTheProxyHost) {
    Call(peer, "sip:bob@sip.other.example");
    std::string invite = ReadMessage(peer, "INVITE sip:bob@sip.other.example");
    ASSERT_FALSE(invite.empty()) << peer.Output();
    EXPECT_EQ("Route: <sip:127.0.0.1;lr>", Header(invite, "Route")) << invite;
    ASSERT_TRUE(sink.WaitEvents(1, 5000));
    EXPECT_EQ((std::vector<int32_t>{ece_OUTGOING_CALL}), sink.Events());
}

TEST_F(SipTlsCallTest, ASipsUriIsRefusedWithoutTheSipsPolicy) {
    uint32_t id = 0;
    RunOn(manager, [&] {
        EXPECT_EQ(kSignBadArgument, engine->InitiateCall("sips:bob@127.0.0.1:5061", &id, false, false, false, nullptr));
    });
    EXPECT_TRUE(sink.Events().empty());
}

// SIPS always, which holds on a TLS route: a "sip:" callee is refused, a
// "sips:" one is called with a "sips:" Contact and we are "sips:" ourselves.
class SipTlsSipsTest : public SipTlsCallTest {
protected:
    void Configure(tsSipSignallingConfiguration& c) override { c.sipsPolicy = SP_ALWAYS_SIPS; }
};

TEST_F(SipTlsSipsTest, OnlySipsUrisAreCalled) {
    TlsServer peer;
    ASSERT_TRUE(StartPeer(peer, "server.pem", "server.key")) << peer.Output();
    const std::string target = "bob@127.0.0.1:" + std::to_string(peer.Port());
    RunOn(manager, [&] {
        uint32_t id = 0;
        EXPECT_EQ(kSignBadArgument, engine->InitiateCall(("sip:" + target).c_str(), &id, false, false, false, nullptr));
        char uri[64];
        uint64_t length = sizeof uri;
        ASSERT_EQ(kSignOk, engine->GetLocalUri(uri, &length));
        EXPECT_STREQ("sips:alice@127.0.0.1", uri);
    });
    Call(peer, "sips:" + target);
    std::string invite = ReadMessage(peer, "INVITE sips:" + target);
    ASSERT_FALSE(invite.empty()) << peer.Output();
    EXPECT_EQ(0u, Header(invite, "Contact").find("Contact: <sips:alice@")) << invite;
}

// Routes "Tcp-Tls" then "Tcp": the TLS route cannot listen, so the engine
// moves on and listens on TCP, in the clear.
class SipTlsThenTcpTest : public SipTlsCallTest {
protected:
    tTransportChannelPtr SignallingChannel() override {
        routes = transport->CreateTransportManager();
        routes->AddRoute("Tcp-Tls;Tcp");
        return routes->CreateSerialChannel();
    }
    int32_t ExpectedStart() const override { return kSignOk; }
    void TearDown() override {
        // The routes go before the task manager they run on.
        RunOn(manager, [&] { engine.reset(); });
        routes = nullptr;
        SipTlsCallTest::TearDown();
    }
    tTransportManagerPtr routes;
};

TEST_F(SipTlsThenTcpTest, TheEngineListensOnTheNextRoute) {
    EXPECT_TRUE(sip_test::WaitTcpPortListening(port, 5000));
    EXPECT_TRUE(sink.WaitRegistered(5000));
    RunOn(manager, [&] { EXPECT_STREQ("Tcp", engine->Channel()->GetProtocolName()); });
}

}  // namespace
