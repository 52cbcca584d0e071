#include "engine/media/rtp/transport/rtp_transport.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/system/system_layer.h"
#include "engine/media/rtp/session/fake_engine_clock.h"
#include "engine/media/rtp/session/fake_rtp_end.h"
#include "engine/media/rtp/stats/stat_meter.h"
#include "engine/media/rtp/transport/app_transport.h"
#include "engine/media/rtp/transport/udp_transport.h"

namespace {

struct Channel : tFakeRtpEnd {
    tFakeEngineClock clock{tFakeEngineClock::kTickCount};
    tStatMeter meter{Time_GetTickCount(), 1, 0};
    std::atomic<int> rtp{0}, rtcp{0};
    bool noRtcp = false;
    Channel() : tFakeRtpEnd(&clock, 9, "A009") {}
    bool OnUdpRtpData(const RTP_Address&, const uint8_t*, uint32_t) override { return ++rtp, true; }
    bool OnUdpRtcpData(const RTP_Address&, const uint8_t*, uint32_t) override { return ++rtcp, true; }
    std::atomic<int> sendErrors{0}, receiveErrors{0};
    void OnSendError(int) override { ++sendErrors; }
    void OnReceiveError(int) override { ++receiveErrors; }
    bool NoRtcp() override { return noRtcp; }
    tStatMeter* TrafficMeter() override { return &meter; }
    tStatRecord Stats() {
        tStatRecord r;
        meter.GetStatistics(ClockMs(), &r, nullptr);
        return r;
    }
};

int Udp(uint16_t* port) {
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(*port);
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        ::close(s);
        return -1;
    }
    socklen_t n = sizeof(a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    *port = ntohs(a.sin_port);
    return s;
}

void SendTo(int s, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    uint8_t b[20] = {0x80};
    ::sendto(s, b, sizeof(b), 0, reinterpret_cast<sockaddr*>(&a), sizeof(a));
}

// Up to 10 s: the receive thread may be slow to run on a loaded machine.
bool WaitFor(const std::function<bool()>& f) {
    for (int i = 0; i < 2000; ++i) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

tRtpTransportParams Params(uint16_t localRtp, uint16_t remoteRtp, uint16_t remoteRtcp = 0) {
    tRtpTransportParams p{};
    p.type = RTP_TRANSPORT_UDP;
    p.local_ip = "127.0.0.1";
    p.remote_ip = "127.0.0.1";
    p.local_rtp_port = localRtp;
    p.remote_rtp_port = remoteRtp;
    p.remote_rtcp_port = remoteRtcp;
    return p;
}

TEST(RtpTransport, KindsAndRefusedParameters) {
    Channel ch;
    EXPECT_EQ(tiRtpTransport::Create(RTP_TRANSPORT_TCP, &ch), nullptr);
    EXPECT_EQ(tiRtpTransport::Create(9, &ch), nullptr);
    std::unique_ptr<tiRtpTransport> t(tiRtpTransport::Create(RTP_TRANSPORT_UDP, &ch));
    EXPECT_STREQ(t->Name(), "A009.udp");
    EXPECT_EQ(t->Open(Params(0, 0), nullptr), RTP_TR_BAD_ARGUMENT);
    tRtpTransportParams wrong = Params(0, 5000);
    wrong.type = RTP_TRANSPORT_APP;
    EXPECT_EQ(t->Open(wrong, nullptr), RTP_TR_BAD_ARGUMENT);
    std::unique_ptr<tiRtpTransport> pre(tiRtpTransport::Create(RTP_TRANSPORT_PRE_UDP, &ch));
    tRtpTransportParams p3 = Params(0, 5000);
    p3.type = RTP_TRANSPORT_PRE_UDP;
    EXPECT_EQ(pre->Open(p3, nullptr), RTP_TR_BAD_ARGUMENT);  // no receiver
}

TEST(RtpTransport, PairsThreadsAndReceiveOnly) {
    Channel ch;
    // Any ports with RTCP: the RTCP port sits right above the RTP port.
    auto* t = static_cast<tUdpRtpTransport*>(tiRtpTransport::Create(RTP_TRANSPORT_UDP, &ch));
    tRtpTransportParams p = Params(0, 5000, 5001);
    ASSERT_EQ(t->Open(p, nullptr), 0);
    EXPECT_EQ(t->LocalRtcpPort(), t->LocalRtpPort() + 1);
    EXPECT_FALSE(t->ThreadRunning());  // no local port asked for: nobody sends here
    tiRtpTransport::Destroy(t);

    // A local port and no remote: receive only; sends count as not sent.
    uint16_t port = 0;
    int probe = Udp(&port);
    ::close(probe);
    t = static_cast<tUdpRtpTransport*>(tiRtpTransport::Create(RTP_TRANSPORT_UDP, &ch));
    ASSERT_EQ(t->Open(Params(port, 0), nullptr), 0);
    EXPECT_TRUE(t->ThreadRunning());
    uint8_t pkt[20] = {0x80};
    t->SendRtp(pkt, sizeof(pkt));
    EXPECT_EQ(ch.Stats().failed.count, 1u);
    uint16_t from = 0;
    int s = Udp(&from);
    SendTo(s, t->LocalRtpPort());
    SendTo(s, t->LocalRtcpPort());
    EXPECT_TRUE(WaitFor([&] { return ch.rtp == 1 && ch.rtcp == 1; }));
    ::close(s);
    tiRtpTransport::Destroy(t);
}

TEST(RtpTransport, GivenRtcpPortThatIsTakenFailsTheOpen) {
    Channel ch;
    uint16_t busy = 0;
    int s = Udp(&busy);
    std::unique_ptr<tiRtpTransport> t(tiRtpTransport::Create(RTP_TRANSPORT_UDP, &ch));
    tRtpTransportParams p = Params(0, 5000);
    p.local_rtcp_port = busy;
    EXPECT_EQ(t->Open(p, nullptr), RTP_TR_SOCKET);
    ::close(s);
}

TEST(RtpTransport, AcceptOnlyFromTheRemote) {
    Channel ch;
    uint16_t remote = 0, other = 0;
    int r = Udp(&remote), o = Udp(&other);
    auto* t = static_cast<tUdpRtpTransport*>(tiRtpTransport::Create(RTP_TRANSPORT_UDP, &ch));
    uint16_t port = 0;
    int probe = Udp(&port);
    ::close(probe);
    tRtpTransportParams p = Params(port, remote, remote);
    p.accept_only_from_specified_remote_port = 1;
    ASSERT_EQ(t->Open(p, nullptr), 0);
    SendTo(o, t->LocalRtpPort());
    SendTo(r, t->LocalRtpPort());
    EXPECT_TRUE(WaitFor([&] { return ch.Stats().all.count == 2; }));
    EXPECT_EQ(ch.rtp.load(), 1);
    EXPECT_EQ(ch.Stats().failed.count, 1u);  // the stranger's datagram, not taken
    // Sends reach the remote.
    uint8_t pkt[20] = {0x80};
    t->SendRtp(pkt, sizeof(pkt));
    uint8_t buf[64];
    EXPECT_EQ(::recv(r, buf, sizeof(buf), 0), 20);
    tiRtpTransport::Destroy(t);
    ::close(r);
    ::close(o);
}

// A datagram the system refuses to send is the channel's send error, not a
// receive error.
TEST(RtpTransport, FailedSendIsReportedAsASendError) {
    Channel ch;
    uint16_t remote = 0;
    int r = Udp(&remote);
    auto* t = static_cast<tUdpRtpTransport*>(tiRtpTransport::Create(RTP_TRANSPORT_UDP, &ch));
    ASSERT_EQ(t->Open(Params(0, remote, remote), nullptr), 0);
    std::vector<uint8_t> tooLong(70000, 0x80);
    t->SendRtp(tooLong.data(), uint32_t(tooLong.size()));
    EXPECT_EQ(ch.sendErrors.load(), 1);
    uint8_t pkt[20] = {0x80};
    t->SendRtp(pkt, sizeof(pkt));
    uint8_t buf[64];
    EXPECT_EQ(::recv(r, buf, sizeof(buf), 0), 20);
    EXPECT_EQ(ch.sendErrors.load(), 1);
    EXPECT_EQ(ch.receiveErrors.load(), 0);
    tiRtpTransport::Destroy(t);
    ::close(r);
}

TEST(RtpTransport, PreBoundReceiverOutlivesItsTransport) {
    Channel ch;
    tUdpReceiver* rx = nullptr;
    ASSERT_EQ(tUdpReceiver::Alloc(&rx, &ch, "127.0.0.1", 0, 0, true, false), 0);
    uint16_t rtp = 0, rtcp = 0;
    ASSERT_TRUE(rx->GetPorts(&rtp, &rtcp));
    EXPECT_EQ(rtcp, rtp + 1);
    auto* t = tiRtpTransport::Create(RTP_TRANSPORT_PRE_UDP, &ch);
    tRtpTransportParams p = Params(rtp, 5000);
    p.type = RTP_TRANSPORT_PRE_UDP;
    ASSERT_EQ(t->Open(p, rx), 0);
    uint16_t from = 0;
    int s = Udp(&from);
    SendTo(s, rtp);
    EXPECT_TRUE(WaitFor([&] { return ch.rtp == 1; }));
    tiRtpTransport::Destroy(t);
    EXPECT_GE(rx->RtpSocket(), 0);  // detached, not closed
    sockaddr_in a{};
    socklen_t n = sizeof(a);
    EXPECT_EQ(::getsockname(rx->RtpSocket(), reinterpret_cast<sockaddr*>(&a), &n), 0);
    delete rx;
    ::close(s);
}

struct AppSink {
    std::vector<int> kinds;
    int released = 0;
    static void Send(void* inst, int rtcp, const uint8_t*, uint32_t, uint64_t channel) {
        EXPECT_EQ(channel, 9u);
        static_cast<AppSink*>(inst)->kinds.push_back(rtcp);
    }
    static void Release(void* inst, uint64_t) { ++static_cast<AppSink*>(inst)->released; }
};

TEST(RtpTransport, ApplicationCallbacks) {
    Channel ch;
    ch.noRtcp = true;
    AppSink sink;
    std::unique_ptr<tiRtpTransport> t(tiRtpTransport::Create(RTP_TRANSPORT_APP, &ch));
    tRtpTransportParams p{};
    p.type = RTP_TRANSPORT_APP;
    p.send = &AppSink::Send;
    p.release = &AppSink::Release;
    p.inst = &sink;
    ASSERT_EQ(t->Open(p, nullptr), 0);
    uint8_t pkt[12] = {0x80};
    t->SendRtp(pkt, 12);
    t->SendRtcp(pkt, 12);  // the channel runs without RTCP
    EXPECT_EQ(sink.kinds, std::vector<int>{0});
    EXPECT_EQ(t->SetTOS(46), RTP_TR_NOT_SUPPORTED);
    t->Close();
    t->Close();
    EXPECT_EQ(sink.released, 1);
    EXPECT_EQ(ch.Stats().failed.count, 1u);
}

}  // namespace

namespace {

struct SimChannel : Channel {
    std::atomic<uint32_t> now{100000};
    uint32_t ClockMs() override { return now; }
};

std::string Host(const sockaddr_storage& a) {
    char text[64] = "";
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, text, sizeof(text));
    return text;
}

// Bound to the wildcard address, the transport adds a pair per local
// address on the same ports; the pair that hears the peer becomes the
// sending pair once the current one has been silent for 3001 ms.
TEST(RtpTransport, WildcardBindingGetsAPairPerLocalAddress) {
    SimChannel ch;
    uint16_t remote = 0;
    int r = Udp(&remote);
    uint16_t port = 0;
    int probe = Udp(&port);
    ::close(probe);
    auto* t = static_cast<tUdpRtpTransport*>(tiRtpTransport::Create(RTP_TRANSPORT_UDP, &ch));
    tRtpTransportParams p = Params(port, remote, remote);
    p.local_ip = "";
    ASSERT_EQ(t->Open(p, nullptr), 0);
    ASSERT_TRUE(WaitFor([&] { return t->PairCount() >= 2; }));  // at least the loopback address
    int count = t->PairCount();
    std::vector<std::string> hosts;
    int target = -1;
    for (int i = 0; i < count; ++i) {
        sockaddr_storage a{};
        ASSERT_TRUE(t->PairAddress(i, &a));
        hosts.push_back(Host(a));
        EXPECT_EQ(ntohs(reinterpret_cast<sockaddr_in&>(a).sin_port), t->LocalRtpPort()) << i;
        if (i && (target < 0 || hosts[i] != "127.0.0.1")) target = i;
    }
    EXPECT_EQ(hosts[0], "0.0.0.0");
    for (int i = 1; i < count; ++i) {
        EXPECT_NE(hosts[i], "0.0.0.0");
        for (int k = 1; k < i; ++k) EXPECT_NE(hosts[i], hosts[k]);
    }
    ASSERT_GT(target, 0);

    auto sendTo = [&](int to) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, hosts[target].c_str(), &a.sin_addr);
        a.sin_port = htons(to);
        uint8_t b[20] = {0x80};
        ::sendto(r, b, sizeof(b), 0, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    };
    sendTo(t->LocalRtpPort());
    ASSERT_TRUE(WaitFor([&] { return ch.rtp == 1; }));
    EXPECT_EQ(t->CurrentRtpPair(), 0);  // pair 0 heard something 0 ms ago (its open)
    ch.now += 3001;
    sendTo(t->LocalRtpPort());
    sendTo(t->LocalRtcpPort());
    ASSERT_TRUE(WaitFor([&] { return ch.rtp == 2 && ch.rtcp == 1; }));
    EXPECT_EQ(t->CurrentRtpPair(), target);
    EXPECT_EQ(t->CurrentRtcpPair(), target);
    // Sends leave from that address now.
    uint8_t pkt[20] = {0x80};
    t->SendRtp(pkt, sizeof(pkt));
    sockaddr_in from{};
    socklen_t n = sizeof(from);
    uint8_t buf[64];
    ASSERT_EQ(::recvfrom(r, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &n), 20);
    char text[64] = "";
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text));
    EXPECT_EQ(std::string(text), hosts[target]);
    EXPECT_EQ(ntohs(from.sin_port), t->LocalRtpPort());
    // Type of service reaches every pair.
    EXPECT_EQ(t->SetTOS(0x20), 0);
    tiRtpTransport::Destroy(t);
    ::close(r);
}

// Bound to one address: no extra pairs.
TEST(RtpTransport, GivenLocalAddressKeepsOnePair) {
    SimChannel ch;
    uint16_t port = 0;
    int probe = Udp(&port);
    ::close(probe);
    auto* t = static_cast<tUdpRtpTransport*>(tiRtpTransport::Create(RTP_TRANSPORT_UDP, &ch));
    ASSERT_EQ(t->Open(Params(port, 5000, 5001), nullptr), 0);
    uint16_t from = 0;
    int s = Udp(&from);
    SendTo(s, t->LocalRtpPort());  // the thread has run its first pass once this arrives
    ASSERT_TRUE(WaitFor([&] { return ch.rtp == 1; }));
    EXPECT_EQ(t->PairCount(), 1);
    ::close(s);
    tiRtpTransport::Destroy(t);
}

}  // namespace
