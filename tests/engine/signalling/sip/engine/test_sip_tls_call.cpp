/*
 * Runs SIP calls over TLS between the engine and OpenSSL peers: a TlsServer takes the calls we
 * make, a TlsClient makes calls to us, and the tests read and write the decrypted SIP text
 * themselves. The base fixture makes the certificates once per suite, hands their paths to the
 * transport in PrepareTransport and builds bob's messages. Derived fixtures override its hooks to
 * change the trust file, the server certificate, the client certificate rule, the proxy, the SIPS
 * policy or the routes. Orders to the engine go through RunOn on the manager, and what becomes of
 * a call is read from the sink's events and from the peer's output.
 */
#include "engine/signalling/sip/engine/sip_engine.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
#include "tests/engine/transport/tls_client_fixture.h"
#include "tests/engine/transport/tls_server_fixture.h"
#include "tests/support/test_certificates.h"

namespace {

using namespace Norvan;
using sip_test::RunOn;
using transport_test::TlsClient;
using transport_test::TlsServer;

// The header line "Name: ..." of a message, without its CR LF.
std::string Header(const std::string& message, const std::string& name) {
    // The CR LF before the name keeps the start line and text inside other headers from matching.
    // The name is case-sensitive, and of several equal headers the first is taken. From "\r\nCSeq:
    // 1 BYE\r\n" the result for "CSeq" is "CSeq: 1 BYE", name included.
    size_t at = message.find("\r\n" + name + ":");
    if (at == std::string::npos) return std::string();
    at += 2;
    return message.substr(at, message.find("\r\n", at) - at);
}

// The first whole message from `from` on that starts with `start`, its body
// read up to its Content-Length; empty when none arrives in time.
std::string ReadMessage(TlsServer& peer, const std::string& start, size_t from = 0) {
    // Positions in the peer's output are kept from one read to the next, here and in the callers,
    // which relies on new text only being appended.
    if (!peer.ReadUntil(start, 10000, from)) return std::string();
    size_t begin = peer.Output().find(start, from);
    if (!peer.ReadUntil("\r\n\r\n", 10000, begin)) return std::string();
    size_t end = peer.Output().find("\r\n\r\n", begin) + 4;
    std::string length = Header(peer.Output().substr(begin, end - begin), "Content-Length");
    // Header gives the whole line, so the number starts after the colon; atoi skips the space.
    // "Content-Length: 142" gives 142, and a message without the header counts as having no body.
    size_t body = length.empty() ? 0 : size_t(std::atoi(length.c_str() + length.find(':') + 1));
    // An SDP body has no blank line, so each read usually runs its full 50 ms and takes in
    // whatever arrived; 200 rounds make about 10 s. A blank line found after `end` belongs to a
    // later message, and then the body is already complete.
    for (int i = 0; i < 200 && peer.Output().size() < end + body; ++i) peer.ReadUntil("\r\n\r\n", 50, end);
    if (peer.Output().size() < end + body) return std::string();
    return peer.Output().substr(begin, end + body - begin);
}

// Our answer to a request read from the peer.
std::string Answer(const std::string& request, const std::string& status, const std::string& toTag,
                   const std::string& tail) {
    // A tag is added only where the request has none: the answer to an INVITE sets ours, while a
    // request inside the dialog keeps the tag it came with. The tail has to bring the remaining
    // headers, the blank line and the body.
    std::string to = Header(request, "To");
    if (!toTag.empty() && to.find(";tag=") == std::string::npos) to += ";tag=" + toTag;
    return "SIP/2.0 " + status + "\r\n" + Header(request, "Via") + "\r\n" + Header(request, "From") + "\r\n" + to +
           "\r\n" + Header(request, "Call-ID") + "\r\n" + Header(request, "CSeq") + "\r\n" + tail;
}

// Our engine on a "Tcp-Tls" route without registrar. It listens for TLS on
// its SIP port with a certificate for 127.0.0.1; an outgoing call connects
// to the peer itself and starts TLS on that connection, with the peer's
// certificate checked against the configured authority and the host of the
// peer's URI.
class SipTlsCallTest : public sip_test::UdpEngineTest {
protected:
    // One authority for 127.0.0.1, another for a different name, both
    // trusted; and a self-signed certificate for 127.0.0.1. Made once.
    static void SetUpTestSuite() {
        // mkdtemp writes the final name into the pattern, so this must be an array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/lc-siptls-XXXXXX";
        dir = mkdtemp(pattern);
        made = test_support::MakeTestCertificates(dir, "127.0.0.1") &&
               std::system(("mkdir '" + dir + "/other'").c_str()) == 0 &&
               test_support::MakeTestCertificates(dir + "/other", "sip.other.example") &&
               std::system(("cd '" + dir +
                            "' && cat ca.pem other/ca.pem > trust.pem && openssl req -x509 "
                            "-newkey rsa:2048 -nodes -keyout self.key -out self.pem -days 2 -subj /CN=127.0.0.1 "
                            "-addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1 && openssl req -newkey rsa:2048 "
                            "-nodes -keyout caller.key -out caller.csr -subj /CN=bob.example >/dev/null 2>&1 && "
                            "openssl x509 -req -in caller.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out "
                            "caller.pem -days 2 >/dev/null 2>&1")
                               .c_str()) == 0;
    }
    static void TearDownTestSuite() {
        // A folder that cannot be removed does not fail the tests; the empty branch only takes the
        // result, which glibc marks as one that must be used.
        if (std::system(("rm -rf '" + dir + "'").c_str()) != 0) {
        }
    }
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against an
        // engine without its certificates.
        ASSERT_TRUE(made) << "test certificates could not be made in " << dir;
        sip_test::UdpEngineTest::SetUp();
    }
    const char* Protocol() const override { return "Tcp-Tls"; }
    // Reads the three hooks below, so a derived fixture changes the TLS set-up by overriding one
    // of them and leaves the rest as it is.
    void PrepareTransport() override {
        transport->SetParam("tls.caFile", (dir + "/" + TrustFile()).c_str());
        // Only the listening side needs a certificate and key of our own; checking a peer we call
        // needs just the authority file.
        if (Serves()) {
            transport->SetParam("tls.certFile", (dir + "/server.pem").c_str());
            transport->SetParam("tls.keyFile", (dir + "/server.key").c_str());
        }
        transport->SetParam("tls.requireClientCert", RequireClientCert() ? "yes" : "no");
    }
    virtual const char* TrustFile() const { return "trust.pem"; }
    virtual bool Serves() const { return true; }
    virtual bool RequireClientCert() const { return false; }

    // openssl s_client on our SIP port, checking our certificate against the
    // test authority and the address 127.0.0.1.
    bool Connect(TlsClient& peer, const char* cert = nullptr, const std::string& tag = "c") {
        std::vector<std::string> args = {"-CAfile", dir + "/ca.pem", "-verify_ip", "127.0.0.1"};
        // `cert` is a base name: "caller" stands for caller.pem and caller.key, and null presents
        // no certificate. The tag keeps the error files of several clients apart.
        if (cert) args.insert(args.end(), {"-cert", dir + "/" + cert + ".pem", "-key", dir + "/" + cert + ".key"});
        return peer.Start(uint16_t(port), args, dir + "/s_client-" + tag + ".err");
    }
    // bob's INVITE to us over TLS, offering PCMU on port 7000.
    std::string Invite(const std::string& callId) const {
        // bob opens no listener on port 5999, which his Via and Contact name, so answers and our
        // BYE can reach him only over the connection he opened.
        const std::string sdp =
            "v=0\r\no=bob 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
            "m=audio 7000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
        const std::string us = "sip:alice@127.0.0.1:" + std::to_string(port);
        return "INVITE " + us + " SIP/2.0\r\nVia: SIP/2.0/TLS 127.0.0.1:5999;branch=z9hG4bK-" + callId +
               "\r\nFrom: \"Bob\" <sip:bob@127.0.0.1:5999>;tag=bob1\r\nTo: <" + us + ">\r\nCall-ID: " + callId +
               "\r\nCSeq: 1 INVITE\r\nContact: <sip:bob@127.0.0.1:5999;transport=tls>\r\nMax-Forwards: 70\r\n"
               "Content-Type: application/sdp\r\nContent-Length: " +
               std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
    }
    // bob's request in the dialog that `answer` (our 200) set up.
    std::string InDialog(const std::string& method, int cseq, const std::string& answer,
                         const std::string& callId) const {
        // The To line comes from our 200 because it carries our tag; together with bob's tag and
        // the Call-ID of Invite() it names the dialog. An ACK repeats the INVITE's CSeq number, 1,
        // and the BYE takes 2. With the method in the branch, each request is a transaction of its
        // own.
        return method + " sip:alice@127.0.0.1:" + std::to_string(port) +
               ";transport=tls SIP/2.0\r\nVia: SIP/2.0/TLS 127.0.0.1:5999;branch=z9hG4bK-" + method + callId +
               "\r\nFrom: \"Bob\" <sip:bob@127.0.0.1:5999>;tag=bob1\r\n" + Header(answer, "To") +
               "\r\nCall-ID: " + callId + "\r\nCSeq: " + std::to_string(cseq) + " " + method +
               "\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    }

    bool StartPeer(TlsServer& peer, const std::string& cert, const std::string& key) {
        return peer.Start({"-cert", dir + "/" + cert, "-key", dir + "/" + key}, true);
    }
    // Returns once the call has started, before TLS is up. A handshake that fails later shows as
    // an event and not in the result checked here.
    uint32_t Call(const TlsServer& peer, std::string uri = std::string()) {
        uint32_t id = 0;
        if (uri.empty()) uri = "sip:bob@127.0.0.1:" + std::to_string(peer.Port());
        RunOn(manager, [&] {
            EXPECT_EQ(kSignOk, engine->InitiateCall(uri.c_str(), &id, false, false, false, nullptr));
            sip_test::GiveAudioPort(engine.get(), id, 20000);
        });
        return id;
    }

    // Shared by the tests of a suite. Each derived fixture is a suite of its own to gtest, so the
    // folder is made anew for it after the previous suite has removed its own.
    static std::string dir;
    static bool made;
};

std::string SipTlsCallTest::dir;
bool SipTlsCallTest::made = false;

TEST_F(SipTlsCallTest, TheRouteListensForTlsOnly) {
    // Ready without registrar once it listens; a TLS client verifies our
    // certificate and is answered; SIP in the clear on that port is not.
    EXPECT_TRUE(sip_test::WaitTcpPortListening(port, 5000));
    EXPECT_TRUE(sink.WaitRegistered(5000));
    RunOn(manager, [&] { EXPECT_STREQ("ssltcp", engine->Channel()->GetProtocolName()); });

    const std::string options =
        "OPTIONS sip:alice@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/TLS 127.0.0.1:5999;"
        "branch=z9hG4bK-o1\r\nFrom: <sip:bob@127.0.0.1>;tag=o1\r\nTo: <sip:alice@127.0.0.1>"
        "\r\nCall-ID: o1\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    TlsClient peer;
    ASSERT_TRUE(Connect(peer));
    ASSERT_TRUE(peer.Write(options));
    ASSERT_TRUE(peer.ReadUntil("SIP/2.0 ", 10000)) << peer.Diagnostics();
    // s_client reports this for a certificate it accepts, so the answer above came over a
    // connection the client had verified.
    EXPECT_NE(std::string::npos, peer.Diagnostics().find("verify return:1")) << peer.Diagnostics();

    // The same request goes out without TLS, so only the missing handshake makes the difference.
    int clear = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = htonl(0x7F000001u);
    ASSERT_EQ(0, connect(clear, reinterpret_cast<sockaddr*>(&sa), sizeof sa));
    ASSERT_EQ(ssize_t(options.size()), send(clear, options.data(), options.size(), MSG_NOSIGNAL));
    // Bounds the read below. On a timeout recv gives -1, so the 0 expected after the loop means
    // the engine closed the connection.
    timeval tv{10, 0};
    setsockopt(clear, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string got;
    char buffer[512];
    ssize_t n;
    while ((n = recv(clear, buffer, sizeof buffer, 0)) > 0) got.append(buffer, size_t(n));
    close(clear);
    EXPECT_EQ(0, n) << "the clear connection was not ended";
    // The TLS side may send an alert before it closes, so the check is for SIP text and not for an
    // empty reply.
    EXPECT_EQ(std::string::npos, got.find("SIP/2.0")) << got;
}

TEST_F(SipTlsCallTest, ADirectCallComesInOverTls) {
    // bob calls us on our TLS port: the call rings, we answer with a TLS
    // Contact, bob's ACK and the BYE, whoever sends it, use that connection.
    for (bool weHangUp : {true, false}) {
        SCOPED_TRACE(weHangUp ? "we hang up" : "bob hangs up");
        // The event counts below are per round, so what the first round left has to go.
        sink.Note([&] {
            sink.events.clear();
            sink.added.clear();
            sink.removed = 0;
        });
        // The Via branch and the client's error file are derived from the Call-ID as well. With
        // the same one, the second INVITE would repeat the first one's identifiers.
        const std::string callId = weHangUp ? "in-tls-1" : "in-tls-2";
        TlsClient bob;
        ASSERT_TRUE(Connect(bob, nullptr, callId));
        ASSERT_TRUE(bob.Write(Invite(callId)));
        ASSERT_TRUE(bob.ReadUntil("SIP/2.0 180 ", 10000)) << bob.Output() << bob.Diagnostics();
        ASSERT_TRUE(sink.WaitEvents(1, 10000));
        EXPECT_EQ(ece_INCOMING_CALL, sink.Events()[0]);
        const uint32_t id = sink.LastCall();
        RunOn(manager, [&] {
            EXPECT_EQ(kSignOk, engine->AcceptIncomingCall(id, false, false, false, nullptr));
            sip_test::GiveAudioPort(engine.get(), id, 21000);
        });
        std::string ok;
        // Looks for the 200 that answers the INVITE and passes over any other by its CSeq. Each
        // round waits for the headers to be complete before cutting them out, and the next search
        // starts one character past the last hit so that it cannot find it again.
        for (size_t from = 0; ok.empty() || ok.find("CSeq: 1 INVITE") == std::string::npos;) {
            ASSERT_TRUE(bob.ReadUntil("SIP/2.0 200 ", 10000, from)) << bob.Output();
            size_t at = bob.Output().find("SIP/2.0 200 ", from);
            ASSERT_TRUE(bob.ReadUntil("\r\n\r\n", 10000, at)) << bob.Output();
            ok = bob.Output().substr(at, bob.Output().find("\r\n\r\n", at) + 4 - at);
            from = at + 1;
        }
        EXPECT_EQ("Via: SIP/2.0/TLS 127.0.0.1:5999;branch=z9hG4bK-" + callId, Header(ok, "Via")) << ok;
        EXPECT_NE(std::string::npos, Header(ok, "Contact").find(":" + std::to_string(port) + ";transport=tls>")) << ok;
        EXPECT_NE(std::string::npos, Header(ok, "To").find(";tag=")) << ok;
        ASSERT_TRUE(bob.Write(InDialog("ACK", 1, ok, callId)));
        ASSERT_TRUE(sink.WaitEvents(2, 10000)) << bob.Output();
        EXPECT_EQ(ece_ESTABLISHED, sink.Events()[1]);
        // The output already holds the 200 to the INVITE, so the searches below start here and see
        // only what the hang-up brings.
        const size_t after = bob.Output().size();
        if (weHangUp) {
            RunOn(manager, [&] { EXPECT_EQ(kSignOk, engine->TerminateCall(id)); });
            // The request URI is the Contact from bob's INVITE, transport parameter included.
            ASSERT_TRUE(bob.ReadUntil("BYE sip:bob@127.0.0.1:5999;transport=tls SIP/2.0", 10000, after))
                << bob.Output();
        } else {
            ASSERT_TRUE(bob.Write(InDialog("BYE", 2, ok, callId)));
            ASSERT_TRUE(bob.ReadUntil("CSeq: 2 BYE", 10000, after)) << bob.Output();
            // The status line comes before the CSeq line waited for above, so it is already in the
            // output by now.
            EXPECT_NE(std::string::npos, bob.Output().find("SIP/2.0 200 ", after)) << bob.Output();
        }
        ASSERT_TRUE(sink.WaitEvents(3, 10000));
        EXPECT_EQ(ece_TERMINATED, sink.Events()[2]);
        std::lock_guard<std::mutex> hold(sink.mutex);
        ASSERT_EQ(1u, sink.added.size());
        EXPECT_EQ(7000, sink.added[0].rtp.port);
    }
}

TEST_F(SipTlsCallTest, AnOutgoingCallRunsOverItsOwnTlsConnection) {
    // The peer reads every request of the call decrypted: INVITE, ACK and
    // our BYE arrive on the one TLS connection. When the peer goes away
    // instead, the closed connection ends the call.
    for (bool weHangUp : {true, false}) {
        SCOPED_TRACE(weHangUp ? "we hang up" : "peer goes away");
        sink.Note([&] { sink.events.clear(); });
        // Held by pointer so that the second round can destroy the peer in the middle of the call,
        // which closes its connection.
        auto peer = std::make_unique<TlsServer>();
        ASSERT_TRUE(StartPeer(*peer, "server.pem", "server.key")) << peer->Output();
        uint32_t id = Call(*peer);
        std::string invite = ReadMessage(*peer, "INVITE sip:bob@127.0.0.1:");
        ASSERT_FALSE(invite.empty()) << peer->Output();
        EXPECT_EQ(0u, Header(invite, "Via").find("Via: SIP/2.0/TLS ")) << invite;
        EXPECT_NE(std::string::npos, Header(invite, "Contact").find(":" + std::to_string(port) + ";transport=tls>"))
            << invite;
        EXPECT_NE(std::string::npos, invite.find("\r\n\r\nv=0\r\n")) << invite;
        const std::string sdp = "v=0\r\no=bob 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                                "m=audio 6000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
        ASSERT_TRUE(peer->Write(Answer(invite, "200 OK", "bobtls",
                                       "Contact: <sip:bob@127.0.0.1:" + std::to_string(peer->Port()) +
                                           ";transport=tls>\r\nContent-Type: application/sdp\r\nContent-Length: " +
                                           std::to_string(sdp.size()) + "\r\n\r\n" + sdp)));
        ASSERT_TRUE(sink.WaitEvents(2, 10000)) << peer->Output();
        EXPECT_EQ((std::vector<int32_t>{ece_OUTGOING_CALL, ece_ESTABLISHED}), sink.Events());
        // ReadMessage returned an exact piece of the output, so it can be found again; later
        // requests are searched for behind it.
        size_t after = peer->Output().find(invite) + invite.size();
        std::string ack = ReadMessage(*peer, "ACK sip:", after);
        ASSERT_FALSE(ack.empty()) << peer->Output();
        // The tag that Answer() put into the 200 has to come back in the ACK.
        EXPECT_NE(std::string::npos, Header(ack, "To").find(";tag=bobtls")) << ack;

        if (weHangUp) {
            RunOn(manager, [&] { EXPECT_EQ(kSignOk, engine->TerminateCall(id)); });
            std::string bye = ReadMessage(*peer, "BYE sip:bob@127.0.0.1:", after);
            ASSERT_FALSE(bye.empty()) << peer->Output();
            EXPECT_EQ(0u, Header(bye, "Via").find("Via: SIP/2.0/TLS ")) << bye;
            // Whole header lines are compared; the same Call-ID ties the BYE to this call.
            EXPECT_EQ(Header(invite, "Call-ID"), Header(bye, "Call-ID"));
        } else {
            peer.reset();
        }
        ASSERT_TRUE(sink.WaitEvents(3, 10000));
        EXPECT_EQ(ece_TERMINATED, sink.Events()[2]);
        // After either ending the id no longer names a call.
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
        // Expected to run out its 300 ms, so the result is not looked at; the output is checked
        // afterwards.
        peer.ReadUntil("SIP/2.0", 300);  // whatever is still on its way
        EXPECT_EQ(std::string::npos, peer.Output().find("SIP/2.0")) << c.why << "\n" << peer.Output();
    }
}

// A trust file that cannot be read: TLS cannot start, so the call ends
// before anything is sent.
class SipTlsWithoutTrustTest : public SipTlsCallTest {
protected:
    // SetUpTestSuite makes no file of this name. The peer in the test below uses the same good
    // certificate as in the successful calls, so the trust file alone makes the call fail.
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
        // Configure() reads the proxy's port while the base fixture sets up the engine, so the
        // proxy has to be running before that.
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
    // The request URI keeps the callee and the Route header names the proxy; "lr" marks loose
    // routing, which leaves the request URI alone.
    EXPECT_EQ("Route: <sip:127.0.0.1;lr>", Header(invite, "Route")) << invite;
    ASSERT_TRUE(sink.WaitEvents(1, 5000));
    // The proxy never answers, so the call stays outgoing.
    EXPECT_EQ((std::vector<int32_t>{ece_OUTGOING_CALL}), sink.Events());
}

TEST_F(SipTlsCallTest, ASipsUriIsRefusedWithoutTheSipsPolicy) {
    uint32_t id = 0;
    RunOn(manager, [&] {
        EXPECT_EQ(kSignBadArgument, engine->InitiateCall("sips:bob@127.0.0.1:5061", &id, false, false, false, nullptr));
    });
    // The refusal is the return value alone; no call was made, so no event follows.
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
        // The same address is called with "sips:" further down, so it is the scheme alone that
        // gets this call refused.
        EXPECT_EQ(kSignBadArgument, engine->InitiateCall(("sip:" + target).c_str(), &id, false, false, false, nullptr));
        char uri[64];
        // Hands in the size of the buffer.
        uint64_t length = sizeof uri;
        ASSERT_EQ(kSignOk, engine->GetLocalUri(uri, &length));
        EXPECT_STREQ("sips:alice@127.0.0.1", uri);
    });
    Call(peer, "sips:" + target);
    std::string invite = ReadMessage(peer, "INVITE sips:" + target);
    ASSERT_FALSE(invite.empty()) << peer.Output();
    EXPECT_EQ(0u, Header(invite, "Contact").find("Contact: <sips:alice@")) << invite;
}

// Client certificates required: only a caller whose certificate chains to
// our trust gets its INVITE heard.
class SipTlsClientCertTest : public SipTlsCallTest {
protected:
    bool RequireClientCert() const override { return true; }
};

TEST_F(SipTlsClientCertTest, OnlyATrustedCallerRings) {
    struct {
        const char* who;
        const char* cert;
        bool rings;
    } cases[] = {
        {"trusted certificate", "caller", true},
        {"self-signed certificate", "self", false},
        {"no certificate", nullptr, false},
    };
    int n = 0;
    // Each round has its own Call-ID, "cert-1" to "cert-3", which also names the client's error
    // file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        sink.Note([&] { sink.events.clear(); });
        const std::string callId = "cert-" + std::to_string(++n);
        TlsClient bob;
        // Expected to succeed for the refused callers too: in TLS 1.3 a client can finish its
        // handshake before the server has judged its certificate. The refusal is therefore read
        // from the connection ending.
        ASSERT_TRUE(Connect(bob, c.cert, callId));
        bob.Write(Invite(callId));  // a refused client may be gone already
        if (c.rings) {
            ASSERT_TRUE(bob.ReadUntil("SIP/2.0 180 ", 10000)) << bob.Output() << bob.Diagnostics();
            ASSERT_TRUE(sink.WaitEvents(1, 10000));
            EXPECT_EQ((std::vector<int32_t>{ece_INCOMING_CALL}), sink.Events());
            // The rejection goes out as 603, although the text handed over is "Busy Here".
            RunOn(manager, [&] { EXPECT_EQ(kSignOk, engine->RejectIncomingCall(sink.LastCall(), "Busy Here")); });
            EXPECT_TRUE(bob.ReadUntil("SIP/2.0 603 ", 10000)) << bob.Output();
        } else {
            EXPECT_TRUE(bob.WaitEnded(10000)) << bob.Diagnostics();
            EXPECT_EQ(std::string::npos, bob.Output().find("SIP/2.0")) << bob.Output();
            // Has to wait out the 300 ms, which gives a call that should not ring time to show
            // itself.
            EXPECT_FALSE(sink.WaitEvents(1, 300));
        }
    }
}

// Routes "Tcp-Tls" then "Tcp" with no server certificate configured: the
// TLS route cannot listen, so the engine moves on and listens on TCP, in
// the clear.
class SipTlsThenTcpTest : public SipTlsCallTest {
protected:
    // PrepareTransport then sets neither certificate nor key.
    bool Serves() const override { return false; }
    // The order in the route string is the order in which the serial channel tries them. The
    // manager is kept in a member because TearDown has to release it at a set point.
    tTransportChannelPtr SignallingChannel() override {
        routes = transport->CreateTransportManager();
        routes->AddRoute("Tcp-Tls;Tcp");
        return routes->CreateSerialChannel();
    }
    // A first route that cannot listen is no failure of the start as long as the next one takes
    // over.
    int32_t ExpectedStart() const override { return kSignOk; }
    // The engine goes first, as its channel came from these routes, and it is destroyed on the
    // manager, where its calls run. The base fixture then finishes with no engine left.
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
    // The open port alone does not tell the two routes apart; the channel's protocol name does.
    RunOn(manager, [&] { EXPECT_STREQ("Tcp", engine->Channel()->GetProtocolName()); });
}

// The same routes with a server certificate: the TLS route listens, and
// the engine stays on it.
class SipTlsBeforeTcpTest : public SipTlsThenTcpTest {
protected:
    // Nothing else differs from the parent fixture, so the server certificate alone decides which
    // route is used.
    bool Serves() const override { return true; }
};

TEST_F(SipTlsBeforeTcpTest, TheEngineListensOnTheTlsRoute) {
    EXPECT_TRUE(sip_test::WaitTcpPortListening(port, 5000));
    EXPECT_TRUE(sink.WaitRegistered(5000));
    RunOn(manager, [&] { EXPECT_STREQ("ssltcp", engine->Channel()->GetProtocolName()); });
    TlsClient peer;
    ASSERT_TRUE(Connect(peer));
    // A full INVITE shows that the chosen route also carries SIP, beyond having its port open.
    ASSERT_TRUE(peer.Write(Invite("first-route")));
    EXPECT_TRUE(peer.ReadUntil("SIP/2.0 180 ", 10000)) << peer.Output() << peer.Diagnostics();
}

}  // namespace
