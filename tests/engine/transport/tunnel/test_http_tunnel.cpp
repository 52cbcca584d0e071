/*
 * Checks the HTTP tunnel on two levels. The TunnelChannel tests put a fake lower channel under a
 * tunnel channel or a send pool, feed it hand-written replies and compare the exact requests it
 * was given. The other tests build a TunnelRoute over real sockets to a TunnelServer, directly,
 * through a spawned proxy or over TLS, and compare what came back with what was sent. RunOn puts
 * the driving calls on the manager's thread, while the test's thread waits on the RecordingClient.
 */
#include "engine/transport/tunnel/http_tunnel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <iostream>
#include <mutex>
#include <random>
#include <thread>

#include "engine/base/log/memory_log.h"
#include "engine/transport/transport.h"
#include "engine/transport/tunnel/tunnel_text.h"
#include "platform/systemconfiguration/system_proxy.h"
#include "tests/engine/transport/fake_channel.h"
#include "tests/engine/transport/proxy/proxy_peers.h"
#include "tests/engine/transport/tls_test_certs.h"
#include "tests/engine/transport/transport_test_util.h"
#include "tests/engine/transport/tunnel/tunnel_server.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace Norvan;
using namespace Norvan::Tunnel;
using namespace transport_test;

// Compresses text as raw deflate: -15 leaves out the zlib header and trailer, so callers put the
// ten bytes of a gzip header in front themselves. The sync flush pushes out all the input on a
// byte boundary without ending the stream, like a download that stays open.
std::string Deflate(const std::string& text) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    // deflateBound leaves the flush marker out of account, hence the 16 bytes more. With room for
    // everything, one deflate call is enough.
    std::string out(deflateBound(&z, uLong(text.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = uInt(text.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = uInt(out.size());
    deflate(&z, Z_SYNC_FLUSH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

// There is no Content-Length, so the body goes on for as long as the connection does and lines can
// be added with later reads.
const char kReply[] = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";
const char kTagLine[] = "c:sn=10.9.8.7&sp=41000&i=T7&o=0\n";

// One tunnel channel over a fake lower channel, driven on the manager's
// thread.
class TunnelChannel : public ::testing::Test {
protected:
    // Runs before Make, which hands the factory a pointer to these settings. Tests that need other
    // values set them before calling Make.
    void SetUp() override {
        std::snprintf(settings.url, sizeof settings.url, "%s", "http://127.0.0.1/tun/");
        settings.port = 8080;
    }
    void TearDown() override {
        if (channel) {
            // Detached first, so that letting go of the channel reports nothing to the client.
            channel->SetClient(nullptr);
            // The channel is released on the manager's thread, and before Stop, because RunOn
            // waits for a job that a stopped manager would not run.
            RunOn(tm.get(), [&] { channel = nullptr; });
        }
        tm.Stop();
    }
    // A url replaces the one from SetUp. The ASSERT only leaves this helper, not the test that
    // called it.
    void Make(const char* name, const char* url = nullptr) {
        if (url) std::snprintf(settings.url, sizeof settings.url, "%s", url);
        factory = CreateHttpTunnelFactory(tm.get(), &settings, log);
        channel = factory->CreateChannel(name, lower);
        ASSERT_TRUE(channel);
        channel->SetClient(&client);
    }
    // Gives access to State, Tag and BuildTunnelData, which the channel interface lacks. Valid
    // only after Make.
    tHttpTunnelChannel* Tunnel() { return static_cast<tHttpTunnelChannel*>(channel.get()); }
    // Opens the channel up to its tag.
    void Open(bool datagram, const std::string& reply = std::string(kReply) + kTagLine) {
        // The order is that of a real connection: the tunnel asks for the lower connection, hears
        // that it is up, sends its request and only then gets the reply. A custom reply can leave
        // out the tag line or break it.
        RunOn(tm.get(), [&] {
            ASSERT_TRUE(datagram ? channel->Bind(0) : channel->Connect(target));
            lower->Report(&server, CS_CONNECTED);
            lower->Receive(server, reply);
        });
    }
    void FromServer(const std::string& bytes) {
        // Each call is one read for the tunnel, so two calls can split a line between them.
        RunOn(tm.get(), [&] { lower->Receive(server, bytes); });
    }

    // Declared first because the members below are built with it; it is therefore destroyed last.
    RunningManager tm;
    tsTransportHttpTunnelSettings settings;
    kelvo::intrusive_ptr<tMemoryLog> log = tMemoryLog::Create();
    kelvo::intrusive_ptr<FakeChannel> lower{new FakeChannel(tm.get())};
    const tsSockAddress server{0x7F000001u, 8080};
    const tsSockAddress target{0xC0A80105u, 5060};
    tTransportFactoryPtr factory;
    tTransportChannelPtr channel;
    RecordingClient client{tm.get()};
};

// Tunnel names match in any letter case, as "httpudptunnel" and "HTTPTCPTUNNEL" show. A null lower
// channel and a name that is not a tunnel's give no channel.
TEST_F(TunnelChannel, FactoryNamesAndRequests) {
    Make("httpudptunnel");
    EXPECT_STREQ("Udp", channel->GetProtocolName());
    EXPECT_FALSE(factory->CreateChannel("HttpTcpTunnel", nullptr));
    EXPECT_FALSE(factory->CreateChannel("HttpProxy", lower));
    tTransportChannelPtr stream = factory->CreateChannel("HTTPTCPTUNNEL", new FakeChannel(tm.get()));
    ASSERT_TRUE(stream);
    EXPECT_STREQ("Tcp", stream->GetProtocolName());
    EXPECT_FALSE(stream->Bind(0));
    EXPECT_TRUE(log->Contains("Transport: http tunnel - can't bind tcp channel"));
    // This second channel is not the fixture's, so TearDown does not release it; it too goes on
    // the manager's thread.
    RunOn(tm.get(), [&] { stream = nullptr; });

    RunOn(tm.get(), [&] {
        EXPECT_FALSE(channel->Send(target, "x", 1));  // closed
        ASSERT_TRUE(channel->Bind(5000));
        // A channel that is already opening refuses a second Bind.
        EXPECT_FALSE(channel->Bind(5000));
        // Bind connects the lower channel to the tunnel server. The 5000 asked for does not show
        // up in the request below, which has an empty s, p=0 and o=4.
        EXPECT_EQ(server, lower->connectedTo);
        lower->Report(&server, CS_CONNECTED);
    });
    ASSERT_EQ(1u, lower->sent.size());
    EXPECT_EQ("GET http://127.0.0.1:8080/tun/?a=c&sw=999&s=&p=0&o=4 HTTP/1.0\r\nHost: 127.0.0.1:8080\r\n\r\n",
              lower->sent[0]);
    EXPECT_EQ(server, lower->sentTo[0]);
}

TEST_F(TunnelChannel, ConnectSendsTheTargetAndTheTagOpensTheChannel) {
    // Set before Make; it adds the Accept-Encoding line to the request expected below.
    settings.askGzip = 1;
    Make("HttpTcpTunnel");
    // The reply arrives in pieces; data lines that come with it are kept.
    RunOn(tm.get(), [&] {
        ASSERT_TRUE(channel->Connect(target));
        lower->Report(&server, CS_CONNECTED);
        std::string reply = std::string(kReply) + kTagLine + "QUJD\n";
        // One byte per read, so the status line, the headers, the tag line and the first data line
        // each have to be put together across reads.
        for (char c : reply) lower->Receive(server, std::string(1, c));
    });
    ASSERT_EQ(1u, lower->sent.size());
    EXPECT_EQ(
        "GET http://127.0.0.1:8080/tun/?a=c&sw=999&s=192.168.1.5&p=5060&o=0 HTTP/1.0\r\nHost: "
        "127.0.0.1:8080\r\nAccept-Encoding: gzip\r\n\r\n",
        lower->sent[0]);
    ASSERT_TRUE(client.WaitState(CS_CONNECTED, true));
    // The client is told the target it asked for, while GetAddress gives the address from the tag
    // line.
    EXPECT_EQ(target, client.AddressOf(CS_CONNECTED));
    EXPECT_EQ(tsSockAddress(0x0A090807u, 41000), *channel->GetAddress());
    EXPECT_EQ("T7", Tunnel()->Tag());
    EXPECT_TRUE(log->Contains("Transport: http tunnel tag T7 assigned to port 10.9.8.7:41000"));
    EXPECT_TRUE(channel->CheckConnection(target));
    // Same host but another port: a stream channel answers for its exact target only.
    EXPECT_FALSE(channel->CheckConnection(tsSockAddress(0xC0A80105u, 5061)));
    EXPECT_EQ(channel.get(), channel->GetTransportControl(kControlRelay));

    // Stream lines: joined per read, control lines only logged.
    FromServer("c:hello\n\nQUJD\r\nRA==\nRUY");
    // Completes the half line "RUY" to "RUY=", which decodes to "EF". With "QUJD" as "ABC" and
    // "RA==" as "D", and the "ABC" that came with the reply, the client has "ABCABCDEF". The empty
    // line adds nothing and the CR before a line end is ignored.
    FromServer("=\n");
    EXPECT_EQ("ABCABCDEF", client.Received());
    EXPECT_TRUE(log->Contains("Transport: Tunnel control message received: [hello]"));
    for (const Event& e : client.Events()) {
        if (e.read) {
            EXPECT_EQ(target, e.address);
        }
    }
}

TEST_F(TunnelChannel, DatagramLinesCarryTheirAddress) {
    Make("HttpUdpTunnel");
    Open(true);
    // A bound channel reports no address, unlike a connected stream.
    ASSERT_TRUE(client.WaitState(CS_BOUND, false));
    const tsSockAddress peer(0x0A000002u, 7078);
    // Five lines, two of them deliverable. The second holds an address and no payload, the third
    // decodes to five bytes, fewer than the ten of an address prefix, and the fourth is not
    // Base64.
    FromServer(Base64::encode(AddressPrefix(peer) + "rtp") + "\n" + Base64::encode(AddressPrefix(peer)) + "\n" +
               Base64::encode("short") + "\n" + "not*base64\n" + Base64::encode(AddressPrefix(peer) + "rtcp") + "\n");
    std::vector<Event> reads;
    for (const Event& e : client.Events())
        if (e.read) reads.push_back(e);
    // Each bad line costs only itself, and the "rtcp" after them still arrives. A stream cannot go
    // on like this, since a lost line would leave a hole in its bytes; the next test expects it to
    // close.
    ASSERT_EQ(2u, reads.size());
    EXPECT_EQ("rtp", reads[0].data);
    EXPECT_EQ(peer, reads[0].address);
    EXPECT_EQ("rtcp", reads[1].data);
    EXPECT_TRUE(log->Contains("Transport: http tunnel - line is not Base64, datagram dropped"));
    EXPECT_TRUE(channel->CheckConnection(peer));
}

TEST_F(TunnelChannel, BadStreamLinesAndBadRepliesCloseWithAClearError) {
    // reply arrives in the first read and more, if not empty, in a second one, so a case can fail
    // before the tag or after it. The cases with 300 KiB and no line end exceed the limit on a
    // single line, once in the tag line's place and once in the data.
    struct Case {
        bool datagram;
        std::string reply, more, logged;
    } cases[] = {
        {false, std::string(kReply) + kTagLine, "QUJD\n<html>\n", "Transport: http tunnel - line is not Base64, stream closed"},
        {false, "HTTP/1.1 404 Not Found\r\n\r\n", "", "Transport: http tunnel - server refused the tunnel: 404"},
        {false, "HTTP/1.1 2000 OK\r\n\r\n", "", "Transport: http tunnel - tunnel reply: malformed HTTP status line"},
        {true, std::string(kReply) + kTagLine, std::string(300 * 1024, 'Q'), "Transport: http tunnel - tunnel line too long"},
        {true, std::string(kReply) + std::string(300 * 1024, 'c'), "", "Transport: http tunnel - tunnel reply line too long"},
    };
    Make("HttpUdpTunnel");
    tTransportChannelPtr stream = factory->CreateChannel("HttpTcpTunnel", lower);
    for (const Case& c : cases) {
        // Drops the reports of the round before, or WaitState would be satisfied by an old
        // CS_CLOSED.
        client.Clear();
        tTransportChannelPtr ch = c.datagram ? channel : stream;
        ch->SetClient(&client);
        RunOn(tm.get(), [&] {
            ASSERT_TRUE(c.datagram ? ch->Bind(0) : ch->Connect(target));
            // Both channels were made over the same lower channel, so its reports are directed to
            // the one this case tests.
            lower->SetClient(static_cast<tHttpTunnelChannel*>(ch.get()));
            lower->Report(&server, CS_CONNECTED);
            lower->Receive(server, c.reply);
            if (!c.more.empty()) lower->Receive(server, c.more);
        });
        EXPECT_TRUE(log->Contains(c.logged)) << c.logged;
        ASSERT_TRUE(client.WaitState(CS_CLOSED, false)) << c.logged;
        // The state itself has to be closed too, not just the report, since the next case opens
        // the same channel again.
        EXPECT_EQ(CS_CLOSED, static_cast<tHttpTunnelChannel*>(ch.get())->State());
        ch->SetClient(nullptr);
    }
    RunOn(tm.get(), [&] { stream = nullptr; });
}

// Small compressed input must not grow without limit. A flood of line ends makes empty lines that
// deliver nothing and never reach the line limit, so the limit on inflated data has to stop it. A
// flood of 'A' is one endless line, and the text expected for it leaves open which limit closes
// the channel.
TEST_F(TunnelChannel, InflateBombsAreBounded) {
    struct Case {
        char fill;
        const char* logged;
    } cases[] = {
        {'\n', "Transport: http tunnel - inflated data over the limit"},
        {'A', "Transport: http tunnel - "},
    };
    Make("HttpTcpTunnel");
    for (const Case& c : cases) {
        client.Clear();
        // Attaches the tunnel to the lower channel again, since each round reuses a channel that
        // the round before has closed.
        lower->SetClient(Tunnel());
        // 32 MiB of one byte, about 32 KiB compressed, after the tag line.
        std::string compressed = Deflate(std::string(kTagLine) + std::string(32u << 20, c.fill));
        RunOn(tm.get(), [&] {
            ASSERT_TRUE(channel->Connect(target));
            lower->Report(&server, CS_CONNECTED);
            // Ten zero bytes fill the place of the gzip header, which has that length when it
            // carries no optional fields. The raw deflate data follows them.
            lower->Receive(server, "HTTP/1.0 200 OK\r\nContent-Encoding: gzip\r\n\r\n" + std::string(10, '\0'));
            // Stops feeding once the tunnel has closed. The state is read inside the job, on the
            // thread that changes it.
            for (size_t i = 0; i < compressed.size() && Tunnel()->State() != CS_CLOSED; i += 8192)
                lower->Receive(server, compressed.substr(i, 8192));
        });
        ASSERT_TRUE(client.WaitState(CS_CLOSED, false));
        EXPECT_TRUE(log->Contains(c.logged));
        EXPECT_EQ("", client.Received());
    }
    // A compressed tunnel that behaves delivers its lines.
    client.Clear();
    RunOn(tm.get(), [&] {
        ASSERT_TRUE(channel->Connect(target));
        lower->Report(&server, CS_CONNECTED);
        std::string body = std::string(10, '\0') + Deflate(std::string(kTagLine) + "QUJD\n");
        // Cuts the body after four bytes, inside the ten of the gzip header, so skipping the
        // header has to carry over from one read to the next.
        lower->Receive(server, "HTTP/1.0 200 OK\r\nContent-Encoding: gzip\r\n\r\n" + body.substr(0, 4));
        lower->Receive(server, body.substr(4));
    });
    // The channel closed by both floods opens again with a fresh inflate state.
    EXPECT_EQ("ABC", client.Received());
}

TEST_F(TunnelChannel, SequenceNumbersWrapAndMessagesAreUrlEncoded) {
    Make("HttpUdpTunnel");
    const tsSockAddress peer(0x01020304u, 0x0506);
    std::string first = Tunnel()->BuildTunnelData(peer, "hi", 2);
    EXPECT_EQ(UrlEncodeString("\n0:" + Base64::encode(std::string("\0\0\0\1\1\2\3\4\5\6hi", 12))), first);
    EXPECT_EQ(0u, first.find("%0A0%3A"));
    // The first message had number 0 and this loop uses 1 to 998, so the message after it is the
    // thousandth and starts at 0 again.
    for (int i = 1; i < 999; ++i) EXPECT_EQ(0u, Tunnel()->BuildTunnelData(peer, "x", 1).find("%0A" + std::to_string(i) + "%3A"));
    EXPECT_EQ(0u, Tunnel()->BuildTunnelData(peer, "x", 1).find("%0A0%3A"));
}

// A stream send refused while data waits for an upload connection leaves
// the next message the number the refused one had.
TEST_F(TunnelChannel, ARefusedStreamSendGivesItsSequenceNumberBack) {
    // Small enough for a few ten-byte sends to fill what may wait for an upload connection.
    settings.bufferSize = 300;
    Make("HttpTcpTunnel");
    Open(false);
    int accepted = 0;
    RunOn(tm.get(), [&] {
        while (accepted < 100 && channel->Send(target, "0123456789", 10)) ++accepted;
        // The loop ended on a refused send and this is a second one. Neither may use up a number.
        EXPECT_FALSE(channel->Send(target, "0123456789", 10));
    });
    ASSERT_GT(accepted, 1);
    // Makes sure that a refusal ended the loop and not its count of 100.
    ASSERT_LT(accepted, 100);
    EXPECT_TRUE(log->Contains("would exceed 300 bytes, send refused"));
    const std::string waiting = factory ? static_cast<tHttpTunnelFactory*>(factory.get())->Pool()->PendingBody() : "";
    // With four sends accepted, the waiting body ends with number 3 and holds no 4, and the next
    // message built gets 4. A skipped number would look like lost data to the server.
    EXPECT_NE(std::string::npos, waiting.find("%0A" + std::to_string(accepted - 1) + "%3A"));
    EXPECT_EQ(std::string::npos, waiting.find("%0A" + std::to_string(accepted) + "%3A"));
    EXPECT_EQ(0u, Tunnel()->BuildTunnelData(target, "x", 1).find("%0A" + std::to_string(accepted) + "%3A"));
}

TEST_F(TunnelChannel, PoolCollectsWhileNotReady) {
    settings.bufferSize = 100;
    // Built without a task manager and given no upload channels, so everything sent stays in
    // PendingBody.
    tHttpTunnelSendPool pool(nullptr, &settings, log);
    EXPECT_EQ(tsSockAddress(0x7F000001u, 8080), pool.Server());
    EXPECT_TRUE(pool.SendBuffer("T1", "m1", true, 0));
    EXPECT_TRUE(pool.SendBuffer("T2", "m2", true, 0));
    // The body starts with "d=", each message follows an encoded '>' and its tag, and an encoded
    // line end separates them. This one is 19 bytes long.
    EXPECT_EQ("d=%3eT1m1%0a%3eT2m2", pool.PendingBody());
    EXPECT_TRUE(log->Contains("Transport: no tunnel out channel ready"));
    // Datagrams beyond the buffer size empty the body; a stream keeps what
    // waits and refuses more, with a clear error.
    while (pool.PendingBody().size() <= 100) EXPECT_TRUE(pool.SendBuffer("T1", std::string(10, 'x'), true, 0));
    // Each message in the loop adds 18 bytes: 37, 55, 73, 91, 109. The one that crosses 100 is
    // still accepted; the next finds the body over the limit, fails and empties it.
    EXPECT_FALSE(pool.SendBuffer("T1", "m", true, 0));
    EXPECT_EQ("", pool.PendingBody());
    EXPECT_TRUE(log->Contains("Transport: tunnel skip udp out packet - buffer overflow"));
    int taken = 0;
    while (pool.SendBuffer("T1", std::string(10, 'x'), false, 0)) ++taken;
    // Counted from the emptied body: 17 bytes for the first message and 18 for each further one
    // make 89 with five. A sixth would make 107 and is refused beforehand.
    EXPECT_EQ(5, taken);
    const std::string waiting = pool.PendingBody();
    EXPECT_EQ(std::string("d=") + "%3eT1xxxxxxxxxx" + "%0a%3eT1xxxxxxxxxx%0a%3eT1xxxxxxxxxx%0a%3eT1xxxxxxxxxx%0a%3eT1xxxxxxxxxx",
              waiting);
    EXPECT_FALSE(pool.SendBuffer("T1", std::string(10, 'y'), false, 0));
    // A refused stream message leaves the waiting bytes exactly as they were, since they were
    // already accepted and must still go out.
    EXPECT_EQ(waiting, pool.PendingBody());
    EXPECT_TRUE(log->Contains("Transport: tunnel tcp out data waiting for an upload connection would exceed 100 bytes"));

    std::string request;
    // Uploads are HTTP/1.1 with keep-alive, so one connection serves many of them, and the
    // Content-Length of 5 covers "d=abc" including its "d=".
    ASSERT_TRUE(pool.BuildTunnelMessage("d=abc", request));
    EXPECT_EQ(
        "POST http://127.0.0.1:8080/tun/?a=s HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nContent-Type: "
        "application/x-www-form-urlencoded\r\nConnection: Keep-Alive\r\nContent-Length: 5\r\n\r\nd=abc",
        request);
}

TEST_F(TunnelChannel, HttpsNeverFallsBackToPlainHttp) {
    Make("HttpTcpTunnel", "https://127.0.0.1/tun");
    // The lower channel is a plain one here, so Connect itself has to fail. The checks below show
    // that it did so before connecting or sending.
    RunOn(tm.get(), [&] { EXPECT_FALSE(channel->Connect(target)); });
    EXPECT_TRUE(log->Contains("Transport: http tunnel - https address needs a Tls layer below the tunnel"));
    EXPECT_TRUE(lower->sent.empty());
    EXPECT_EQ(tsSockAddress(), lower->connectedTo);
}

// A lower channel whose copies (the pool's upload connections) the test
// can drive.
class CopyingChannel : public FakeChannel {
public:
    using FakeChannel::FakeChannel;
    // Keeps a reference to each copy in the order of the Clone calls, so the test can report on
    // copies[0] and copies[1] and look at what they sent.
    tTransportChannelPtr Clone() override {
        kelvo::intrusive_ptr<FakeChannel> copy(new FakeChannel(mTaskManager));
        copies.push_back(copy);
        return copy;
    }
    std::vector<kelvo::intrusive_ptr<FakeChannel>> copies;
};

// A standby connection that comes up while a request waits for its reply,
// and is then lost, must not take over later: the pool swapped in the dead
// connection, closed the working one and sent nothing more.
TEST_F(TunnelChannel, AStandbyLostBeforeItTookOverLeavesTheActiveSending) {
    kelvo::intrusive_ptr<CopyingChannel> below(new CopyingChannel(tm.get()));
    // On the heap, so that the last job can destroy it on the manager's thread while below and its
    // copies still exist.
    std::unique_ptr<tHttpTunnelSendPool> pool(new tHttpTunnelSendPool(tm.get(), &settings, log));
    RunOn(tm.get(), [&] {
        ASSERT_TRUE(pool->InitiateOutChannels(below, false));
        ASSERT_EQ(2u, below->copies.size());
        // Only the first of the two copies comes up, which makes it the connection that sends.
        below->copies[0]->Report(&server, CS_CONNECTED);
    });
    // The references stay valid because below keeps both copies.
    FakeChannel& active = *below->copies[0];
    FakeChannel& standby = *below->copies[1];
    // Sends a message and waits until it has gone out on the active.
    auto send = [&](const char* message, size_t requests) {
        RunOn(tm.get(), [&] { EXPECT_TRUE(pool->SendBuffer("T1", message, false, 0)); });
        size_t n = 0;
        for (int i = 0; i < 500 && n < requests; ++i) {
            // sent is filled on the manager's thread and so is counted there. The pool may send
            // some time after SendBuffer returns; 500 tries 10 ms apart allow it about five
            // seconds.
            RunOn(tm.get(), [&] { n = active.sent.size(); });
            if (n < requests) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return n;
    };
    ASSERT_EQ(1u, send("one", 1));
    // Few requests left here: the standby is asked for.
    const char* fewLeft = "HTTP/1.1 200 OK\r\nKeep-Alive: max=5\r\nContent-Length: 0\r\n\r\n";
    // Answers "one", which frees the connection for "two". Its max=5 is what makes the pool want
    // the standby.
    RunOn(tm.get(), [&] { active.Receive(server, fewLeft); });
    // From here on "two" has no reply, so the active connection cannot be replaced yet.
    ASSERT_EQ(2u, send("two", 2));
    RunOn(tm.get(), [&] {
        // The order matters: the standby comes up and is lost while "two" still waits. The reply
        // after that is the moment when a change of connection would take place.
        standby.Report(&server, CS_CONNECTED);
        standby.Report(&server, CS_CLOSED);
        active.Receive(server, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    });
    EXPECT_EQ(3u, send("three", 3));
    RunOn(tm.get(), [&] {
        // The active connection was not closed, and the third request went out on it with "three"
        // inside.
        EXPECT_EQ(0, active.closes);
        ASSERT_EQ(3u, active.sent.size());
        EXPECT_NE(std::string::npos, active.sent[2].find("three"));
        pool.reset();
    });
}

// The whole route against the test server: real sockets, the transport
// object's factories, compression off and on, keep-alive connections that
// the server ends after a few requests.
struct TunnelRoute {
    using Params = std::vector<std::pair<const char*, std::string>>;
    // All parameters are in place before CreateChannel, and the client is attached before any
    // Connect or Bind, so it hears the first report. If the route cannot be made, channel stays
    // null and the test has to check it.
    TunnelRoute(uint16_t port, const char* route, const char* url = "http://127.0.0.1/tunnel/",
                const std::string& caFile = std::string(), const Params& extra = Params()) {
        transport = CreateNorvanTransport(tm.get(), log, nullptr);
        for (const auto& p : extra) EXPECT_TRUE(transport->SetParam(p.first, p.second.c_str())) << p.first;
        transport->SetParam("tunnel.url", url);
        if (!caFile.empty()) transport->SetParam("tls.caFile", caFile.c_str());
        transport->SetParam("tunnel.port", std::to_string(port).c_str());
        transport->SetParam("tunnel.packetRate", "20");
        channel = transport->CreateChannel(route);
        if (channel) channel->SetClient(&client);
    }
    ~TunnelRoute() {
        // The same order as in TearDown above: detach the client, release the channel on the
        // running manager, then stop it.
        if (channel) channel->SetClient(nullptr);
        RunOn(tm.get(), [&] { channel = nullptr; });
        tm.Stop();
    }
    RunningManager tm;
    kelvo::intrusive_ptr<tMemoryLog> log = tMemoryLog::Create();
    tTransportPtr transport;
    tTransportChannelPtr channel;
    RecordingClient client{tm.get()};
};

// What a route's client reads, collected as it comes, so waiting does not
// copy it again and again.
struct Collected {
    explicit Collected(RecordingClient& client) {
        // Takes the client's onRead hook, so create it before the channel opens or early data will
        // be missing from text.
        client.onRead = [this](tTransportChannelPtr, const tsSockAddress*, const std::string& data) {
            std::lock_guard<std::mutex> hold(lock);
            text += data;
            bytes = text.size();
        };
    }
    std::string Text() {
        std::lock_guard<std::mutex> hold(lock);
        return text;
    }
    std::mutex lock;
    std::string text;
    // Atomic, so that a wait can poll the size from the test's thread without the lock. text
    // itself is read only through Text().
    std::atomic<size_t> bytes{0};
};

// The parameter turns gzip on the server on or off.
class TunnelEndToEnd : public ::testing::TestWithParam<bool> {
protected:
    // Keeps the proxy settings of the machine out of the routes. The pointer leads to a member, so
    // TearDown has to take it back before the fixture goes.
    void SetUp() override { SetSystemProxySettings(&noSystemProxy); }
    void TearDown() override { SetSystemProxySettings(nullptr); }
    void MebibyteAcrossRotations(const char* routeName, const TunnelRoute::Params& extra);
    tVirtualSystemProxySettings noSystemProxy;
};

TEST_P(TunnelEndToEnd, OneMebibyteOfStreamArrivesIntactAcrossRotations) {
    MebibyteAcrossRotations("Tcp-HttpTcpTunnel", {});
}

// Download and every upload connection go through tinyproxy's CONNECT with
// Basic credentials.
TEST_P(TunnelEndToEnd, OneMebibyteBehindAnHttpProxyWithBasic) {
    Tinyproxy proxy("tunneluser", "tunnelpass");
    ASSERT_TRUE(proxy.Ready()) << "tinyproxy did not start: " << proxy.Output();
    MebibyteAcrossRotations("Tcp-HttpsProxy-HttpTcpTunnel",
                            {{"proxy.http.servers", "127.0.0.1:" + std::to_string(proxy.Port())},
                             {"proxy.username", "tunneluser"},
                             {"proxy.password", "tunnelpass"},
                             {"proxy.probeHost", "127.0.0.1"}});
}

void TunnelEndToEnd::MebibyteAcrossRotations(const char* routeName, const TunnelRoute::Params& extra) {
    TunnelServer::Options options;
    options.gzip = GetParam();
    // Ends a connection after 13 requests or a second without use, so a mebibyte of uploads has to
    // move from one connection to the next without losing or repeating a piece.
    options.maxRequests = 13;
    options.keepAliveTimeout = 1;
    TunnelServer server(options);
    TunnelRoute route(server.Port(), routeName, "http://127.0.0.1/tunnel/", std::string(), extra);
    ASSERT_TRUE(route.channel);
    Collected collected(route.client);
    const tsSockAddress target(0xC0A80105u, 443);
    RunOn(route.tm.get(), [&] { ASSERT_TRUE(route.channel->Connect(target)); });
    ASSERT_TRUE(route.client.WaitState(CS_CONNECTED, true, 10000));
    EXPECT_EQ(tsSockAddress(0x0A010203u, 40000), *route.channel->GetAddress());

    std::string data(1u << 20, '\0');
    // A fixed seed gives the same bytes in each run. They include zeros and line ends, which must
    // survive the line format.
    std::mt19937 random(7);
    for (char& c : data) c = char(random());
    const size_t piece = 16384;
    for (size_t i = 0; i < data.size(); i += piece) {
        RunOn(route.tm.get(), [&] { ASSERT_TRUE(route.channel->Send(target, data.data() + i, piece)); });
        // 64 pieces of 16 KiB go out, with pauses of 300 ms after pieces 0, 16, 32 and 48. Every
        // send here has to be accepted, so the uploads need time to drain.
        if (i % (16 * piece) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ASSERT_TRUE(route.client.WaitFor([&] { return collected.bytes >= data.size(); }, 120000)) << collected.bytes;
    // Compared inside EXPECT_TRUE, so that a failure does not print two mebibytes of random bytes.
    EXPECT_TRUE(collected.Text() == data);
    EXPECT_TRUE(server.Uploaded("T1") == data);
    // front() is evaluated only when the check fails, and then the list has an entry.
    EXPECT_TRUE(server.Errors().empty()) << server.Errors().front();
    EXPECT_GE(server.PostConnections(), 2);
    // With compression each upload must be gzipped, without it none may be.
    EXPECT_EQ(GetParam() ? server.Posts() : 0, server.GzipPosts());
    // The download is a single request for the whole transfer, however often the uploads change
    // connection.
    ASSERT_EQ(1u, server.Gets().size());
    EXPECT_NE(std::string::npos, server.Gets()[0].find("?a=c&sw=999&s=192.168.1.5&p=443&o=0 HTTP/1.0"));

    // On the proxied route the log must show the proxy lookup and must not contain the password.
    if (std::strstr(routeName, "Proxy")) {
        EXPECT_TRUE(route.log->Contains("Transport: autodectproxy HTTPS"));
        EXPECT_FALSE(route.log->Contains("tunnelpass"));
    }

    RunOn(route.tm.get(), [&] { EXPECT_TRUE(route.channel->Close()); });
    ASSERT_TRUE(route.client.WaitState(CS_CLOSED, false));
    // The server raises no report on this client; the wait works because WaitFor also checks every
    // few milliseconds.
    ASSERT_TRUE(route.client.WaitFor([&] { return !server.Controls().empty(); }, 10000));
    EXPECT_EQ("T1 disconnect", server.Controls()[0]);
}

TEST_P(TunnelEndToEnd, DatagramsBothWays) {
    TunnelServer::Options options;
    options.gzip = GetParam();
    options.maxRequests = 11;
    TunnelServer server(options);
    TunnelRoute route(server.Port(), "Tcp-HttpUdpTunnel");
    ASSERT_TRUE(route.channel);
    RunOn(route.tm.get(), [&] { ASSERT_TRUE(route.channel->Bind(0)); });
    ASSERT_TRUE(route.client.WaitState(CS_BOUND, false, 10000));
    EXPECT_STREQ("Udp", route.channel->GetProtocolName());
    const tsSockAddress peer(0xC0000207u, 5004);
    std::vector<std::string> sent;
    for (int i = 0; i < 60; ++i) {
        // Each datagram is longer than the last by about 37 bytes and has another filler letter,
        // so joined, cut or swapped ones show up in the comparison.
        sent.push_back("datagram " + std::to_string(i) + std::string(size_t(i * 37), char('a' + i % 26)));
        RunOn(route.tm.get(), [&] { ASSERT_TRUE(route.channel->Send(peer, sent.back().data(), sent.back().size())); });
        // A pause after every tenth datagram lets the uploads keep up, since this test allows no
        // loss.
        if (i % 10 == 9) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(route.client.WaitFor([&] {
        int reads = 0;
        for (const Event& e : route.client.Events()) reads += e.read;
        return reads == 60;
    }, 30000));
    std::vector<std::string> got;
    for (const Event& e : route.client.Events()) {
        if (!e.read) continue;
        got.push_back(e.data);
        EXPECT_EQ(peer, e.address);
    }
    // Comparing the lists checks content, order and datagram limits at once.
    EXPECT_EQ(sent, got);
    EXPECT_TRUE(server.Errors().empty()) << server.Errors().front();
    EXPECT_NE(std::string::npos, server.Gets()[0].find("?a=c&sw=999&s=&p=0&o=4 HTTP/1.0"));
}

// Both tunnel kinds through a forwarding proxy ("HttpProxy": the tunnel's
// own requests with absolute URIs, Basic credentials on each), 1 MiB each
// way in order (datagrams less those the tunnel reports dropped), through
// squid (connections kept alive) and tinyproxy (which closes after its
// challenge).
struct ForwardingCase {
    const char* proxy;
    const char* route;
};

// GoogleTest finds this overload by its argument type and prints the case in readable form when it
// fails.
void PrintTo(const ForwardingCase& c, std::ostream* out) { *out << c.proxy << " " << c.route; }

class TunnelThroughForwardingProxy : public ::testing::TestWithParam<ForwardingCase> {
protected:
    void SetUp() override { SetSystemProxySettings(&noSystemProxy); }
    void TearDown() override { SetSystemProxySettings(nullptr); }
    tVirtualSystemProxySettings noSystemProxy;
};

TEST_P(TunnelThroughForwardingProxy, OneMebibyteArrivesInOrder) {
    const ForwardingCase& c = GetParam();
    std::unique_ptr<SpawnedPeer> proxy;
    if (std::strcmp(c.proxy, "squid") == 0)
        proxy.reset(new Squid("tunneluser", "tunnelpass", 30000));
    else
        proxy.reset(new Tinyproxy("tunneluser", "tunnelpass"));
    ASSERT_TRUE(proxy->Ready()) << c.proxy << " did not start: " << proxy->Output();
    TunnelServer::Options options;
    options.maxRequests = 13;
    options.keepAliveTimeout = 1;
    TunnelServer server(options);
    TunnelRoute route(server.Port(), c.route, "http://127.0.0.1/tunnel/", std::string(),
                      {{"proxy.http.servers", "127.0.0.1:" + std::to_string(proxy->Port())},
                       {"proxy.username", "tunneluser"},
                       {"proxy.password", "tunnelpass"},
                       {"proxy.probeHost", "127.0.0.1"}});
    ASSERT_TRUE(route.channel);
    // The route's name decides how the rest runs: Bind, small pieces and permitted drops for
    // datagrams, Connect and an exact match for a stream.
    const bool datagrams = std::strstr(c.route, "Udp") != nullptr;
    Collected collected(route.client);
    const tsSockAddress target(0xC0A80105u, 443);
    if (datagrams) {
        RunOn(route.tm.get(), [&] { ASSERT_TRUE(route.channel->Bind(0)); });
        ASSERT_TRUE(route.client.WaitState(CS_BOUND, false, 30000)) << route.log->Text() << proxy->Output();
    } else {
        RunOn(route.tm.get(), [&] { ASSERT_TRUE(route.channel->Connect(target)); });
        ASSERT_TRUE(route.client.WaitState(CS_CONNECTED, true, 30000)) << route.log->Text() << proxy->Output();
    }
    EXPECT_EQ(tsSockAddress(0x0A010203u, 40000), *route.channel->GetAddress());

    std::string data(1u << 20, '\0');
    std::mt19937 random(11);
    for (char& b : data) b = char(random());
    // Datagrams of 1 KiB; the stream in pieces of 16 KiB.
    const size_t piece = datagrams ? 1024 : 16384;
    // A send the tunnel refuses while 100000 bytes wait for an upload
    // connection (a proxy that closes each one makes it slower than the
    // sender under a sanitizer) is tried again, as an application would.
    for (size_t i = 0; i < data.size(); i += piece) {
        bool sent = false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!sent && std::chrono::steady_clock::now() < until) {
            // A refused send has taken nothing, so the same piece can be offered again without
            // being doubled.
            RunOn(route.tm.get(), [&] { sent = route.channel->Send(target, data.data() + i, piece); });
            if (!sent) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(sent) << "piece at " << i << " refused for 60 s\n" << route.log->Text();
        // Pauses after every 64 KiB, which is 4 stream pieces or 64 datagrams.
        if (i % (64 * 1024) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (datagrams) {
        // The tunnel drops what waits for an upload when the upload falls
        // behind, and logs each such drop: what arrives is the datagrams sent,
        // intact and in order, with at most one run missing for each drop it
        // logged. The last one sent follows every drop and arrives.
        const std::string lastPiece = data.substr(data.size() - piece);
        ASSERT_TRUE(route.client.WaitFor(
            [&] {
                const std::string text = collected.Text();
                // The size test comes first because text.size() - piece would wrap around while
                // less than one datagram has arrived.
                return text.size() >= piece && text.compare(text.size() - piece, piece, lastPiece) == 0;
            },
            120000))
            << collected.bytes << " of " << data.size() << "\n" << route.log->Text() << proxy->Output();
        const std::string text = collected.Text();
        // All datagrams are 1024 bytes long, so any remainder means that one was cut.
        ASSERT_EQ(0u, text.size() % piece);
        size_t next = 0, runs = 0, lost = 0;
        for (size_t at = 0; at < text.size(); at += piece) {
            // Searches forward for the sent datagram that matches this one. If 0, 1 and 5 arrive,
            // the third search starts at 2 and stops at 5, which counts one run and three lost,
            // and the next search starts at 6.
            size_t index = next;
            while (index * piece < data.size() && text.compare(at, piece, data, index * piece, piece) != 0) ++index;
            // Reaching the end means that the datagram was changed, repeated or late, because the
            // search does not go back.
            ASSERT_LT(index * piece, data.size()) << "datagram " << at / piece << " received was not sent, or not in order";
            runs += index > next;
            lost += index - next;
            next = index + 1;
        }
        const std::string log = route.log->Text();
        size_t drops = 0;
        // These two log lines are the ways a datagram upload is given up. Every occurrence counts,
        // and ++at moves past the one just found.
        for (const char* line : {"Transport: tunnel skip udp out packet", "Transport: tunnel udp channel send fail, skip"})
            for (size_t at = 0; (at = log.find(line, at)) != std::string::npos; ++at) ++drops;
        std::cout << lost << " of " << data.size() / piece << " datagrams dropped by the tunnel in " << runs
                  << " runs; " << drops << " drops logged" << std::endl;
        EXPECT_LE(runs, drops);
        // Each drop is one jump in the numbers the server sees, none else.
        EXPECT_LE(size_t(server.SequenceGaps()), drops);
        // Together with the check above, runs <= gaps <= drops: each run missing at the client
        // shows as a jump at the server, and each jump is explained by a logged drop.
        EXPECT_LE(runs, size_t(server.SequenceGaps()));
    } else {
        ASSERT_TRUE(route.client.WaitFor([&] { return collected.bytes >= data.size(); }, 120000))
            << collected.bytes << " of " << data.size() << "\n" << route.log->Text() << proxy->Output();
        EXPECT_TRUE(collected.Text() == data);
    }
    EXPECT_TRUE(server.Errors().empty()) << server.Errors().front();
    ASSERT_EQ(1u, server.Gets().size());
    EXPECT_FALSE(route.log->Contains("tunnelpass"));
}

INSTANTIATE_TEST_SUITE_P(Routes, TunnelThroughForwardingProxy,
                         ::testing::Values(ForwardingCase{"squid", "Tcp-HttpProxy-HttpTcpTunnel"},
                                           ForwardingCase{"squid", "Tcp-HttpProxy-HttpUdpTunnel"},
                                           ForwardingCase{"tinyproxy", "Tcp-HttpProxy-HttpTcpTunnel"},
                                           ForwardingCase{"tinyproxy", "Tcp-HttpProxy-HttpUdpTunnel"}),
                         [](const ::testing::TestParamInfo<ForwardingCase>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // dashes are replaced: "squid_Tcp_HttpProxy_HttpTcpTunnel".
                             std::string name = std::string(info.param.proxy) + "_" + info.param.route;
                             for (char& ch : name)
                                 if (!std::isalnum((unsigned char)ch)) ch = '_';
                             return name;
                         });

// An https tunnel runs over the Tls layer below it, download and uploads
// alike, with the server's certificate checked.
TEST(TunnelOverTls, HttpsTunnelCarriesTheStream) {
    TempFolder folder("lc_tunnel");
    ASSERT_FALSE(folder.path().empty());
    TestKeyCert ca, leaf;
    MakeCert(ca, nullptr, "Tunnel Test CA", "", -3600, 86400, 1);
    // The name has to match the host in the route's https URL, or checking the certificate would
    // fail.
    MakeCert(leaf, &ca, "localhost", "localhost", -3600, 86400, 2);
    // Only the CA goes to disk, for tls.caFile. The server gets its certificate and key straight
    // from memory.
    ca.Write(folder.Path("ca-key.pem"), folder.Path("ca.pem"));
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    ASSERT_TRUE(context);
    SSL_CTX_use_certificate(context, leaf.cert);
    SSL_CTX_use_PrivateKey(context, leaf.key);
    {
        TunnelServer::Options options;
        options.tls = context;
        // Twelve pieces, each in its own request, with four requests to a connection, need more
        // than one upload connection and so more than one TLS handshake.
        options.maxRequests = 4;
        TunnelServer server(options);
        TunnelRoute route(server.Port(), "Tcp-Tls-HttpTcpTunnel", "https://localhost/tunnel", folder.Path("ca.pem"));
        ASSERT_TRUE(route.channel);
        const tsSockAddress target(0xC0A80105u, 443);
        RunOn(route.tm.get(), [&] { ASSERT_TRUE(route.channel->Connect(target)); });
        ASSERT_TRUE(route.client.WaitState(CS_CONNECTED, true, 20000));
        std::string sent;
        for (int i = 0; i < 12; ++i) {
            std::string piece = "piece " + std::to_string(i) + std::string(size_t(1000 + i), char('a' + i));
            sent += piece;
            RunOn(route.tm.get(), [&] { ASSERT_TRUE(route.channel->Send(target, piece.data(), piece.size())); });
            // Each piece its own request, so the uploads rotate midway.
            ASSERT_TRUE(route.client.WaitReceived(sent.size(), 30000));
        }
        EXPECT_EQ(sent, route.client.Received());
        EXPECT_GE(server.PostConnections(), 2);
        EXPECT_TRUE(server.Errors().empty());
    }
    // Freed after the inner block, whose server uses the context until it is destroyed.
    SSL_CTX_free(context);
}

INSTANTIATE_TEST_SUITE_P(Compression, TunnelEndToEnd, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Gzip" : "Plain"; });

}  // namespace
