// RTP packets packed and parsed per second.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/engine/media/rtp/bench_session.h"
#include "engine/media/rtp/rtp_packet.h"

static void BM_RtpPack(benchmark::State& state) {
    benchrtp::Session s;
    uint8_t buf[1500] = {};
    uint16_t seq = 0;
    for (auto _ : state) {
        RTP_PacketDesc d{};
        d.header = buf;
        d.payload = buf + 12;
        d.payloadSize = 160;
        d.source = s.ch;
        d.codecType = 0x30003;
        d.sequenceNumber = seq++;
        d.mediaTimestamp = 160u * seq;
        benchmark::DoNotOptimize(RTP_MultiSessionPack(s.ch, &d, 1000, false));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RtpPack);

static void BM_RtpUnpack(benchmark::State& state) {
    benchrtp::Session s;
    uint8_t pkt[172] = {0x80, 0x00, 0, 0, 0, 0, 0, 0, 0xCA, 0xFE, 0x00, 0x01};
    uint16_t seq = 0;
    uint32_t now = 1000;
    for (auto _ : state) {
        ++seq;
        pkt[2] = static_cast<uint8_t>(seq >> 8);
        pkt[3] = static_cast<uint8_t>(seq);
        uint32_t ts = 160u * seq;
        pkt[4] = static_cast<uint8_t>(ts >> 24), pkt[5] = static_cast<uint8_t>(ts >> 16);
        pkt[6] = static_cast<uint8_t>(ts >> 8), pkt[7] = static_cast<uint8_t>(ts);
        RTP_PacketDesc d{};
        d.header = pkt;
        d.packetSize = sizeof(pkt);
        benchmark::DoNotOptimize(RTP_MultiSessionUnpack(s.ch, &d, &s.from, now += 20));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RtpUnpack);
