// RTP packets packed and parsed per second, against a copy of the same
// packet as the baseline. As on the engine's own paths, one descriptor is
// reused packet after packet: packing sets the fields it sends, unpacking
// needs only the datagram's address and size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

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

// Received packets, stamped with their sequence numbers and timestamps in
// batches while the clock is stopped, as a socket read leaves them before
// the parser (or the copy) reads them: the timed loops only take the next
// packet and work on it.
class PacketBatch {
 public:
  enum { kSlots = 1024, kSize = 172 };
  PacketBatch() : bytes_(size_t(kSlots) * kSize, 0) {
    const uint8_t head[12] = {0x80, 0x00, 0, 0, 0, 0, 0, 0, 0xCA, 0xFE, 0x00, 0x01};
    for (size_t i = 0; i < kSlots; ++i) std::memcpy(&bytes_[i * kSize], head, sizeof(head));
  }
  uint8_t* Next(benchmark::State& state) {
    if (used_ == kSlots) {
      state.PauseTiming();
      Refill();
      state.ResumeTiming();
    }
    return &bytes_[size_t(used_++) * kSize];
  }

 private:
  void Refill() {
    for (size_t i = 0; i < kSlots; ++i) {
      uint8_t* p = &bytes_[i * kSize];
      uint32_t n = ++count_, ts = 160u * n;
      p[2] = static_cast<uint8_t>(n >> 8), p[3] = static_cast<uint8_t>(n);
      p[4] = static_cast<uint8_t>(ts >> 24), p[5] = static_cast<uint8_t>(ts >> 16);
      p[6] = static_cast<uint8_t>(ts >> 8), p[7] = static_cast<uint8_t>(ts);
    }
    used_ = 0;
  }

  std::vector<uint8_t> bytes_;
  uint32_t count_ = 0;
  int used_ = kSlots;
};

void BM_RtpUnpack(benchmark::State& state) {
    benchrtp::Session s;
    PacketBatch batch;
    uint32_t now = 1000;
    RTP_PacketDesc d{};
    for (auto _ : state) {
      d.header = batch.Next(state);
      d.packetSize = PacketBatch::kSize;
      benchmark::DoNotOptimize(RTP_MultiSessionUnpack(s.ch, &d, &s.from, now += 20));
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RtpUnpack);

// The baseline: the same received packets copied out, and nothing else.
void BM_MemcpyPacket(benchmark::State& state) {
  PacketBatch batch;
  uint8_t out[PacketBatch::kSize];
  for (auto _ : state) {
    uint8_t* p = batch.Next(state);
    benchmark::DoNotOptimize(p);
    std::memcpy(out, p, PacketBatch::kSize);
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
