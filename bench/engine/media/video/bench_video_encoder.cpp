// The encoder stage with the library encoder object at 720p, H.264 and VP8,
// against the bare x264 and libvpx calls with the settings our open handle
// reads back, on the same camera-pattern frames in the same run.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

extern "C" {
#include <x264.h>
}
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include "bench/engine/media/video/bare_x264.h"
#include "bench/engine/media/video/stage_encoder.h"
#include "bench/support/rate_reporter.h"
#include "engine/base/system/elapsed_timer.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/vcodec/h264/x264_encoder.h"
#include "engine/media/vcodec/vp8/vp8_codec.h"
#include "engine/media/video/encoder/nv_venc.h"
#include "engine/media/video/encoder/venc.h"
#include "platform/avfoundation/camera_pattern.h"

namespace {

// Both sizes are even, which the bare VP8 copy relies on when it takes W / 2 by H / 2 samples from
// each chroma plane.
constexpr uint32_t W = 1280, H = 720;
// Drawn once and then reused in a cycle, so drawing costs nothing inside the timed loops.
constexpr int kFrames = 16;
constexpr uint32_t kStepMs = 34;  // just under 30/s: the pacer lets every picture through

// Time moves only when a Step adds to it, so pacing depends on the pictures fed and not on how
// fast the machine encodes them.
class tBenchClock : public tElapsedTimer {
 public:
  uint32_t GetElapsedMs() override { return now; }
  uint32_t now = 1000;
};

class tDiscard : public tiVideoPacketOutput {
 public:
  int QueuePacket(RTP_PacketDesc* d) override {
    // The marker is set on a picture's last packet, so adding it up counts whole pictures however
    // many packets each one takes.
    frames += d->marker;
    bytes += d->payloadSize;
    return 0;
  }
  uint64_t frames = 0, bytes = 0;
};

// The pictures, from a pool that lives as long as the program.
const std::vector<tFrameRef>& Frames() {
  // The order of these statics matters: the pool holds the clock's address and the frames come
  // from the pool, and they are destroyed in reverse.
  static tBenchClock clock;
  static tPictureQueue pool(&clock);
  static std::vector<tFrameRef> frames = [] {
    std::vector<tFrameRef> out;
    for (int i = 0; i < kFrames; ++i) {
      tCameraPatternPicture p;
      CameraPattern_Draw(0, uint32_t(i * 7), W, H, &p);
      tFrameRef f;
      pool.Obtain(0, W, H, 0, 0, &f);
      CopyPattern(p, f->GetPicture());
      out.push_back(f);
    }
    return out;
  }();
  return frames;
}

// The encoder is handed pointers to clock, pool and out, so the destructor releases it before
// those members go.
struct tBench {
  tBenchClock clock;
  tPictureQueue pool{&clock};
  tDiscard out;
  tVEnc* venc = nullptr;
  std::vector<tFrameRef> frames = Frames();
  uint32_t n = 0;

  explicit tBench(uint32_t type) {
    venc = OpenStageEncoder(&clock, &pool, &out, type, W, H, 2500000, 30);
    Step();  // the first picture sets the source format and the coded size
  }
  ~tBench() { venc->Release(); }
  void Step() {
    clock.now += kStepMs;
    // The index wraps cleanly even when n overflows, since 2^32 is a multiple of 16.
    tFrameRef& f = frames[n++ % kFrames];
    f->GetPicture()->captureTime = clock.now;
    // The RTP video clock runs at 90 kHz, 90 ticks a millisecond: a 34 ms step adds 3060 ticks,
    // and the first picture, at 1034 ms, gets 93060.
    f->GetPicture()->timestamp = clock.now * 90;
    venc->OnFrame(&f);
    venc->Encode();
  }
  // Valid only until the destructor releases the encoder, so callers copy the settings out while
  // the tBench lives.
  NORVAN_VC_SVideoEncoder* Handle() { return static_cast<tNvVEnc*>(venc->CodecObject())->Handle(); }
};

void RunStage(benchmark::State& state, uint32_t type) {
  tBench b(type);
  // Leaves the constructor's untimed picture out of the rate. The kbit/frame figure below still
  // includes it, in both its bytes and its frames.
  const uint64_t before = b.out.frames;
  for (auto _ : state) b.Step();
  state.SetItemsProcessed(int64_t(b.out.frames - before));
  state.counters["kbit/frame"] = b.out.frames ? double(b.out.bytes) * 8 / 1000 / double(b.out.frames) : 0;
}

void BM_StageH264(benchmark::State& state) { RunStage(state, CT_VIDEO_N264); }
BENCHMARK(BM_StageH264)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_BareX264(benchmark::State& state) {
  x264_param_t p;
  std::vector<tFrameRef> frames;
  {
    // The inner scope closes the stage's encoder before the bare one opens, so the two never run
    // side by side.
    tBench b(CT_VIDEO_N264);
    if (!vcX264EncoderParams(b.Handle(), &p)) {
      state.SkipWithError("no open H.264 encoder to read settings from");
      return;
    }
  }
  frames = Frames();
  tBareX264 e(p);
  if (!e.Ok()) {
    state.SkipWithError("x264 refused our parameters");
    return;
  }
  x264_nal_t* nals;
  int n;
  int64_t pts = 0;
  for (auto _ : state) {
    const int bytes = e.Encode(frames[pts++ % kFrames]->GetPicture(), &nals, &n);
    benchmark::DoNotOptimize(bytes);
    if (bytes < 0) {
      state.SkipWithError("x264 encode failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareX264)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_StageVP8(benchmark::State& state) { RunStage(state, CT_VIDEO_VP8); }
BENCHMARK(BM_StageVP8)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_BareLibvpx(benchmark::State& state) {
  vpx_codec_enc_cfg_t cfg;
  // Needed besides cfg for the GOP size, which the loop uses to force key frames itself.
  NORVAN_VC_SVideoEncoderParam param = {};
  std::vector<tFrameRef> frames;
  {
    tBench b(CT_VIDEO_VP8);
    if (!vcVp8EncoderConfig(b.Handle(), &cfg) || NORVAN_VC_GetVideoEncoderParam(b.Handle(), &param) != NORVAN_VC_OK) {
      state.SkipWithError("no open VP8 encoder to read settings from");
      return;
    }
  }
  frames = Frames();
  vpx_codec_ctx_t ctx;
  if (vpx_codec_enc_init(&ctx, vpx_codec_vp8_cx(), &cfg, 0) != VPX_CODEC_OK) {
    state.SkipWithError("libvpx refused the settings");
    return;
  }
  // The speed the library sets, and its key frame each GOP.
  vpx_codec_control(&ctx, VP8E_SET_CPUUSED, kVp8EncoderCpuUsed);
  const uint64_t gop = param.GOPSize;
  vpx_image_t img;
  vpx_img_alloc(&img, VPX_IMG_FMT_I420, W, H, 1);
  uint64_t pts = 0;
  // 4 MiB, about three raw 720p I420 pictures of 1,382,400 bytes, allocated before timing starts.
  std::vector<uint8_t> out(4 << 20);
  for (auto _ : state) {
    const tPicture* f = frames[pts % kFrames]->GetPicture();
    // The same copy into the codec's picture that the library makes.
    for (uint32_t r = 0; r < H; ++r) memcpy(img.planes[0] + r * img.stride[0], f->plane[0] + r * f->pitch[0], W);
    for (uint32_t r = 0; r < H / 2; ++r) {
      memcpy(img.planes[1] + r * img.stride[1], f->plane[1] + r * f->pitch[1], W / 2);
      memcpy(img.planes[2] + r * img.stride[2], f->plane[2] + r * f->pitch[2], W / 2);
    }
    // pts is also the picture number: with a gop of 30, pictures 0, 30 and 60 are forced to be key
    // frames; with 0, only the first is.
    if (vpx_codec_encode(&ctx, &img, pts, 1, (pts == 0 || (gop && pts % gop == 0)) ? VPX_EFLAG_FORCE_KF : 0,
                         VPX_DL_REALTIME) != VPX_CODEC_OK) {
      state.SkipWithError("libvpx encode failed");
      break;
    }
    ++pts;
    // A null iterator starts the packet list afresh for this picture; the loop then drains it
    // until libvpx returns null.
    vpx_codec_iter_t it = nullptr;
    while (const vpx_codec_cx_pkt_t* k = vpx_codec_get_cx_data(&ctx, &it))
      if (k->kind == VPX_CODEC_CX_FRAME_PKT) memcpy(out.data(), k->data.frame.buf, k->data.frame.sz);
  }
  vpx_img_free(&img);
  vpx_codec_destroy(&ctx);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareLibvpx)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return RunWithRates(argc, argv, [](const std::map<std::string, double>& rates) {
    // Matches by prefix because the reported names carry suffixes for options such as the minimum
    // time. A benchmark with no rate yields 0, and its comparison is then not printed.
    auto rate = [&](const std::string& n) {
      for (auto& [k, v] : rates)
        if (k.rfind(n, 0) == 0) return v;
      return 0.0;
    };
    auto line = [&](const char* what, const char* ours, const char* base) {
      // The ratio is stage over bare: 90 fps against 100 gives 0.900, which meets the target.
      const double a = rate(ours), b = rate(base);
      if (a > 0 && b > 0)
        printf("%s: %.1f fps through the stage, %.1f fps bare, ratio %.3f (target 0.80: %s)\n", what, a, b, a / b,
               a / b >= 0.8 ? "met" : "MISSED");
    };
    line("H.264 720p encode", "BM_StageH264", "BM_BareX264");
    line("VP8 720p encode", "BM_StageVP8", "BM_BareLibvpx");
  });
}
