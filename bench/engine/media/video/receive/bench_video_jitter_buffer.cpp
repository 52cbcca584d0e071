// The jitter buffer's cost per packet: a 30 frame/s stream of five 1200-byte
// packets a frame, every tenth pair swapped and every 50th packet sent twice,
// pushed and popped as the receive path does. The baseline is the plain
// reorder: the same packets copied into a std::map by extended SN and taken
// out in order.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "bench/support/rate_reporter.h"
#include "engine/base/containers/memory_pool.h"
#include "engine/base/system/elapsed_timer.h"
#include "engine/media/video/receive/video_jitter_buffer.h"

namespace {

// Builds one fixed packet list with reordering, repeats and a sequence number wrap, then plays it
// through tVJB and through a std::map, so both packet rates come from identical input. In both
// loops a change of frame number drains the queue before the new frame's first packet goes in. The
// jitter buffer is handed a simulated clock that the loop moves 33 ms a frame, so no run waits for
// real time. At the end main looks up the two rates by benchmark name and prints their ratio.
constexpr int kFrames = 300, kPerFrame = 5, kPayload = 1200;

class tBenchClock : public tElapsedTimer {
 public:
  uint32_t GetElapsedMs() override { return now; }
  uint32_t now = 1000;
};

struct tWirePacket {
  uint16_t sn;
  uint32_t ts;
  bool marker;
  int frame;
};

std::vector<tWirePacket> Stream() {
  std::vector<tWirePacket> w;
  // Starting at 65000 makes the 16-bit number wrap inside the run: i = 535 gives 65535 and i = 536
  // gives 0. The timestamp step of 3000 is one thirtieth of a second at 90 kHz.
  for (int i = 0; i < kFrames * kPerFrame; ++i)
    w.push_back({static_cast<uint16_t>(65000 + i), 1 + static_cast<uint32_t>(i / kPerFrame) * 3000u,
                 i % kPerFrame == kPerFrame - 1, i / kPerFrame});
  // The swapped pairs sit at positions 2 and 3 of a frame (7 and 8, 17 and 18), so no swap crosses
  // a frame edge or moves a marker packet.
  for (size_t i = 7; i + 1 < w.size(); i += 10) std::swap(w[i], w[i + 1]);
  // Each insert lengthens the list that i walks, so 31 repeats go in and 1531 packets come out. A
  // repeat lands right beside its twin, in the same frame.
  for (size_t i = 25; i < w.size(); i += 50) w.insert(w.begin() + static_cast<long>(i), w[i]);
  return w;
}

// Nothing is copied: header and payload point into bytes, which must hold 12 + kPayload bytes and
// outlive the descriptor.
void Fill(RTP_PacketDesc* d, const tWirePacket& p, uint8_t* bytes) {
  memset(d, 0, sizeof(*d));
  d->header = bytes;
  d->payload = bytes + 12;
  d->payloadSize = kPayload;
  d->packetSize = 12 + kPayload;
  d->sequenceNumber = p.sn;
  d->rtpTimestamp = d->mediaTimestamp = p.ts;
  d->marker = p.marker;
  d->payloadType = 96;
}

void BM_VideoJitterBuffer(benchmark::State& state) {
  const std::vector<tWirePacket> wire = Stream();
  std::vector<uint8_t> bytes(12 + kPayload, 0x5A);
  tBlockPool pool(nullptr, nullptr, 8593, 16);
  uint64_t popped = 0, count = 0;
  for (auto _ : state) {
    tBenchClock clock;
    tVJB jb(&clock, nullptr, &pool, nullptr, nullptr, nullptr, nullptr, nullptr);
    int frame = 0;
    count = 0;
    for (const tWirePacket& p : wire) {
      if (p.frame != frame) {
        frame = p.frame;
        clock.now = 1000 + static_cast<uint32_t>(frame) * 33u;
        uint32_t playout;
        while (RTP_PacketDesc* d = jb.Pop(&playout)) {
          popped += d->payload[0];
          ++count;
          jb.ReleaseFrame(d, true);
        }
      }
      RTP_PacketDesc d;
      Fill(&d, p, bytes.data());
      jb.Push(&d);
    }
  }
  benchmark::DoNotOptimize(popped);
  state.counters["released"] = static_cast<double>(count);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(wire.size()));
}
BENCHMARK(BM_VideoJitterBuffer);

void BM_MapReorderBaseline(benchmark::State& state) {
  const std::vector<tWirePacket> wire = Stream();
  std::vector<uint8_t> bytes(12 + kPayload, 0x5A);
  uint64_t popped = 0, count = 0;
  for (auto _ : state) {
    std::map<uint64_t, std::vector<uint8_t>> queue;
    count = 0;
    uint64_t cycle = 0, released = 0;
    uint16_t newest = wire[0].sn;
    int frame = 0;
    for (const tWirePacket& p : wire) {
      if (p.frame != frame) {
        frame = p.frame;
        // Nothing drains after frame 299, so its five packets stay queued and count ends at 299 *
        // 5 = 1495.
        while (!queue.empty()) {
          popped += queue.begin()->second[12];
          ++count;
          released = queue.begin()->first;
          queue.erase(queue.begin());
        }
      }
      // The signed 16-bit distance tells a wrap from a late packet: 65535 to 0 is +1 although 0 is
      // smaller, so the cycle rises and the key goes from 65535 to 65536.
      const int16_t step = static_cast<int16_t>(p.sn - newest);
      uint64_t c = cycle;
      if (step > 0 && p.sn < newest) c = ++cycle;
      else if (step < 0 && p.sn > newest) c = cycle - 1;
      if (step > 0) newest = p.sn;
      const uint64_t ext = (c << 16) | p.sn;
      // Drops a copy that arrives after its number was released; a repeat still in the map is
      // dropped by emplace, which keeps the first entry.
      if (ext <= released && released) continue;
      RTP_PacketDesc d;
      Fill(&d, p, bytes.data());
      queue.emplace(ext, std::vector<uint8_t>(d.header, d.header + d.packetSize));
    }
  }
  benchmark::DoNotOptimize(popped);
  state.counters["released"] = static_cast<double>(count);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(wire.size()));
}
BENCHMARK(BM_MapReorderBaseline);

}  // namespace

int main(int argc, char** argv) {
  return RunWithRates(argc, argv, [](std::map<std::string, double>& rates) {
    const double ours = rates["BM_VideoJitterBuffer"], base = rates["BM_MapReorderBaseline"];
    if (ours > 0 && base > 0)
      std::printf("video jitter buffer: %.0f packets/s ours (%.1f ns a packet), %.0f packets/s std::map reorder, "
                  "ratio %.3f\n",
                  ours, 1e9 / ours, base, ours / base);
  });
}
