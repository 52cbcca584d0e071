/*
 * Drives the TLS layer against real peers, openssl's s_server when a route connects and its
 * s_client when a route listens, with certificates made anew for each test. A connecting route
 * starts in the clear, so its client hears CS_CONNECTED once for TCP and again after StartSSL and
 * the handshake; a listening route reports a client after the handshake alone. Routes of one test
 * share the fixture's log, task manager and recording client, so their events and log lines run
 * together. Where exact bytes matter, a raw socket or a fake lower channel takes the peer's place.
 */
#include "engine/transport/tls/tls_channel.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <fstream>

#include "engine/base/log/memory_log.h"
#include "engine/transport/transport.h"
#include "tests/engine/transport/fake_channel.h"
#include "tests/engine/transport/raw_socket.h"
#include "tests/engine/transport/tls_client_fixture.h"
#include "tests/engine/transport/tls_server_fixture.h"
#include "tests/engine/transport/tls_test_certs.h"
#include "tests/engine/transport/transport_test_util.h"

namespace {

using namespace Norvan;
using namespace transport_test;

// Certificates are picked by file name: "good", "other", "expired", "stranger" and "caller" each
// stand for a .pem and .key pair in dir. Routes handed out by the helpers stay in keep until
// TearDown, so one outlives the test body even when an assertion leaves it early.
class TlsChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/lc-tls-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir = pattern;
        MakeCert(ca, nullptr, "Test Root", "", -3600, 86400, 1);
        ca.Write(dir + "/ca.key", dir + "/ca.pem");
        const long day = 86400;
        MakeCert(good, &ca, "localhost", "localhost", -3600, day, 2);
        good.Write(dir + "/good.key", dir + "/good.pem");
        // Signed by the trusted authority but made out to another host, so the name is the one
        // ground for refusing it.
        MakeCert(other, &ca, "other.example", "other.example", -3600, day, 3);
        other.Write(dir + "/other.key", dir + "/other.pem");
        // Valid from three days ago until one day ago; its name and issuer match those of good, so
        // the dates alone decide.
        MakeCert(expired, &ca, "localhost", "localhost", -3 * day, -day, 4);
        expired.Write(dir + "/expired.key", dir + "/expired.pem");
        // This authority is not written to disk, so no route is told to trust it. The stranger
        // certificate has the name and dates of good and differs in its issuer.
        MakeCert(strangerCa, nullptr, "Stranger Root", "", -3600, day, 5);
        MakeCert(stranger, &strangerCa, "localhost", "localhost", -3600, day, 6);
        stranger.Write(dir + "/stranger.key", dir + "/stranger.pem");
        MakeCert(caller, &ca, "caller.example", "caller.example", -3600, day, 7);
        caller.Write(dir + "/caller.key", dir + "/caller.pem");
    }
    // The manager is stopped before keep lets the channels go, so they are released once it no
    // longer runs work for them. The directory goes last because the routes were given files in
    // it.
    void TearDown() override {
        manager.Stop();
        keep.clear();
        std::system(("rm -rf " + dir).c_str());
    }
    // A null caFile leaves the trust setting untouched. The route comes back unconnected and in
    // the clear: the test calls Connect, waits for CS_CONNECTED and then calls StartSSL through
    // Control.
    tTransportChannelPtr TlsRoute(const char* caFile) {
        tTransportPtr t = CreateNorvanTransport(manager.get(), log, nullptr);
        if (caFile) t->SetParam("tls.caFile", caFile);
        tTransportChannelPtr c = t->CreateChannel("Tcp-Tls");
        c->SetClient(&client);
        keep.push_back(c);
        return c;
    }
    // GetTransportControl answers with a bare void pointer, so the cast is right for the
    // kControlTls id and no other.
    static tiTlsChannelControl* Control(const tTransportChannelPtr& c) {
        return static_cast<tiTlsChannelControl*>(c->GetTransportControl(kControlTls));
    }
    std::vector<std::string> ServerArgs(const std::string& name) {
        return {"-cert", dir + "/" + name + ".pem", "-key", dir + "/" + name + ".key"};
    }
    // Counts since the last client.Clear(). For a connecting route 1 means that TCP is up and 2
    // that the TLS handshake is done too.
    size_t Connected() {
        size_t n = 0;
        for (const Event& e : client.States()) n += e.state == CS_CONNECTED;
        return n;
    }

    // A listening "Tcp-Tls" route serving with good.pem; bound on a free port.
    tTransportChannelPtr ServerRoute(bool requireClientCert, const char* certName = "good") {
        tTransportPtr t = CreateNorvanTransport(manager.get(), log, nullptr);
        t->SetParam("tls.caFile", (dir + "/ca.pem").c_str());
        if (certName) {
            t->SetParam("tls.certFile", (dir + "/" + certName + ".pem").c_str());
            t->SetParam("tls.keyFile", (dir + "/" + certName + ".key").c_str());
        }
        t->SetParam("tls.requireClientCert", requireClientCert ? "yes" : "no");
        tTransportChannelPtr c = t->CreateChannel("Tcp-Tls");
        c->SetClient(&client);
        keep.push_back(c);
        return c;
    }
    // Returns the port, or 0 on failure. The address is read after CS_BOUND has been reported,
    // because Bind(0) leaves the choice of port to the system. The port is in host byte order.
    uint16_t Listen(const tTransportChannelPtr& c) {
        if (!c->Bind(0)) return 0;
        if (!client.WaitState(CS_BOUND, false)) return 0;
        return c->GetAddress()->port;
    }
    // s_client trusting our test authority and checking the name localhost.
    bool StartClient(TlsClient& peer, uint16_t port, const char* certName, const std::string& tag) {
        std::vector<std::string> args = {"-CAfile", dir + "/ca.pem", "-verify_hostname", "localhost"};
        if (certName) {
            args.insert(args.end(), {"-cert", dir + "/" + certName + ".pem", "-key", dir + "/" + certName + ".key"});
        }
        return peer.Start(port, args, dir + "/client-" + tag + ".err");
    }
    // Peers come in the order in which their handshakes were reported, so index 0 is the first
    // client accepted since the last Clear.
    std::vector<tsSockAddress> ConnectedPeers() {
        std::vector<tsSockAddress> out;
        for (const Event& e : client.States())
            if (e.state == CS_CONNECTED && e.hasAddress) out.push_back(e.address);
        return out;
    }
    // Joins the reads because TCP keeps no message borders: one write of a peer may arrive in
    // several pieces.
    std::string ReceivedFrom(const tsSockAddress& from) {
        std::string all;
        for (const Event& e : client.Events())
            if (e.read && e.hasAddress && e.address == from) all += e.data;
        return all;
    }

    // Each read reported: from whom, on this route or another, and what.
    std::string ReadsOf(const tiTransportChannel* route) {
        std::string all;
        for (const Event& e : client.Events()) {
            if (!e.read) continue;
            all += (e.channel == route ? "this route, " : "another route, ") +
                   (e.hasAddress ? e.address.toString() : std::string("no address")) + ": \"" + e.data + "\"\n";
        }
        return all;
    }

    std::string dir;
    TestKeyCert ca, good, other, expired, strangerCa, stranger, caller;
    kelvo::intrusive_ptr<tMemoryLog> log = tMemoryLog::Create();
    // Declared ahead of client, which is built from manager.get().
    RunningManager manager{"tls"};
    RecordingClient client{manager.get()};
    std::vector<tTransportChannelPtr> keep;
};

TEST_F(TlsChannelTest, TrustedServerCarriesDataBothWays) {
    TlsServer server;
    ASSERT_TRUE(server.Start(ServerArgs("good"))) << "openssl s_server did not start: " << server.Output();
    tTransportChannelPtr c = TlsRoute((dir + "/ca.pem").c_str());
    EXPECT_STREQ("ssltcp", c->GetProtocolName());
    ASSERT_TRUE(c->Connect(Loopback(server.Port())));
    ASSERT_TRUE(client.WaitState(CS_CONNECTED, true));
    // Before StartSSL nothing is encrypted, and sends in clear go out as they are.
    ASSERT_TRUE(Control(c)->StartSSL("localhost", false));
    // A second StartSSL is refused while the first is still at work or done; it does not begin the
    // handshake anew.
    EXPECT_FALSE(Control(c)->StartSSL("localhost", false));
    ASSERT_TRUE(client.WaitFor([&] { return Connected() == 2; }, 10000)) << log->Text();
    // The cast holds because Tls is the last name in the route, which makes the returned channel
    // the TLS session itself.
    EXPECT_EQ(Tls::TlsSession::TLS_CONNECTED, static_cast<Tls::TlsSession*>(c.get())->State());
    // An empty send counts as success and adds nothing to what the server sends back.
    EXPECT_TRUE(c->Send(Loopback(server.Port()), "", 0));
    ASSERT_TRUE(c->Send(Loopback(server.Port()), "hello tls\n", 10));
    ASSERT_TRUE(client.WaitReceived(10, 10000)) << log->Text();
    // The server returns each line reversed with its line end kept in place, so "hello tls" comes
    // back as "slt olleh". A matching answer proves both directions.
    EXPECT_EQ("slt olleh\n", client.Received());
    EXPECT_TRUE(log->Contains("Transport: ContinueSSL success"));
}

// Each row breaks one condition of a good connection. A chain or date problem is found while the
// certificate is verified, a name problem by the check after the handshake. An empty host name
// fails even with a trusted certificate, since there is nothing to compare it with.
TEST_F(TlsChannelTest, BadServersAreRefusedWithAClearError) {
    struct Case {
        const char* name;
        std::vector<std::string> server;
        bool withCa;
        const char* hostName;
        const char* logged;
    } cases[] = {
        {"wrong host name", ServerArgs("other"), true, "localhost", "Transport: TLS post connection check failed"},
        {"no host name to check", ServerArgs("good"), true, "", "Transport: TLS post connection check failed"},
        {"untrusted chain", ServerArgs("stranger"), true, "localhost", "unable to get local issuer certificate"},
        {"test CA not configured", ServerArgs("good"), false, "localhost", "unable to get local issuer certificate"},
        {"expired certificate", ServerArgs("expired"), true, "localhost", "certificate has expired"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TlsServer server;
        ASSERT_TRUE(server.Start(k.server)) << "openssl s_server did not start: " << server.Output();
        // Forgets the previous row's events, or Connected() below would count its connection as
        // well.
        client.Clear();
        tTransportChannelPtr c = TlsRoute(k.withCa ? (dir + "/ca.pem").c_str() : nullptr);
        ASSERT_TRUE(c->Connect(Loopback(server.Port())));
        ASSERT_TRUE(client.WaitState(CS_CONNECTED, true));
        ASSERT_TRUE(Control(c)->StartSSL(k.hostName, false));
        ASSERT_TRUE(client.WaitState(CS_CLOSED, false, 10000)) << log->Text();
        // The one report is the TCP connection from before StartSSL; the failed handshake must not
        // add a second.
        EXPECT_EQ(1u, Connected());
        EXPECT_TRUE(log->Contains(k.logged)) << log->Text();
        EXPECT_TRUE(log->Contains("Transport: TlsSession::Error(ContinueSSL"));
        // After a failed handshake the route must not fall back to the clear, so the send is
        // refused.
        EXPECT_FALSE(c->Send(Loopback(server.Port()), "secret\n", 7));
        EXPECT_TRUE(client.Received().empty());
    }
}

// A certificate refused during the handshake is named in the log with its
// subject and its SHA-256 fingerprint, as openssl itself prints it.
TEST_F(TlsChannelTest, ARefusedCertificateIsNamedWithItsFingerprint) {
    TlsServer server;
    ASSERT_TRUE(server.Start(ServerArgs("stranger"))) << server.Output();
    tTransportChannelPtr c = TlsRoute((dir + "/ca.pem").c_str());
    ASSERT_TRUE(c->Connect(Loopback(server.Port())));
    ASSERT_TRUE(client.WaitState(CS_CONNECTED, true));
    ASSERT_TRUE(Control(c)->StartSSL("localhost", false));
    ASSERT_TRUE(client.WaitState(CS_CLOSED, false, 10000)) << log->Text();
    std::string fingerprint;
    {
        const std::string command = "openssl x509 -noout -fingerprint -sha256 -in '" + dir + "/stranger.pem'";
        FILE* p = popen(command.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char line[256] = "";
        ASSERT_NE(fgets(line, sizeof line, p), nullptr);
        pclose(p);
        fingerprint = line;  // "sha256 Fingerprint=AB:CD:...\n"
        // Drops the label up to the equals sign, then the line end, which leaves the bare hex
        // pairs as the log should show them.
        fingerprint = fingerprint.substr(fingerprint.find('=') + 1);
        fingerprint.erase(fingerprint.find_last_not_of("\r\n") + 1);
    }
    // SHA-256 gives 32 bytes: 64 hex digits and 31 colons between the pairs make 95 characters. A
    // cut or failed openssl answer is caught here, before it is searched for in the log.
    ASSERT_EQ(95u, fingerprint.size()) << fingerprint;
    EXPECT_TRUE(log->Contains("Transport: the server certificate of [localhost] is not trusted: subject /CN=localhost, "
                              "SHA-256 fingerprint " + fingerprint + ": unable to get local issuer certificate"))
        << log->Text();
}

// Success is itself the proof. If the name were not sent, the server would show the certificate
// for other.example and the host name check would fail, as in the "wrong host name" case above.
TEST_F(TlsChannelTest, ServerNameIsSentSoTheServerPicksTheMatchingCertificate) {
    // Without a name the server shows "other"; for "localhost" it shows "good".
    std::vector<std::string> args = ServerArgs("other");
    for (const std::string& a : {std::string("-servername"), std::string("localhost"), std::string("-cert2"),
                                 dir + "/good.pem", std::string("-key2"), dir + "/good.key"})
        args.push_back(a);
    TlsServer server;
    ASSERT_TRUE(server.Start(args)) << server.Output();
    tTransportChannelPtr c = TlsRoute((dir + "/ca.pem").c_str());
    ASSERT_TRUE(c->Connect(Loopback(server.Port())));
    ASSERT_TRUE(client.WaitState(CS_CONNECTED, true));
    ASSERT_TRUE(Control(c)->StartSSL("localhost", false));
    ASSERT_TRUE(client.WaitFor([&] { return Connected() == 2; }, 10000)) << log->Text();
}

// Identity ciphering under TLS whose sends the test can refuse for a while.
std::atomic<bool> gRefuse{false};
// Hands back the caller's own buffer, so the output lives as long as the input does. The flag is
// atomic because sends may run on another thread than the test body.
bool PassThrough(tiTransportChannel*, tiTransportChannel*, int, const unsigned char* data, unsigned long length,
                 const unsigned char** out, unsigned long* outLength) {
    if (gRefuse) return false;
    *out = data;
    *outLength = length;
    return true;
}

TEST_F(TlsChannelTest, SendTheLowerChannelRefusesIsQueuedNotDropped) {
    TlsServer server;
    ASSERT_TRUE(server.Start(ServerArgs("good"))) << server.Output();
    tTransportPtr t = CreateNorvanTransport(manager.get(), log, nullptr);
    t->SetParam("tls.caFile", (dir + "/ca.pem").c_str());
    tsCustomCryptSettings crypt;
    crypt.send = PassThrough;
    crypt.receive = PassThrough;
    t->SetCryptCallbacks(crypt);
    // Crypt lies below Tls, so what it refuses is an encrypted record. The TLS layer must keep
    // that record: a lost one would break the sequence the server expects and end the session.
    tTransportChannelPtr c = t->CreateChannel("Tcp-Crypt-Tls");
    ASSERT_TRUE(c);
    c->SetClient(&client);
    keep.push_back(c);
    const tsSockAddress to = Loopback(server.Port());
    ASSERT_TRUE(c->Connect(to));
    ASSERT_TRUE(client.WaitState(CS_CONNECTED, true));
    ASSERT_TRUE(Control(c)->StartSSL("localhost", false));
    ASSERT_TRUE(client.WaitFor([&] { return Connected() == 2; }, 10000)) << log->Text();

    // Both sends sit in one piece of work given to the manager, so the refused record is still
    // waiting when the second send comes.
    RunOn(manager.get(), [&] {
        gRefuse = true;
        // True although the layer below refuses, because the TLS layer has taken the data over and
        // will send it later.
        EXPECT_TRUE(c->Send(to, "first\n", 6));
        gRefuse = false;
        EXPECT_TRUE(c->Send(to, "second\n", 7));
    });
    // 6 + 7 = 13 bytes. The lines must come back in the order they were sent, each reversed on its
    // own.
    ASSERT_TRUE(client.WaitReceived(13, 10000)) << log->Text();
    EXPECT_EQ("tsrif\ndnoces\n", client.Received());
    // Shows that the refusal really took place; without this line the test would also pass if
    // gRefuse had no effect.
    EXPECT_TRUE(log->Contains("Transport: (Send) SSL_ERROR")) << "the refusal never reached the TLS layer";
}

TEST_F(TlsChannelTest, RestartableSessionBeginsAgainOnTheNextConnection) {
    tTransportChannelPtr c = TlsRoute((dir + "/ca.pem").c_str());
    // Held by pointer so that the server can be ended in the middle of the test.
    auto* first = new TlsServer;
    ASSERT_TRUE(first->Start(ServerArgs("good"))) << first->Output();
    ASSERT_TRUE(c->Connect(Loopback(first->Port())));
    ASSERT_TRUE(client.WaitState(CS_CONNECTED, true));
    // The second argument, true, makes the session restartable: when its connection ends it goes
    // back to waiting and does not need another StartSSL.
    ASSERT_TRUE(Control(c)->StartSSL("localhost", true));
    ASSERT_TRUE(client.WaitFor([&] { return Connected() == 2; }, 10000)) << log->Text();

    // The server goes away: the old session ends with its connection.
    delete first;
    ASSERT_TRUE(client.WaitState(CS_CLOSED, false, 10000));
    EXPECT_EQ(Tls::TlsSession::TLS_WAIT, static_cast<Tls::TlsSession*>(c.get())->State());

    TlsServer second;
    ASSERT_TRUE(second.Start(ServerArgs("good"))) << second.Output();
    // Without this the wait below would be met at once by the reports of the first connection.
    client.Clear();
    ASSERT_TRUE(c->Connect(Loopback(second.Port())));
    // TLS starts by itself; the client hears only that it is up.
    ASSERT_TRUE(client.WaitState(CS_CONNECTED, true, 10000)) << log->Text();
    EXPECT_EQ(Tls::TlsSession::TLS_CONNECTED, static_cast<Tls::TlsSession*>(c.get())->State());
    ASSERT_TRUE(c->Send(Loopback(second.Port()), "again\n", 6));
    ASSERT_TRUE(client.WaitReceived(6, 10000));
    EXPECT_EQ("niaga\n", client.Received());
}

// Until StartSSL is called the TLS layer hands bytes through unchanged in both directions, as a
// protocol needs that agrees on TLS over an open connection. The raw socket sees exactly what was
// sent.
TEST_F(TlsChannelTest, WithoutStartSslBytesPassInTheClear) {
    uint16_t port;
    int listener = RawBound(SOCK_STREAM, &port);
    tTransportChannelPtr c = TlsRoute(nullptr);
    ASSERT_TRUE(c->Connect(Loopback(port)));
    // The listening socket already queues the connection, so accepting after Connect loses
    // nothing.
    int peer = accept(listener, nullptr, nullptr);
    ASSERT_TRUE(client.WaitState(CS_CONNECTED, true));
    ASSERT_TRUE(c->Send(Loopback(port), "<stream>", 8));
    std::string got;
    ASSERT_TRUE(ReadExactly(peer, got, 8));
    EXPECT_EQ("<stream>", got);
    WriteAll(peer, "</stream>");
    ASSERT_TRUE(client.WaitReceived(9));
    EXPECT_EQ("</stream>", client.Received());
    EXPECT_FALSE(c->Bind(0));
    EXPECT_FALSE(c->Connect(Loopback(0)));
    close(peer);
    close(listener);
}

// Bound, the TLS route serves: each client that connects gets its own
// session, is reported once its handshake is done, and hears only what is
// sent to its own address.
TEST_F(TlsChannelTest, ListeningRouteServesEachClientOnItsOwnSession) {
    tTransportChannelPtr c = ServerRoute(false);
    const uint16_t port = Listen(c);
    ASSERT_NE(0, port) << log->Text();
    EXPECT_STREQ("ssltcp", c->GetProtocolName());
    TlsClient first, second;
    ASSERT_TRUE(StartClient(first, port, nullptr, "1"));
    // Waiting for the first client before starting the second fixes the order of the reports, so a
    // belongs to first and b to second.
    ASSERT_TRUE(client.WaitFor([&] { return ConnectedPeers().size() == 1; }, 10000))
        << log->Text() << first.Diagnostics();
    ASSERT_TRUE(StartClient(second, port, nullptr, "2"));
    ASSERT_TRUE(client.WaitFor([&] { return ConnectedPeers().size() == 2; }, 10000))
        << log->Text() << second.Diagnostics();
    const tsSockAddress a = ConnectedPeers()[0], b = ConnectedPeers()[1];
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(static_cast<Tls::TlsSession*>(c.get())->PeerConnected(a));

    ASSERT_TRUE(first.Write("from the first\n"));
    ASSERT_TRUE(second.Write("from the second\n"));
    // The sizes are those of the two lines with their line ends, 15 and 16 bytes. Waiting for both
    // totals lets either line arrive in pieces.
    ASSERT_TRUE(client.WaitFor([&] { return ReceivedFrom(a).size() == 15 && ReceivedFrom(b).size() == 16; }, 10000))
        << log->Text();
    EXPECT_EQ("from the first\n", ReceivedFrom(a));
    EXPECT_EQ("from the second\n", ReceivedFrom(b));

    EXPECT_TRUE(c->Send(a, "", 0));
    ASSERT_TRUE(c->Send(a, "to the first\n", 13));
    ASSERT_TRUE(c->Send(b, "to the second\n", 14));
    ASSERT_TRUE(first.ReadUntil("to the first\n", 10000)) << first.Output();
    ASSERT_TRUE(second.ReadUntil("to the second\n", 10000)) << second.Output();
    // Compares the whole output, so a line meant for the other client would show up here.
    EXPECT_EQ("to the first\n", first.Output());
    EXPECT_EQ("to the second\n", second.Output());
    // No client has this address, and a send without a session to carry it is refused.
    EXPECT_FALSE(c->Send(Loopback(1), "nobody\n", 7));

    // Closing one connection ends that client's session and is reported
    // with its address; the other carries on.
    ASSERT_TRUE(c->CloseConnection(a)) << log->Text() << first.Diagnostics();
    EXPECT_TRUE(first.WaitEnded(10000));
    ASSERT_TRUE(client.WaitFor(
        [&] {
            // The report has to carry the client's address; a CS_CLOSED without one tells of the
            // listening socket itself.
            for (const Event& e : client.States())
                if (e.state == CS_CLOSED && e.hasAddress && e.address == a) return true;
            return false;
        },
        10000));
    EXPECT_FALSE(static_cast<Tls::TlsSession*>(c.get())->PeerConnected(a));
    ASSERT_TRUE(c->Send(b, "still here\n", 11));
    ASSERT_TRUE(second.ReadUntil("still here\n", 10000)) << second.Output();
}

// Client certificates, when required, are checked against the same trust
// as servers' chains; a refused client never reaches our user.
TEST_F(TlsChannelTest, ClientCertificatesAreCheckedWhenRequired) {
    struct Case {
        const char* name;
        bool require;
        const char* clientCert;
        bool accepted;
        const char* logged;
    } cases[] = {
        {"not required, none shown", false, nullptr, true, "connected"},
        {"required, trusted one shown", true, "caller", true, "connected"},
        {"required, none shown", true, nullptr, false, "TLS handshake with client"},
        {"required, untrusted one shown", true, "stranger", false, "is not trusted"},
        {"required, expired one shown", true, "expired", false, "certificate has expired"},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        client.Clear();
        tTransportChannelPtr c = ServerRoute(k.require);
        const uint16_t port = Listen(c);
        ASSERT_NE(0, port) << log->Text();
        TlsClient peer;
        ASSERT_TRUE(StartClient(peer, port, k.clientCert, std::to_string(++n)));
        // With TLS 1.3 a client hears of its refusal only after its first write.
        ASSERT_TRUE(peer.Write("INVITE sip:alice@127.0.0.1 SIP/2.0\r\n\r\n"));
        if (k.accepted) {
            // 38 is the length of the request with its two line ends. It must arrive complete and
            // from a single reported peer before the answer goes back.
            ASSERT_TRUE(client.WaitReceived(38, 10000)) << log->Text() << peer.Diagnostics();
            EXPECT_EQ(1u, ConnectedPeers().size());
            EXPECT_TRUE(c->Send(ConnectedPeers()[0], "SIP/2.0 100 Trying\r\n", 20));
            EXPECT_TRUE(peer.ReadUntil("SIP/2.0 100 Trying", 10000)) << peer.Diagnostics();
        } else {
            EXPECT_TRUE(peer.WaitEnded(10000)) << peer.Diagnostics();
            // The client may see its connection end before the route's log line is written, so the
            // log is waited for rather than read once.
            ASSERT_TRUE(client.WaitFor([&] { return log->Contains(k.logged); }, 10000)) << log->Text();
            EXPECT_TRUE(ConnectedPeers().empty());
            EXPECT_TRUE(client.Received().empty()) << ReadsOf(c.get()) << log->Text();
        }
        EXPECT_TRUE(log->Contains(k.logged)) << log->Text();
        // keep holds the channel until TearDown, so without Close this route would go on listening
        // through the later rows.
        c->Close();
    }
}

// A listening route closed by its user, or whose listening socket went,
// hands nothing more on: what its connections still bring (a client's
// answer to the close, data) is not passed to the user in the clear.
TEST_F(TlsChannelTest, AListeningRouteThatEndedPassesNothingOnInTheClear) {
    tsTlsSettings settings;
    settings.caFile = dir + "/ca.pem";
    settings.certFile = dir + "/good.pem";
    settings.keyFile = dir + "/good.key";
    for (bool byClose : {true, false}) {
        SCOPED_TRACE(byClose ? "closed by its user" : "its listening socket gone");
        client.Clear();
        auto* lower = new transport_test::FakeChannel(manager.get());
        tTransportChannelPtr below(lower);
        // The session is built by hand instead of from a route string because the test must play
        // the lower channel. The raw pointer lower stays good as long as below or the session
        // holds the channel.
        tTransportChannelPtr c(new Tls::TlsSession(manager.get(), below, log, settings));
        c->SetClient(&client);
        keep.push_back(c);
        ASSERT_TRUE(c->Bind(0)) << log->Text();
        if (byClose)
            EXPECT_TRUE(c->Close());
        else
            lower->Report(nullptr, CS_CLOSED);
        const tsSockAddress peer = Loopback(40000);
        // Counted after the route has ended, so that reports of the end itself are not taken for a
        // client's.
        const size_t states = client.States().size();
        lower->Report(&peer, CS_CONNECTED);
        // The length is given because the record contains zero bytes, at which a plain C string
        // would stop.
        lower->Receive(peer, std::string("\x15\x03\x03\x00\x02\x01\x00", 7));  // a close_notify record
        lower->Receive(peer, "INVITE sip:alice@127.0.0.1 SIP/2.0\r\n\r\n");
        // That nothing arrives can only be shown by waiting, so a passing run spends the whole of
        // this time.
        EXPECT_FALSE(client.WaitFor([&] { return !client.Received().empty(); }, 300)) << ReadsOf(c.get());
        EXPECT_EQ(states, client.States().size()) << "a client's connection told after the listening ended";
    }
}

// Bind itself must fail, before a client can connect. For a pair that does not match, the log
// names the key file, since the certificate alone is usable; for missing files it names the
// certificate. With neither file configured the message is a different one.
TEST_F(TlsChannelTest, ListeningNeedsACertificateAndKeyThatMatch) {
    struct Case {
        const char* name;
        const char* cert;
        const char* key;
        const char* logged;
    } cases[] = {
        {"none configured", nullptr, nullptr, nullptr},
        {"key of another certificate", "good", "other", "other.key"},
        {"missing file", "missing", "missing", "missing.pem"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        tTransportPtr t = CreateNorvanTransport(manager.get(), log, nullptr);
        if (k.cert) t->SetParam("tls.certFile", (dir + "/" + k.cert + ".pem").c_str());
        if (k.key) t->SetParam("tls.keyFile", (dir + "/" + k.key + ".key").c_str());
        tTransportChannelPtr c = t->CreateChannel("Tcp-Tls");
        keep.push_back(c);
        EXPECT_FALSE(c->Bind(0));
        const std::string logged = k.logged ? "Transport: TLS server file [" + dir + "/" + k.logged + "] cannot be used"
                                            : "Transport: TLS server certificate or key not configured";
        EXPECT_TRUE(log->Contains(logged)) << log->Text();
    }
}

// A client speaking in the clear to the TLS port is not heard: its bytes
// are no handshake, and its connection ends.
TEST_F(TlsChannelTest, ClearBytesToTheListeningRouteAreNotPassedOn) {
    tTransportChannelPtr c = ServerRoute(false);
    const uint16_t port = Listen(c);
    ASSERT_NE(0, port) << log->Text();
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(0x7F000001u);
    ASSERT_EQ(0, connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa));
    WriteAll(s, "INVITE sip:alice@127.0.0.1 SIP/2.0\r\n\r\n");
    timeval tv{10, 0};
    // Limits each recv to 10 seconds. If the route left the connection open, recv would answer -1
    // instead of blocking, and the check for 0 below would fail.
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buffer[512];
    ssize_t n;
    // Reads past whatever the route sends before closing, such as a TLS alert. The loop ends with
    // n at 0 for an orderly close and at -1 for a timeout or a reset.
    while ((n = recv(s, buffer, sizeof buffer, 0)) > 0) {
    }
    EXPECT_EQ(0, n) << "the connection was not ended";
    close(s);
    EXPECT_TRUE(client.Received().empty());
    EXPECT_TRUE(ConnectedPeers().empty());
}

}  // namespace
