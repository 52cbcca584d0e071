#pragma once

// Two sides of a decode benchmark taking turns in rounds of the same frames
// in one process on one CPU: each pair's ratio is kept, and the median and
// middle half of the ratios are printed, by wall time (first picture out to
// last) and per second of the process's CPU time. A pair's order alternates,
// so that neither side always runs second.

#include <benchmark/benchmark.h>
#include <sched.h>
#include <stdio.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "bench/engine/media/video/decoder/h264_rtp_stream.h"

namespace h264bench {

using Clock = std::chrono::steady_clock;

inline double ProcessCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

inline double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Pictures per second of one round.
struct tRound {
  double wall = 0, cpu = 0;
  // From the times of the first and last picture and the CPU the round took.
  bool Set(uint32_t pictures, Clock::time_point first, Clock::time_point last, double cpuSeconds) {
    if (pictures < 2 || !(last > first) || cpuSeconds <= 0) return false;
    wall = double(pictures - 1) / Seconds(first, last);
    cpu = double(pictures) / cpuSeconds;
    return true;
  }
};

// The process, and every thread it starts later, on the CPU it runs on now:
// what the machine's other load does to that CPU falls on both sides alike.
inline void PinToOneCpu() {
  const int cpu = sched_getcpu();
  if (cpu < 0) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  if (sched_setaffinity(0, sizeof one, &one) == 0) printf("Both sides on CPU %d\n", cpu);
}

// The payloads unpacked to access units and decoded by bare libavcodec.
class tBareSide {
 public:
  tBareSide() : m_ctx(OpenBareDecoder()), m_frame(av_frame_alloc()), m_pkt(av_packet_alloc()) {}
  ~tBareSide() {
    av_packet_free(&m_pkt);
    av_frame_free(&m_frame);
    avcodec_free_context(&m_ctx);
  }
  tBareSide(const tBareSide&) = delete;
  tBareSide& operator=(const tBareSide&) = delete;

  bool Round(uint32_t frames, tRound* out) {
    if (!m_ctx || !m_frame || !m_pkt) return false;
    const std::vector<tPayload>& s = Stream();
    uint32_t pictures = 0;
    Clock::time_point first, last;
    const double cpu0 = ProcessCpuSeconds();
    for (uint32_t f = 0; f < frames; ++f) {
      m_unit.clear();
      for (;;) {
        const tPayload& p = s[m_at];
        Unpack(p.bytes.data(), uint32_t(p.bytes.size()), &m_unit);
        m_at = (m_at + 1) % s.size();
        if (p.marker) break;
      }
      m_pkt->data = m_unit.data();
      m_pkt->size = int(m_unit.size());
      avcodec_send_packet(m_ctx, m_pkt);
      while (avcodec_receive_frame(m_ctx, m_frame) == 0) {
        last = Clock::now();
        if (++pictures == 1) first = last;
      }
    }
    return pictures == frames && out->Set(pictures, first, last, ProcessCpuSeconds() - cpu0);
  }

 private:
  AVCodecContext* m_ctx;
  AVFrame* m_frame;
  AVPacket* m_pkt;
  std::vector<uint8_t> m_unit;
  size_t m_at = 0;
};

class tPairedRounds {
 public:
  // One benchmark iteration a pair; a warm-up round of each side first.
  template <class A, class B>
  void Run(benchmark::State& state, uint32_t frames, A& a, B& b) {
    tRound warm;
    if (!a.Round(kFrames, &warm) || !b.Round(kFrames, &warm)) {
      state.SkipWithError("pictures missing");
      return;
    }
    m_a.clear(), m_b.clear();
    m_frames = frames;
    bool aFirst = true;
    for (auto _ : state) {
      tRound ra, rb;
      const bool ok = aFirst ? a.Round(frames, &ra) && b.Round(frames, &rb)
                             : b.Round(frames, &rb) && a.Round(frames, &ra);
      aFirst = !aFirst;
      if (!ok) {
        state.SkipWithError("pictures missing");
        return;
      }
      m_a.push_back(ra), m_b.push_back(rb);
    }
    state.counters["fps"] = Median(Of(m_a, &tRound::wall));
    state.counters["bare_fps"] = Median(Of(m_b, &tRound::wall));
    state.counters["ratio_wall"] = Median(Ratios(&tRound::wall));
    state.counters["ratio_cpu"] = Median(Ratios(&tRound::cpu));
    state.SetItemsProcessed(int64_t(2 * frames * m_a.size()));
  }

  void Print(const char* through) const {
    if (m_a.empty()) return;
    printf("H.264 720p, %zu pairs of rounds of %u frames, %s against bare:\n", m_a.size(), m_frames, through);
    PrintRatios("by wall time", Ratios(&tRound::wall));
    PrintRatios("per CPU second", Ratios(&tRound::cpu));
    printf("H.264 720p decode: %.1f fps through %s, %.1f fps bare, median ratio %.3f (target 0.90)\n",
           Median(Of(m_a, &tRound::wall)), through, Median(Of(m_b, &tRound::wall)), Median(Ratios(&tRound::wall)));
    printf("H.264 720p decode per CPU second: %.1f pictures through %s, %.1f bare, median ratio %.3f\n",
           Median(Of(m_a, &tRound::cpu)), through, Median(Of(m_b, &tRound::cpu)), Median(Ratios(&tRound::cpu)));
  }

 private:
  static std::vector<double> Of(const std::vector<tRound>& r, double tRound::*field) {
    std::vector<double> v;
    for (const tRound& x : r) v.push_back(x.*field);
    return v;
  }
  std::vector<double> Ratios(double tRound::*field) const {
    std::vector<double> v;
    for (size_t i = 0; i < m_a.size(); ++i) v.push_back(m_a[i].*field / m_b[i].*field);
    return v;
  }
  static void PrintRatios(const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    printf("  %s: median %.3f, middle half %.3f-%.3f, all %.3f-%.3f\n", what, Median(v), v[n / 4], v[(3 * n) / 4],
           v.front(), v.back());
  }

  std::vector<tRound> m_a, m_b;
  uint32_t m_frames = 0;
};

}  // namespace h264bench
