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
#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/video/decoder/nv_vdec.h"
#include "engine/media/video/encoder/nv_venc.h"
#include "platform/avfoundation/camera_pattern.h"

namespace {

constexpr uint32_t W = 1280, H = 720;
constexpr uint32_t kFrames = 30;

struct tPayload {
  uint16_t sequence;
  uint32_t timestamp;
  uint8_t marker;
  std::vector<uint8_t> bytes;
};

class tKeep : public tiVideoPacketSink {
 public:
  int OnPacket(RTP_PacketDesc* d, uintptr_t) override {
    if (!d) return 1;
    packets.push_back({d->sequenceNumber, uint32_t(d->rtpTimestamp), d->marker,
                       std::vector<uint8_t>(d->payload, d->payload + d->payloadSize)});
    return 0;
  }
  std::vector<tPayload> packets;
};

// One group of pictures of the camera pattern, opening with a key frame.
const std::vector<tPayload>& Stream() {
  static const std::vector<tPayload> stream = [] {
    tiVideoEncoder* e = nullptr;
    NvVEnc_Create(&e, nullptr, nullptr, nullptr, kVideoKindH264);
    tVideoEncoderParams p = {};
    p.mask = kVEP_Size | kVEP_BitRate | kVEP_FrameRate | kVEP_KeyFrameInterval;
    p.width = W, p.height = H;
    p.bitRate = 2500000;
    p.frameRateNum = 30000, p.frameRateDen = 1000;
    p.keyFrameInterval = 100000;
    e->SetParams(&p);
    tKeep keep;
    std::vector<uint8_t> y(W * H), u(W * H / 4), v(W * H / 4);
    for (uint32_t n = 0; n < kFrames; ++n) {
      tCameraPatternPicture c;
      CameraPattern_Draw(0, n * 7, W, H, &c);
      tPicture pic = {};
      pic.format = 0;
      pic.width = W, pic.height = H;
      pic.pitch[0] = W, pic.pitch[1] = pic.pitch[2] = W / 2;
      pic.plane[0] = c.y.data(), pic.plane[1] = c.u.data(), pic.plane[2] = c.v.data();
      e->EncodeRTP(&pic, 1000 + n * 33, &keep, n == 0);
    }
    e->Destroy();
    return keep.packets;
  }();
  return stream;
}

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

// Single NAL units, STAP-A and FU-A to Annex B, as the payloads come.
void Unpack(const RTP_PacketDesc* p, std::vector<uint8_t>* unit) {
  static const uint8_t kStart[] = {0, 0, 0, 1};
  const uint8_t* b = p->payload;
  const uint32_t n = p->payloadSize;
  if (n < 1) return;
  const uint8_t type = b[0] & 0x1f;
  if (type == 24) {
    for (uint32_t i = 1; i + 2 <= n;) {
      const uint32_t len = uint32_t(b[i]) << 8 | b[i + 1];
      i += 2;
      if (i + len > n) break;
      unit->insert(unit->end(), kStart, kStart + 4);
      unit->insert(unit->end(), b + i, b + i + len);
      i += len;
    }
  } else if (type == 28) {
    if (n < 2) return;
    if (b[1] & 0x80) {
      unit->insert(unit->end(), kStart, kStart + 4);
      unit->push_back(uint8_t((b[0] & 0xe0) | (b[1] & 0x1f)));
    }
    unit->insert(unit->end(), b + 2, b + n);
  } else {
    unit->insert(unit->end(), kStart, kStart + 4);
    unit->insert(unit->end(), b, b + n);
  }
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
