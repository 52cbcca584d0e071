// 720p H.264 through the receive path a video channel runs (decoder stage,
// the participant's jitter buffer, its decode thread, the picture copied to
// its video source's sink) against bare libavcodec on the same RTP payloads
// in the same run. Packets go in as fast as pictures come out, up to kAhead
// frames ahead (enough that the jitter buffer's playout delay does not bound
// the rate), with timestamps that follow the clock.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "bench/engine/media/video/decoder/h264_rtp_stream.h"
#include "bench/support/rate_reporter.h"
#include "engine/base/system/elapsed_timer.h"
#include "engine/base/system/lock_object.h"
#include "engine/media/vcodec/colour/picture_queue.h"
#include "engine/media/video/receive/participant_sink.h"
#include "engine/media/video/receive/video_decoder_stage.h"
#include "engine/media/video/source/video_source.h"

namespace {

using namespace h264bench;

constexpr uint64_t kAhead = 200;

double ProcessCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Pictures per second of the whole process's CPU time, of the last run.
double g_channelCpuRate = 0, g_bareCpuRate = 0;

class tNoFeedback : public tiVideoFeedbackSender {
 public:
  bool SendFeedback(uint64_t, RTCP_PacketRecord*, uint32_t) override { return true; }
  bool IsFeedbackEnabled() override { return false; }
};

// Counts the pictures the participant's source hands on.
class tCounter final : public tiVideoSink {
 public:
  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 1; }
  int32_t GetRefCount() override { return 1; }
  void OnFrame(tFrameRef* frame) override {
    if (!frame || !*frame) return;
    std::lock_guard<std::mutex> hold(lock);
    ++pictures;
    changed.notify_all();
  }
  void OnSourceEnd() override {}
  void SetSource(tVideoSource*) override {}
  tVideoSource* GetSource() override { return nullptr; }
  tVideoSource* AsVideoSource() override { return nullptr; }
  // Waits until fewer than `ahead` of `sent` frames are still to come.
  bool WaitBelow(uint64_t sent, uint64_t ahead) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(5), [&] { return sent - pictures < ahead; });
  }
  std::mutex lock;
  std::condition_variable changed;
  uint64_t pictures = 0;
};

void BM_ChannelReceiveH264(benchmark::State& state) {
  tElapsedTimer clock;
  tNoFeedback feedback;
  tCriticalSection statsLock;
  tPictureQueue queue(&clock);
  tVDec* dec = CreateVideoDecoder(&clock, nullptr, nullptr, &feedback, &statsLock, nullptr);
  tParticipantSink* part = dec->RegisterParticipant(1, nullptr, nullptr, &queue);
  tCounter counter;
  part->GetVideoSource()->AddSink(&counter, 1, true);
  const std::vector<tPayload>& s = Stream();
  std::vector<uint8_t> packet;
  uint16_t sn = 1;
  uint64_t frames = 0;
  size_t at = 0;
  bool ok = true;
  const auto t0 = std::chrono::steady_clock::now();
  const double cpu0 = ProcessCpuSeconds();
  uint32_t last = 0;
  for (auto _ : state) {
    // 90 kHz from the clock, a tick on at least: frames as far apart as they came.
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
    uint32_t ts = 9000 + uint32_t(us.count() * 9 / 100);
    if (ts <= last) ts = last + 1;
    last = ts;
    for (;;) {
      const tPayload& p = s[at];
      packet.assign(12, 0);
      packet.insert(packet.end(), p.bytes.begin(), p.bytes.end());
      RTP_PacketDesc d;
      memset(&d, 0, sizeof d);
      d.header = packet.data();
      d.payload = packet.data() + 12;
      d.payloadSize = uint32_t(p.bytes.size());
      d.packetSize = uint32_t(packet.size());
      d.sequenceNumber = sn++;
      d.rtpTimestamp = d.mediaTimestamp = ts;
      d.marker = p.marker;
      d.payloadType = 96;
      d.codecType = CT_VIDEO_N264;
      d.ssrc = 0x1234;
      d.source = reinterpret_cast<RTP_Handle>(uintptr_t(1));
      d.arrivalTime = clock.GetElapsedMs();
      dec->PushPacket(&d);
      at = (at + 1) % s.size();
      if (p.marker) break;
    }
    ++frames;
    ok = ok && counter.WaitBelow(frames, kAhead);
  }
  ok = ok && counter.WaitBelow(frames, 1);
  g_channelCpuRate = double(counter.pictures) / (ProcessCpuSeconds() - cpu0);
  part->GetVideoSource()->RemoveSink(&counter, 1);
  dec->Destroy();
  if (!ok) state.SkipWithError("pictures missing");
  state.SetItemsProcessed(int64_t(counter.pictures));
}
BENCHMARK(BM_ChannelReceiveH264)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// The same payloads to access units, decoded by libavcodec alone (one
// thread, low delay, as the receive path's decoder runs).
void BM_BareLibavcodecH264(benchmark::State& state) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->thread_count = 1;
  ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
  avcodec_open2(ctx, codec, nullptr);
  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  const std::vector<tPayload>& s = Stream();
  std::vector<uint8_t> unit;
  size_t at = 0;
  uint64_t pictures = 0;
  const double cpu0 = ProcessCpuSeconds();
  for (auto _ : state) {
    unit.clear();
    for (;;) {
      const tPayload& p = s[at];
      Unpack(p.bytes.data(), uint32_t(p.bytes.size()), &unit);
      at = (at + 1) % s.size();
      if (p.marker) break;
    }
    pkt->data = unit.data();
    pkt->size = int(unit.size());
    avcodec_send_packet(ctx, pkt);
    while (avcodec_receive_frame(ctx, frame) == 0) ++pictures;
  }
  g_bareCpuRate = double(pictures) / (ProcessCpuSeconds() - cpu0);
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  state.SetItemsProcessed(int64_t(pictures));
}
BENCHMARK(BM_BareLibavcodecH264)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return RunWithRates(argc, argv, [](const std::map<std::string, double>& rates) {
    auto rate = [&](const std::string& n) {
      for (auto& [k, v] : rates)
        if (k.rfind(n, 0) == 0) return v;
      return 0.0;
    };
    const double a = rate("BM_ChannelReceiveH264"), b = rate("BM_BareLibavcodecH264");
    if (a > 0 && b > 0)
      printf("H.264 720p decode: %.1f fps through the channel's receive path, %.1f fps bare, ratio %.3f "
             "(target 0.90)\n",
             a, b, a / b);
    if (g_channelCpuRate > 0 && g_bareCpuRate > 0)
      printf("H.264 720p decode per CPU second: %.1f pictures through the channel's receive path, %.1f bare, "
             "ratio %.3f\n",
             g_channelCpuRate, g_bareCpuRate, g_channelCpuRate / g_bareCpuRate);
  });
}
