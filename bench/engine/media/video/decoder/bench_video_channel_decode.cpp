// 720p H.264 through the receive path a video channel runs (decoder stage,
// the participant's jitter buffer, its decode thread, the picture handed to
// its video source's sink) against bare libavcodec on the same RTP payloads,
// with the same libavcodec settings, in the same process: the two take turns
// in rounds (paired_rounds.h). The wall rate runs from a round's first
// picture out to its last, so the decode thread's 10 ms poll at a round's
// start is not counted; the CPU rate counts the channel's packet pushing and
// its decode thread together.
//
// Packets go in as fast as pictures come out, up to kAhead frames ahead, with
// timestamps that follow the clock; the jitter buffer's delay is capped at
// 1 ms, so playout times never hold the decode thread back.
#include <benchmark/benchmark.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "bench/engine/media/video/decoder/paired_rounds.h"
#include "engine/base/system/elapsed_timer.h"
#include "engine/base/system/lock_object.h"
#include "engine/media/vcodec/colour/picture_queue.h"
#include "engine/media/video/receive/participant_sink.h"
#include "engine/media/video/receive/video_decoder_stage.h"
#include "engine/media/video/source/video_source.h"

namespace {

using namespace h264bench;

constexpr uint32_t kRoundFrames = 2 * kFrames;  // each round opens on the key frame
constexpr int kRounds = 60;
constexpr uint64_t kAhead = 128, kBatch = 16;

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
    return ok && m_counter.pictures.load() == base + frames &&
           out->Set(frames, m_counter.firstAt, m_counter.lastAt, cpu);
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

tPairedRounds g_rounds;

void BM_ChannelAgainstBareH264(benchmark::State& state) {
  Stream();
  tChannelSide channel;
  tBareSide bare;
  g_rounds.Run(state, kRoundFrames, channel, bare);
}
BENCHMARK(BM_ChannelAgainstBareH264)->Iterations(kRounds)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  PinToOneCpu();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  g_rounds.Print("the channel's receive path");
  benchmark::Shutdown();
  return 0;
}
