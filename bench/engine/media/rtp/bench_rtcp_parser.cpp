// RTCP compounds checked and parsed per second.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/engine/media/rtp/bench_session.h"
#include "engine/media/rtp/rtcp/rtcp_packer.h"
#include "engine/media/rtp/rtcp/rtcp_parser.h"

static void BM_RtcpCompoundParse(benchmark::State& state) {
    benchrtp::Session s;
    // SR with one report block, then SDES with a CNAME: a typical compound.
    const uint8_t dgram[] = {
        0x81, 0xC8, 0x00, 0x0C, 0xCA, 0xFE, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x01, 0x80, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x1F, 0x40, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x3E, 0x80, 0x11, 0x22, 0x33, 0x44,
        0x40, 0xFF, 0xFF, 0xFE, 0x00, 0x01, 0x00, 0x10, 0x00, 0x00, 0x00, 0x20, 0x12, 0x34, 0x56, 0x78,
        0x00, 0x01, 0x00, 0x00, 0x81, 0xCA, 0x00, 0x03, 0xCA, 0xFE, 0x00, 0x01, 0x01, 0x05, 'p',  'e',
        'e',  'r',  '1',  0x00,
    };
    std::unique_ptr<RTCP_PacketRecord[]> recs(new RTCP_PacketRecord[4]);
    for (auto _ : state) {
        uint32_t n = 0;
        RTCP_MultiSessionCalcPacketsInBuffer(dgram, sizeof(dgram), &n);
        benchmark::DoNotOptimize(
            RTCP_MultiSessionUnpack(s.ch, dgram, sizeof(dgram), recs.get(), &n, &s.from, 2000));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RtcpCompoundParse);
