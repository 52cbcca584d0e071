// 720p H.264 through the receive path a video channel runs (decoder stage,
// the participant's jitter buffer, its decode thread, the picture handed to
// its video source's sink) against bare libavcodec on the same RTP payloads,
// with the same libavcodec settings, in the same process. The two sides take
// turns in rounds (A, B, B, A, A, B ...) of the same frames, and the median
// of the pairs' ratios is printed, so that neither the machine's load
// drifting between the two nor which side runs second decides.
//
// Wall rate: pictures from a round's first picture out to its last, so that
// the decode thread's 10 ms poll at a round's start is not counted; CPU rate:
// pictures per second of the whole process's CPU time over the round (the
// channel's packet pushing and its decode thread together).
//
// Packets go in as fast as pictures come out, up to kAhead frames ahead, with
// timestamps that follow the clock; the jitter buffer's delay is capped at
// 1 ms, so playout times never hold the decode thread back. The whole process
// runs on one CPU, so that both sides meet the same share of the machine.
#include <benchmark/benchmark.h>

#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "bench/engine/media/video/decoder/h264_rtp_stream.h"
#include "engine/base/system/elapsed_timer.h"
#include "engine/base/system/lock_object.h"
#include "engine/media/vcodec/colour/picture_queue.h"
#include "engine/media/video/receive/participant_sink.h"
#include "engine/media/video/receive/video_decoder_stage.h"
#include "engine/media/video/source/video_source.h"

namespace {

using namespace h264bench;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kRoundFrames = 2 * kFrames;  // each round opens on the key frame
constexpr int kRounds = 60;
constexpr uint64_t kAhead = 128, kBatch = 16;

double ProcessCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Pictures per second of one round.
struct tRound {
  double wall = 0, cpu = 0;
};

class tNoFeedback : public tiVideoFeedbackSender {
 public:
  bool SendFeedback(uint64_t, RTCP_PacketRecord*, uint32_t) override { return true; }
  bool IsFeedbackEnabled() override { return false; }
};

// Counts the pictures the participant's source hands on, notes when the
// round's first and last came, and wakes the feeder only when it waits for
// the count it asked for.
class tCounter final : public tiVideoSink {
 public:
  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 1; }
  int32_t GetRefCount() override { return 1; }
  void OnFrame(tFrameRef* frame) override {
    if (!frame || !*frame) return;
    const uint64_t n = pictures.fetch_add(1) + 1;
    if (n == first) firstAt = Clock::now();
    if (n == last) lastAt = Clock::now();
    if (n >= wakeAt.load()) {
      std::lock_guard<std::mutex> hold(lock);
      changed.notify_one();
    }
  }
  void OnSourceEnd() override {}
  void SetSource(tVideoSource*) override {}
  tVideoSource* GetSource() override { return nullptr; }
  tVideoSource* AsVideoSource() override { return nullptr; }
  bool WaitFor(uint64_t count) {
    std::unique_lock<std::mutex> hold(lock);
    wakeAt = count;
    const bool ok = changed.wait_for(hold, std::chrono::seconds(5), [&] { return pictures.load() >= count; });
    wakeAt = UINT64_MAX;
    return ok;
  }
  std::mutex lock;
  std::condition_variable changed;
  std::atomic<uint64_t> pictures{0};
  std::atomic<uint64_t> wakeAt{UINT64_MAX};
  uint64_t first = 0, last = 0;
  Clock::time_point firstAt, lastAt;
};

class tChannelSide {
 public:
  tChannelSide() : m_queue(&m_clock) {
    m_dec = CreateVideoDecoder(&m_clock, nullptr, nullptr, &m_feedback, &m_statsLock, nullptr);
    m_part = m_dec->RegisterParticipant(1, nullptr, nullptr, &m_queue);
    tParticipantParams p = {};
    p.mask = kPP_DecodeSettings;
    p.settings.mask = kVDS_JBMinSize | kVDS_JBMaxSize;
    p.settings.JBMinSize = 0;
    p.settings.JBMaxSize = 1;
    m_part->SetParams(&p);
    m_part->GetVideoSource()->AddSink(&m_counter, 1, true);
    m_t0 = Clock::now();
  }
  ~tChannelSide() {
    m_part->GetVideoSource()->RemoveSink(&m_counter, 1);
    m_dec->Destroy();
  }

  bool Round(uint32_t frames, tRound* out) {
    const uint64_t base = m_counter.pictures.load();
    m_counter.first = base + 1;
    m_counter.last = base + frames;
    const double cpu0 = ProcessCpuSeconds();
    bool ok = true;
    for (uint32_t f = 0; f < frames && ok; ++f) {
      PushFrame();
      const uint64_t sent = base + f + 1;
      if (sent - m_counter.pictures.load() >= kAhead) ok = m_counter.WaitFor(sent - kAhead + kBatch);
    }
    ok = ok && m_counter.WaitFor(base + frames);
    const double cpu = ProcessCpuSeconds() - cpu0;
    if (!ok || m_counter.pictures.load() != base + frames) return false;
    out->wall = double(frames - 1) / Seconds(m_counter.firstAt, m_counter.lastAt);
    out->cpu = double(frames) / cpu;
    return true;
  }

 private:
  // One frame's packets as the receive thread hands them on: header and
  // payload in one buffer, 90 kHz time stamps from the clock.
  void PushFrame() {
    const std::vector<tPayload>& s = Stream();
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_t0);
    uint32_t ts = 9000 + uint32_t(us.count() * 9 / 100);
    if (ts <= m_lastTs) ts = m_lastTs + 1;
    m_lastTs = ts;
    for (;;) {
      const tPayload& p = s[m_at];
      m_packet.assign(12, 0);
      m_packet.insert(m_packet.end(), p.bytes.begin(), p.bytes.end());
      RTP_PacketDesc d;
      memset(&d, 0, sizeof d);
      d.header = m_packet.data();
      d.payload = m_packet.data() + 12;
      d.payloadSize = uint32_t(p.bytes.size());
      d.packetSize = uint32_t(m_packet.size());
      d.sequenceNumber = m_sn++;
      d.rtpTimestamp = d.mediaTimestamp = ts;
      d.marker = p.marker;
      d.payloadType = 96;
      d.codecType = CT_VIDEO_N264;
      d.ssrc = 0x1234;
      d.source = reinterpret_cast<RTP_Handle>(uintptr_t(1));
      d.arrivalTime = m_clock.GetElapsedMs();
      m_dec->PushPacket(&d);
      m_at = (m_at + 1) % s.size();
      if (p.marker) return;
    }
  }

  tElapsedTimer m_clock;
  tNoFeedback m_feedback;
  tCriticalSection m_statsLock;
  tPictureQueue m_queue;
  tVDec* m_dec = nullptr;
  tParticipantSink* m_part = nullptr;
  tCounter m_counter;
  Clock::time_point m_t0;
  std::vector<uint8_t> m_packet;
  uint16_t m_sn = 1;
  uint32_t m_lastTs = 0;
  size_t m_at = 0;
};

// The same payloads to access units, decoded by libavcodec alone with the
// settings the codec library's decoder opens with (one thread, low delay,
// chunked input, planar 4:2:0).
class tBareSide {
 public:
  tBareSide() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    m_ctx = avcodec_alloc_context3(codec);
    m_ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    m_ctx->flags |= AV_CODEC_FLAG_LOW_DELAY | AV_CODEC_FLAG_AC_PRED;
    m_ctx->flags2 |= AV_CODEC_FLAG2_CHUNKS;
    m_ctx->thread_count = 1;
    avcodec_open2(m_ctx, codec, nullptr);
    m_frame = av_frame_alloc();
    m_pkt = av_packet_alloc();
  }
  ~tBareSide() {
    av_packet_free(&m_pkt);
    av_frame_free(&m_frame);
    avcodec_free_context(&m_ctx);
  }

  bool Round(uint32_t frames, tRound* out) {
    const std::vector<tPayload>& s = Stream();
    uint64_t pictures = 0;
    Clock::time_point firstAt, lastAt;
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
        if (++pictures == 1) firstAt = Clock::now();
        lastAt = Clock::now();
      }
    }
    const double cpu = ProcessCpuSeconds() - cpu0;
    if (pictures != frames) return false;
    out->wall = double(frames - 1) / Seconds(firstAt, lastAt);
    out->cpu = double(frames) / cpu;
    return true;
  }

 private:
  AVCodecContext* m_ctx = nullptr;
  AVFrame* m_frame = nullptr;
  AVPacket* m_pkt = nullptr;
  std::vector<uint8_t> m_unit;
  size_t m_at = 0;
};

struct tResult {
  std::vector<tRound> channel, bare;
  bool done = false;
};
tResult g_result;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One iteration: a round through the channel and one bare, the channel's
// first in every other iteration, so that neither side always runs second.
void BM_ChannelAgainstBareH264(benchmark::State& state) {
  Stream();
  tChannelSide channel;
  tBareSide bare;
  tRound warm;
  if (!channel.Round(kFrames, &warm) || !bare.Round(kFrames, &warm)) {
    state.SkipWithError("pictures missing");
    return;
  }
  g_result = tResult{};
  uint64_t pictures = 0;
  bool channelFirst = true;
  for (auto _ : state) {
    tRound a, b;
    const bool ok = channelFirst ? channel.Round(kRoundFrames, &a) && bare.Round(kRoundFrames, &b)
                                 : bare.Round(kRoundFrames, &b) && channel.Round(kRoundFrames, &a);
    channelFirst = !channelFirst;
    if (!ok) {
      state.SkipWithError("pictures missing");
      return;
    }
    g_result.channel.push_back(a);
    g_result.bare.push_back(b);
    pictures += 2 * kRoundFrames;
  }
  std::vector<double> wall, cpu, a, b;
  for (size_t i = 0; i < g_result.channel.size(); ++i) {
    wall.push_back(g_result.channel[i].wall / g_result.bare[i].wall);
    cpu.push_back(g_result.channel[i].cpu / g_result.bare[i].cpu);
    a.push_back(g_result.channel[i].wall);
    b.push_back(g_result.bare[i].wall);
  }
  state.counters["channel_fps"] = Median(a);
  state.counters["bare_fps"] = Median(b);
  state.counters["ratio_wall"] = Median(wall);
  state.counters["ratio_cpu"] = Median(cpu);
  state.SetItemsProcessed(int64_t(pictures));
  g_result.done = true;
}
BENCHMARK(BM_ChannelAgainstBareH264)->Iterations(kRounds)->Unit(benchmark::kMillisecond)->UseRealTime();

// The median and the middle half of the pairs' ratios.
void PrintRatios(const char* what, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  printf("  %s: median %.3f, middle half %.3f-%.3f, all %.3f-%.3f\n", what, Median(v), v[n / 4], v[(3 * n) / 4],
         v.front(), v.back());
}

void Print() {
  const tResult& r = g_result;
  if (!r.done || r.channel.empty()) return;
  std::vector<double> wall, cpu, ca, ba, cc, bc;
  for (size_t i = 0; i < r.channel.size(); ++i) {
    wall.push_back(r.channel[i].wall / r.bare[i].wall);
    cpu.push_back(r.channel[i].cpu / r.bare[i].cpu);
    ca.push_back(r.channel[i].wall), ba.push_back(r.bare[i].wall);
    cc.push_back(r.channel[i].cpu), bc.push_back(r.bare[i].cpu);
  }
  printf("H.264 720p, %zu pairs of rounds of %u frames, channel against bare:\n", r.channel.size(), kRoundFrames);
  PrintRatios("by wall time", wall);
  PrintRatios("per CPU second", cpu);
  printf("H.264 720p decode: %.1f fps through the channel's receive path, %.1f fps bare, median ratio %.3f "
         "(target 0.90)\n",
         Median(ca), Median(ba), Median(wall));
  printf("H.264 720p decode per CPU second: %.1f pictures through the channel's receive path, %.1f bare, "
         "median ratio %.3f\n",
         Median(cc), Median(bc), Median(cpu));
}

}  // namespace

int main(int argc, char** argv) {
  // Both sides on one CPU (the decode thread inherits it): what the machine's
  // other load does to that CPU falls on both alike.
  const int cpu = sched_getcpu();
  cpu_set_t one;
  CPU_ZERO(&one);
  if (cpu >= 0) CPU_SET(cpu, &one);
  if (cpu >= 0 && sched_setaffinity(0, sizeof one, &one) == 0) printf("Both sides on CPU %d\n", cpu);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  Print();
  benchmark::Shutdown();
  return 0;
}
