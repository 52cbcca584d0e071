#include "engine/transport/media/media_channel_impl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "engine/base/log/memory_log.h"
#include "engine/transport/dtls/dtls_endpoint.h"
#include "engine/transport/media/fake_media_channel_owner.h"
#include "engine/transport/transport.h"
#include "tests/engine/transport/dtls/dtls_test_util.h"
#include "tests/engine/transport/stun/coturn_fixture.h"
#include "tests/engine/transport/transport_test_util.h"

namespace {

using namespace Norvan;
using namespace transport_test;

struct MediaEnd {
    MediaEnd(const char* routes, uint16_t stunPort, bool separateRtcp, bool ice, unsigned short port,
             FakeMediaChannelOwner* custom = nullptr)
        : owner(custom ? *custom : ownOwner) {
        transport = CreateNorvanTransport(tm.get(), log, nullptr);
        if (stunPort) transport->SetParam("stun.servers", ("127.0.0.1:" + std::to_string(stunPort)).c_str());
        manager = transport->CreateTransportManager();
        manager->AddRoute(routes);
        channel = manager->CreateMediaChannel(ownerTm.get(), SMT_AUDIO, port, separateRtcp, ice);
        channel->SetOwner(&owner);
    }
    ~MediaEnd() {
        channel->SetOwner(nullptr);
        channel.reset();
        // The channel deletes itself on the transport's thread: let that task
        // run before the thread stops (a dropped task leaked the channel).
        RunOn(tm.get(), [] {});
        ownerTm.Stop();
        tm.Stop();
    }
    std::vector<tsSignMediaPort> Ports() {
        return owner.Locked([&] { return owner.ports; });
    }
    size_t Received() {
        return owner.Locked([&] { return owner.received.size(); });
    }

    RunningManager tm{"media-transport"}, ownerTm{"media-owner"};
    kelvo::intrusive_ptr<tMemoryLog> log = tMemoryLog::Create();
    tTransportPtr transport;
    tTransportManagerPtr manager;
    tMediaChannelPtr channel;
    FakeMediaChannelOwner ownOwner;
    FakeMediaChannelOwner& owner;
};

TEST(MediaChannel, EnumeratesEveryRouteOnceAndSkipsBeforeARouteIsChosen) {
    MediaEnd end("Udp-Ping;Tcp-Pack-Ping;Udp-Nope", 0, false, true, 8000);
    EXPECT_FALSE(end.channel->SendMedia("early", 5, false));
    EXPECT_EQ(0xFFFFFFFFu, end.channel->GetRtt());
    EXPECT_FALSE(end.channel->GetTransportChannel());
    ASSERT_TRUE(end.channel->CreateNewPort());
    EXPECT_FALSE(end.channel->CreateNewPort());
    ASSERT_TRUE(end.owner.WaitFor([&] { return end.owner.enumerationComplete == 1; }));
    std::vector<tsSignMediaPort> ports = end.Ports();
    ASSERT_EQ(2u, ports.size());
    std::set<std::string> protocols;
    for (const tsSignMediaPort& p : ports) {
        protocols.insert(p.protocol);
        EXPECT_STREQ("host", p.candidateType);
        EXPECT_EQ(8u, std::strlen(p.userName));
        EXPECT_EQ(22u, std::strlen(p.password));
        EXPECT_NE(0, p.rtp.port);
        EXPECT_EQ(0, p.rtcp.port);
    }
    EXPECT_EQ(std::set<std::string>({"Udp", "Tcp"}), protocols);
    EXPECT_EQ(5u, static_cast<tMediaChannel*>(end.channel.get())->Counters().skipped);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(1, end.owner.Locked([&] { return end.owner.enumerationComplete; }));
}

TEST(MediaChannel, SeparateRtcpWaitsForBothPorts) {
    MediaEnd end("Udp-Ping", 0, true, false, 8000);
    ASSERT_TRUE(end.channel->CreateNewPort());
    ASSERT_TRUE(end.owner.WaitFor([&] { return end.owner.enumerationComplete == 1; }));
    std::vector<tsSignMediaPort> ports = end.Ports();
    ASSERT_EQ(1u, ports.size());
    EXPECT_NE(0, ports[0].rtcp.port);
    EXPECT_GT(ports[0].rtcp.port, ports[0].rtp.port > 8000 ? 8000 : ports[0].rtp.port);
}

// Sends `count` RTP-sized datagrams from one end and waits for the other.
bool Carry(MediaEnd& from, MediaEnd& to, int count, int tag) {
    size_t before = to.Received();
    // An RTP header (version 2, so never read as STUN), sequence number,
    // then 160 bytes of payload.
    std::string packet(172, char('a' + tag));
    packet[0] = char(0x80);
    packet[1] = 0;
    for (int i = 0; i < count; ++i) {
        packet[2] = char(i >> 8);
        packet[3] = char(i);
        if (!from.channel->SendMedia(packet.data(), packet.size(), false)) return false;
        if (i % 20 == 19) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return to.owner.WaitFor([&] { return to.owner.received.size() >= before + size_t(count); }, 10000) &&
           to.Received() == before + size_t(count);
}

TEST(MediaChannel, TwoEndsCheckSettleCarryMediaAndFailOver) {
    Coturn coturn;
    ASSERT_TRUE(coturn.Ready()) << "coturn (turnserver) did not start";
    const char* routes = "Udp-Ping;Udp-Stun-Ping;Tcp-Pack-Ping";
    MediaEnd a(routes, coturn.Port(), false, true, 8000), b(routes, coturn.Port(), false, true, 8000);
    ASSERT_TRUE(a.channel->CreateNewPort());
    ASSERT_TRUE(b.channel->CreateNewPort());
    ASSERT_TRUE(a.owner.WaitFor([&] { return a.owner.enumerationComplete == 1; }));
    ASSERT_TRUE(b.owner.WaitFor([&] { return b.owner.enumerationComplete == 1; }));
    std::vector<tsSignMediaPort> pa = a.Ports(), pb = b.Ports();
    ASSERT_EQ(3u, pa.size());
    std::set<std::string> kinds;
    for (const tsSignMediaPort& p : pa) kinds.insert(std::string(p.protocol) + "/" + p.candidateType);
    EXPECT_EQ(std::set<std::string>({"Udp/host", "Udp/srflx", "Tcp/host"}), kinds);
    for (tsSignMediaPort p : pa) {
        if (p.rtp.Ip() == 0) p.rtp = tsSockAddress(0x7F000001u, p.rtp.port);
        b.channel->AcceptRemotePort(p);
        b.channel->AcceptRemotePort(p);  // a repeat changes nothing
    }
    for (tsSignMediaPort p : pb) {
        if (p.rtp.Ip() == 0) p.rtp = tsSockAddress(0x7F000001u, p.rtp.port);
        a.channel->AcceptRemotePort(p);
    }
    // The checks settle on a route within a few passes of the selection.
    ASSERT_TRUE(a.owner.WaitFor([&] { return a.owner.accepted == 1; }, 8000));
    ASSERT_TRUE(b.owner.WaitFor([&] { return b.owner.accepted == 1; }, 8000));
    for (int i = 0; i < 80 && (!a.channel->GetTransportChannel() || !b.channel->GetTransportChannel()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(a.channel->GetTransportChannel());
    ASSERT_TRUE(b.channel->GetTransportChannel());
    EXPECT_LT(a.channel->GetRtt(), 200u);
    // The media engine asks for the round-trip time from its own threads
    // while media flows and the routes fail over (sending runs on this one).
    std::atomic<bool> stop{false};
    std::thread asker([&] {
        while (!stop.load()) {
            (void)a.channel->GetRtt();
            (void)b.channel->GetRtt();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    struct Joiner {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Joiner() {
            stop = true;
            thread.join();
        }
    } joiner{stop, asker};

    if (getenv("LC_MEDIA_DEBUG"))
        for (const std::string& line : a.log->Messages())
            if (line.find("selected") != std::string::npos || line.find("media channel") != std::string::npos)
                std::printf("A %s\n", line.c_str());
    ASSERT_TRUE(Carry(a, b, 1000, 0)) << b.Received();
    ASSERT_TRUE(Carry(b, a, 1000, 1));

    // The port in use stops answering: B loses that route and picks another;
    // A's checks find its port dead and A's check layer moves to the next
    // working port of B, so media flows again.
    tTransportChannelPtr lost = b.channel->GetTransportChannel();
    lost->Close();
    bool flowing = false;
    for (int i = 0; i < 100 && !flowing; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        tTransportChannelPtr bNow = b.channel->GetTransportChannel();
        if (!bNow || bNow == lost) continue;
        size_t before = b.Received();
        std::string packet(172, 'z');
        packet[0] = char(0x80);
        for (int k = 0; k < 5; ++k) a.channel->SendMedia(packet.data(), packet.size(), false);
        flowing = b.owner.WaitFor([&] { return b.owner.received.size() >= before + 5; }, 300);
    }
    ASSERT_TRUE(flowing);
    ASSERT_TRUE(Carry(a, b, 100, 2));
    ASSERT_TRUE(Carry(b, a, 100, 3));
}

// The stream side of a call over a media channel, as the phone call and the
// media engine do it: the stream and its DTLS endpoint are made when the
// owner hears OnMediaAccepted (after `beforeStart`, the time a stream takes
// to make), records go to the endpoint, and a record that comes while there
// is no endpoint is lost. Steps run every 5 ms, as the engine's send thread
// pumps them.
class DtlsStream : public FakeMediaChannelOwner, tiDtlsEndpointOwner {
public:
    DtlsStream(int role, const dtls_test::KeyPair& keys, const std::vector<uint8_t>& peer)
        : mRole(role), mKeys(keys), mPeer(peer), mQueue(this) {
        mPump = std::thread([this] {
            while (!mStop.load()) {
                {
                    std::lock_guard<std::mutex> lock(mEndpointLock);
                    if (mEndpoint) mEndpoint->Step();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~DtlsStream() override { Stop(); }
    // Before the media channel goes: no more steps, no more sending.
    void Stop() {
        mStop = true;
        if (mPump.joinable()) mPump.join();
        std::lock_guard<std::mutex> lock(mEndpointLock);
        mEndpoint.reset();
        mChannel.reset();
    }

    void OnMediaAccepted(tMediaChannelPtr channel) override {
        if (beforeStart) beforeStart();
        {
            std::lock_guard<std::mutex> lock(mEndpointLock);
            mChannel = channel;
            tsDtlsParams p = mKeys.Params(mRole);
            mEndpoint.reset(new tDtlsEndpoint(mRole, 0, 3, &mQueue, p.certificate, p.certificateLength, p.key,
                                              p.keyLength, this));
            mEndpoint->SetRemoteFingerprint(3, mPeer.data(), uint32_t(mPeer.size()));
        }
        FakeMediaChannelOwner::OnMediaAccepted(channel);
    }
    void OnMediaData(tMediaChannelPtr channel, const char* data, unsigned long length, bool rtcp) override {
        {
            std::lock_guard<std::mutex> lock(mEndpointLock);
            if (!mEndpoint) ++lost;
            else mQueue.Push(reinterpret_cast<const uint8_t*>(data), uint32_t(length));
        }
        FakeMediaChannelOwner::OnMediaData(channel, data, length, rtcp);
    }

    std::function<void()> beforeStart;
    std::atomic<int> clientHellos{0}, lost{0}, keyed{0}, failures{0};

private:
    class tQueue : public tDtlsPacketQueue {
    public:
        explicit tQueue(DtlsStream* stream) : tDtlsPacketQueue(0), mStream(stream) {}
        bool Send(const uint8_t* bytes, uint32_t count) override {
            // Record header (13 bytes): content type 22 is a handshake; then
            // the handshake type, 1 a ClientHello.
            if (count > 13 && bytes[0] == 22 && bytes[13] == 1) ++mStream->clientHellos;
            return mStream->mChannel->SendMedia(reinterpret_cast<const char*>(bytes), count, false);
        }

    private:
        DtlsStream* mStream;
    };
    void OnDtlsSuccess(const tSrtpPolicyTemplate&, const tSrtpPolicyTemplate&, int) override { ++keyed; }
    void OnDtlsFailure(int, int) override { ++failures; }
    void OnDtlsFingerprintMatch(int) override {}

    int mRole;
    const dtls_test::KeyPair& mKeys;
    std::vector<uint8_t> mPeer;
    tQueue mQueue;
    tMediaChannelPtr mChannel;
    std::mutex mEndpointLock;
    std::unique_ptr<tDtlsEndpoint> mEndpoint;
    std::atomic<bool> mStop{false};
    std::thread mPump;
};

// The answering side starts its handshake while the other has no stream
// yet: the first flight waits in the media channel and the handshake ends
// without OpenSSL resending anything.
TEST(MediaChannel, DtlsFlightBeforeTheStreamWaitsForIt) {
    dtls_test::KeyPair clientKeys, serverKeys;
    ASSERT_FALSE(clientKeys.fingerprint.empty());
    ASSERT_FALSE(serverKeys.fingerprint.empty());
    DtlsStream client(1, clientKeys, serverKeys.fingerprint), server(0, serverKeys, clientKeys.fingerprint);
    MediaEnd a("Udp-Ping", 0, false, true, 8000, &client), b("Udp-Ping", 0, false, true, 8000, &server);
    struct Stopper {
        DtlsStream &client, &server;
        ~Stopper() {
            client.Stop();
            server.Stop();
        }
    } stopper{client, server};
    // The server's stream is made only once the client's first flight has
    // reached its media channel.
    server.beforeStart = [&] {
        auto* channel = static_cast<tMediaChannel*>(b.channel.get());
        dtls_test::WaitUntil([&] { return channel->Counters().early > 0 || server.lost > 0 || server.keyed > 0; });
    };
    ASSERT_TRUE(a.channel->CreateNewPort());
    ASSERT_TRUE(b.channel->CreateNewPort());
    ASSERT_TRUE(a.owner.WaitFor([&] { return a.owner.enumerationComplete == 1; }));
    ASSERT_TRUE(b.owner.WaitFor([&] { return b.owner.enumerationComplete == 1; }));
    for (tsSignMediaPort p : a.Ports()) {
        if (p.rtp.Ip() == 0) p.rtp = tsSockAddress(0x7F000001u, p.rtp.port);
        b.channel->AcceptRemotePort(p);
    }
    for (tsSignMediaPort p : b.Ports()) {
        if (p.rtp.Ip() == 0) p.rtp = tsSockAddress(0x7F000001u, p.rtp.port);
        a.channel->AcceptRemotePort(p);
    }
    ASSERT_TRUE(dtls_test::WaitUntil([&] { return client.keyed == 1 && server.keyed == 1; }, 15000))
        << "client keyed " << client.keyed << ", server keyed " << server.keyed << ", lost " << server.lost;
    EXPECT_EQ(1, client.clientHellos.load()) << "the first flight was sent again";
    EXPECT_EQ(0, server.lost.load());
    EXPECT_EQ(0, client.failures.load() + server.failures.load());
    tMediaChannel::tCounters counters = static_cast<tMediaChannel*>(b.channel.get())->Counters();
    EXPECT_EQ(1u, counters.early);
    EXPECT_EQ(0u, counters.earlyDropped);
}

}  // namespace
