// Jitter-buffer packets per second (push in arrival order, playout pulled
// every 20 ms) beside a plain ordered map doing the same inserts and pops.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "bench/support/rate_reporter.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/rtp/session/fake_engine_clock.h"
#include "engine/media/rtp/session/rtp_session.h"
#include "engine/media/voice/jitter/jitter_buffer.h"
#include "engine/media/voice/jitter/jitter_estimator.h"

namespace {

RTP_Handle const kSource = reinterpret_cast<RTP_Handle>(0x51);
constexpr int kPackets = 2000;

// 20 ms of 8 kHz PCM per packet, decoded by copying.
struct Part : tiJitterReceivePart {
    bool HasDecoder() override { return true; }
    uint32_t Decode(const RTP_PacketDesc* p, int16_t* out, uint32_t, int* kind) override {
        *kind = p ? kDecoded : kConcealed;
        if (p) std::memcpy(out, p->payload, 320);
        else std::memset(out, 0, 320);
        return 320;
    }
    uint32_t DecodeLookAhead(const RTP_PacketDesc* const*, uint32_t, int16_t*) override { return 0; }
    uint32_t GetSampleRateCode() override { return 2; }
    uint32_t FrameTicks() override { return 160; }
    uint32_t FramesPerPacket() override { return 1; }
    bool HasLookAhead() override { return false; }
    uint32_t LookAheadTicks() override { return 0; }
    uint32_t BitrateIndex() override { return 0; }
    uint64_t CodecType() override { return 0x30100; }
    const char* CodecName() override { return "L16"; }
    void Reset() override {}
    bool SetPlcEnabled(bool) override { return true; }
};

struct Client : tiJitterBufferClient {
    tJitterEstimator* estimator = nullptr;
    void ReleasePacket(RTP_PacketDesc*) override {}
    RTP_PacketDesc* CopyPacket(const RTP_PacketDesc*) override { return nullptr; }
    void OnPacketRecovered(RTP_PacketDesc*) override {}
    void OnPacketOut(RTP_PacketDesc*) override {}
    void GetDelayLimits(uint32_t* min, uint32_t* max) override { estimator->GetDelayLimits(min, max); }
    void OnReset() override {}
    void OnDecoded(const RTP_PacketDesc*, const int16_t*, uint32_t, uint32_t, int) override {}
};

struct Stream {
    std::vector<RTP_PacketDesc> packets;
    std::vector<uint8_t> payload;
    std::vector<std::pair<uint32_t, int>> arrivals;  // ms, index
    Stream() {
        packets.resize(kPackets);
        payload.assign(320, 1);
        std::mt19937 rng(4);
        for (int i = 0; i < kPackets; ++i) {
            RTP_PacketDesc& d = packets[i];
            std::memset(&d, 0, sizeof(d));
            d.sequenceNumber = static_cast<uint16_t>(i);
            d.mediaTimestamp = d.rtpTimestamp = 160ull * i;
            d.source = kSource;
            d.payload = payload.data();
            d.payloadSize = 320;
            arrivals.emplace_back(20 * i + 30 + rng() % 80, i);
        }
        std::stable_sort(arrivals.begin(), arrivals.end());
    }
};

const Stream& TheStream() {
    static Stream s;
    return s;
}

void BM_JitterBuffer(benchmark::State& state) {
    Stream s = TheStream();
    tFakeEngineClock clock{0};
    Client client;
    Part part;
    tJitterEstimator est;
    client.estimator = &est;
    int16_t out[160];
    for (auto _ : state) {
        clock.ms = 0;
        est.Restart();
        tAudioJitterBuffer jb(&clock, nullptr, kSource, &client, 0, &part, true, nullptr, nullptr, 0);
        size_t next = 0;
        for (uint32_t ms = 0; next < s.arrivals.size(); ms += 10) {
            clock.ms = ms;
            for (; next < s.arrivals.size() && s.arrivals[next].first <= ms; ++next) {
                RTP_PacketDesc* p = &s.packets[s.arrivals[next].second];
                p->arrivalTime = ms;
                est.Feed(p, ms * 8);
                jb.PushPacket(ms * 8, p);
            }
            if (ms % 20 == 0) jb.GetSamples(ms * 8, out, 160);
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPackets);
}
BENCHMARK(BM_JitterBuffer);

void BM_MapBaseline(benchmark::State& state) {
    Stream s = TheStream();
    int16_t out[160];
    for (auto _ : state) {
        std::map<uint16_t, RTP_PacketDesc*> q;
        size_t next = 0;
        for (uint32_t ms = 0; next < s.arrivals.size(); ms += 10) {
            for (; next < s.arrivals.size() && s.arrivals[next].first <= ms; ++next) {
                RTP_PacketDesc* p = &s.packets[s.arrivals[next].second];
                q.emplace(p->sequenceNumber, p);
            }
            if (ms % 20 == 0 && !q.empty()) {
                std::memcpy(out, q.begin()->second->payload, 320);
                q.erase(q.begin());
            }
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPackets);
}
BENCHMARK(BM_MapBaseline);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RateReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    const double ours = rep.rates["BM_JitterBuffer"], base = rep.rates["BM_MapBaseline"];
    if (ours > 0 && base > 0)
        std::printf("jitter buffer: %.0f packets/s ours, %.0f packets/s std::map baseline, ratio %.3f\n", ours, base,
                    ours / base);
    benchmark::Shutdown();
    return 0;
}
