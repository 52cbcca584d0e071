// Packets through two sessions end to end on one core: pack, protect, send,
// receive, unprotect, parse, deliver. SRTP-protected sessions against clear
// ones measured in the same run; the target is 200,000 packets of 200 bytes
// a second.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "engine/base/system/system_layer.h"
#include "engine/media/rtp/session/fake_engine_clock.h"
#include "engine/media/rtp/session/fake_rtp_end.h"
#include "engine/media/rtp/session/rtp_session.h"
#include "engine/media/rtp/srtp/srtp_context.h"
#include "engine/media/rtp/transport/app_transport.h"

namespace {

constexpr double kTarget = 200000;
constexpr int kBatch = 32;

struct End : tFakeRtpEnd {
    tFakeEngineClock clock{tFakeEngineClock::kTickCount};
    tFakeCodecInfo codecs;
    tRtpSession session{1, &clock, nullptr, &codecs, nullptr};
    tSrtpContextPair srtp;
    std::unique_ptr<tiRtpTransport> transport;
    End* peer = nullptr;
    uint64_t delivered = 0;
    RTP_Address from{RTP_ADDR_IPV4, 5004, {}};

    End() : tFakeRtpEnd(&clock, 1, "A001") {}
    void OnRtpPacket(RTP_PacketDesc* d) override { delivered += d->payloadSize == 200; }

    static void Send(void* inst, int rtcp, const uint8_t* data, uint32_t n, uint64_t) {
        End* to = static_cast<End*>(inst);
        if (rtcp) to->session.ReceiveRtcp(to->from, data, n);
        else to->session.ReceiveRtp(to->from, data, n);
    }
    void Start(End* other, bool protect) {
        tRtpPayloadItem pcmu{CT_G711_ULAW, 0, 0};
        session.SetPayloadMapping(&pcmu, 1, &pcmu, 1, 0);
        session.SetOwner(this);
        session.Open(true, false);
        if (protect) {
            tSrtpPolicyTemplate key{};
            key.rtpServices = key.rtcpServices = SRTP_SERVICE_ENCRYPT | SRTP_SERVICE_AUTH;
            key.tagBits = 80;
            for (int i = 0; i < 30; ++i) key.key[i] = static_cast<uint8_t>(i + 1);
            for (int k : {0, 1}) srtp.SetPolicy(&key, &key, k);
            session.SetEncryption(&srtp);
        }
        transport.reset(tiRtpTransport::Create(RTP_TRANSPORT_APP, this));
        tRtpTransportParams p{};
        p.type = RTP_TRANSPORT_APP;
        p.send = &Send;
        p.inst = other;
        transport->Open(p, nullptr);
        session.SetTransport(transport.get(), 0, true, true, true, false, false);
        session.SetSendHistoryLength(1000);
    }
};

// Sends n packets from a to b; answers how many arrived.
uint64_t Pump(End& a, End& b, uint16_t* seq, int n) {
    uint8_t payload[200];
    std::memset(payload, 0x5A, sizeof(payload));
    uint64_t before = b.delivered;
    for (int i = 0; i < n; i += kBatch) {
        for (int k = 0; k < kBatch; ++k) {
            RTP_PacketDesc d{};
            d.payload = payload;
            d.payloadSize = sizeof(payload);
            d.codecType = CT_G711_ULAW;
            d.sequenceNumber = (*seq)++;
            d.mediaTimestamp = 160u * *seq;
            a.session.QueuePacket(&d);
        }
        a.session.OnTimer();
    }
    return b.delivered - before;
}

double PacketsPerSecond(bool protect, int n) {
    End a, b;
    a.Start(&b, protect);
    b.Start(&a, protect);
    uint16_t seq = 0;
    Pump(a, b, &seq, 1024);  // streams and peers set up
    auto t0 = std::chrono::steady_clock::now();
    uint64_t got = Pump(a, b, &seq, n);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return got / s;
}

void BM_ProtectedSessionEndToEnd(benchmark::State& state) {
    End a, b;
    a.Start(&b, true);
    b.Start(&a, true);
    uint16_t seq = 0;
    Pump(a, b, &seq, 1024);
    uint64_t got = 0;
    for (auto _ : state) got += Pump(a, b, &seq, 1024);
    state.SetItemsProcessed(static_cast<int64_t>(got));
    // The same run measures clear sessions as the baseline.
    double prot = PacketsPerSecond(true, 200000), clear = PacketsPerSecond(false, 200000);
    state.counters["protected_pps"] = prot;
    state.counters["clear_pps"] = clear;
    state.counters["ratio_to_clear"] = prot / clear;
    state.counters["ratio_to_target"] = prot / kTarget;
}

BENCHMARK(BM_ProtectedSessionEndToEnd)->Unit(benchmark::kMillisecond);

}  // namespace
