// RTP packets packed and parsed per second, against a copy of the same
// packet as the baseline. As on the engine's own paths, one descriptor is
// reused packet after packet: packing sets the fields it sends, unpacking
// needs only the datagram's address and size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "bench/engine/media/rtp/bench_session.h"
#include "bench/support/rate_reporter.h"
#include "engine/media/rtp/packet/rtp_packet.h"

namespace {

void BM_RtpPack(benchmark::State& state) {
    benchrtp::Session s;
    uint8_t buf[1500] = {};
    uint16_t seq = 0;
    RTP_PacketDesc d{};
    for (auto _ : state) {
        d.header = buf;
        d.payload = buf + 12;
        d.payloadSize = 160;
        d.source = s.ch;
        d.codecType = 0x30003;
        d.sequenceNumber = seq++;
        d.mediaTimestamp = 160u * seq;
        benchmark::DoNotOptimize(RTP_MultiSessionPack(s.ch, &d, 1000, false));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RtpPack);

// Received packets: each one stamped with its sequence number and timestamp
// 32 packets ahead of its use, as a socket read leaves it well before the
// parser (or the copy) reads it.
struct PacketRing {
    enum { kSlots = 64, kAhead = 32, kSize = 172 };
    uint8_t pkt[kSlots][kSize] = {};
    uint16_t seq = 0;
    PacketRing() {
        for (auto& p : pkt) {
            const uint8_t head[12] = {0x80, 0x00, 0, 0, 0, 0, 0, 0, 0xCA, 0xFE, 0x00, 0x01};
            std::memcpy(p, head, sizeof(head));
        }
        for (uint16_t s = 1; s <= kAhead; ++s) Stamp(s);
    }
    void Stamp(uint16_t s) {
        uint8_t* p = pkt[s % kSlots];
        p[2] = static_cast<uint8_t>(s >> 8);
        p[3] = static_cast<uint8_t>(s);
        uint32_t ts = 160u * s;
        p[4] = static_cast<uint8_t>(ts >> 24), p[5] = static_cast<uint8_t>(ts >> 16);
        p[6] = static_cast<uint8_t>(ts >> 8), p[7] = static_cast<uint8_t>(ts);
    }
    uint8_t* Next() {
        ++seq;
        Stamp(static_cast<uint16_t>(seq + kAhead));
        return pkt[seq % kSlots];
    }
};

void BM_RtpUnpack(benchmark::State& state) {
    benchrtp::Session s;
    PacketRing ring;
    uint32_t now = 1000;
    RTP_PacketDesc d{};
    for (auto _ : state) {
        d.header = ring.Next();
        d.packetSize = PacketRing::kSize;
        benchmark::DoNotOptimize(RTP_MultiSessionUnpack(s.ch, &d, &s.from, now += 20));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RtpUnpack);

// The baseline: the same received packets copied out.
void BM_MemcpyPacket(benchmark::State& state) {
    PacketRing ring;
    uint8_t out[PacketRing::kSize];
    for (auto _ : state) {
        uint8_t* p = ring.Next();
        benchmark::DoNotOptimize(p);
        std::memcpy(out, p, PacketRing::kSize);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemcpyPacket);

}  // namespace

int main(int argc, char** argv) {
    return RunWithRates(argc, argv, [](std::map<std::string, double>& rates) {
        double base = rates["BM_MemcpyPacket"];
        for (const char* name : {"BM_RtpPack", "BM_RtpUnpack"}) {
            double ours = rates[name];
            if (ours > 0 && base > 0)
                std::printf("%s: %.1f M packets/s, %.3f of memcpy of the 172-byte packet (%.1f M/s)\n", name + 3,
                            ours / 1e6, ours / base, base / 1e6);
        }
    });
}
