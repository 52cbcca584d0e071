// 720p H.264 through the library decoder object against bare libavcodec
// on the same RTP payloads in the same run: the object follows frame
// boundaries and hands on pictures; the baseline unpacks the payloads to
// access units itself and decodes them.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>

#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "bench/support/rate_reporter.h"
#include "bench/engine/media/video/decoder/h264_rtp_stream.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/video/decoder/nv_vdec.h"

namespace {

using h264bench::Stream;
using h264bench::tPayload;

// The packets of one frame, renumbered so that the stream runs on without
// a break when it starts over.
struct tFeeder {
  const std::vector<tPayload>& s = Stream();
  size_t at = 0;
  uint32_t loop = 0;
  std::vector<uint8_t> buffer;
  template <class F>
  void NextFrame(F&& f) {
    for (;;) {
      const tPayload& p = s[at];
      buffer = p.bytes;
      RTP_PacketDesc d;
      memset(&d, 0, sizeof d);
      d.payload = buffer.data();
      d.payloadSize = uint32_t(buffer.size());
      d.sequenceNumber = uint16_t(p.sequence + loop * s.size());
      d.rtpTimestamp = p.timestamp + uint64_t(loop) * 90000;
      d.marker = p.marker;
      f(&d);
      if (++at == s.size()) at = 0, ++loop;
      if (p.marker) return;
    }
  }
};

void BM_NvVDecH264(benchmark::State& state) {
  tiVideoDecoder* d = nullptr;
  NvVDec_Create(&d, nullptr, nullptr, nullptr, kVideoKindH264);
  tFeeder feed;
  uint64_t pictures = 0;
  for (auto _ : state)
    feed.NextFrame([&](RTP_PacketDesc* p) {
      d->DecodeRTP(p);
      tVideoDecoderFrame f;
      bool key;
      while (d->RetrieveFrame(&f, &key)) ++pictures;
    });
  d->Destroy();
  if (pictures + 2 < uint64_t(state.iterations())) state.SkipWithError("pictures missing");
  state.SetItemsProcessed(int64_t(pictures));
}
BENCHMARK(BM_NvVDecH264)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void Unpack(const RTP_PacketDesc* p, std::vector<uint8_t>* unit) {
  h264bench::Unpack(p->payload, p->payloadSize, unit);
}

void BM_BareLibavcodecH264(benchmark::State& state) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->thread_count = 1;
  ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
  avcodec_open2(ctx, codec, nullptr);
  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  tFeeder feed;
  std::vector<uint8_t> unit;
  uint64_t pictures = 0;
  for (auto _ : state) {
    unit.clear();
    feed.NextFrame([&](RTP_PacketDesc* p) { Unpack(p, &unit); });
    pkt->data = unit.data();
    pkt->size = int(unit.size());
    avcodec_send_packet(ctx, pkt);
    while (avcodec_receive_frame(ctx, frame) == 0) ++pictures;
  }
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
    const double a = rate("BM_NvVDecH264"), b = rate("BM_BareLibavcodecH264");
    if (a > 0 && b > 0)
      printf(
          "H.264 720p decode: %.1f fps through the decoder object, %.1f fps bare, ratio %.3f "
          "(target 0.90)\n",
          a, b, a / b);
  });
}
