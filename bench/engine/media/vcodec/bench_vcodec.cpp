// Codec library speed: encode frames per second of our pipeline against the
// bare x264 and libvpx calls on the same frames and settings, H.264
// packetize/depacketize throughput against a plain copy, and our 720p
// conversions and plane resampling against libyuv's own calls, and the
// camera converter's YUYV 720p into a 640x480 I420 pool picture against
// libyuv doing the same crop, conversion and scaling.
#include <benchmark/benchmark.h>

#include "bench/support/rate_reporter.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <x264.h>
}
#include <libyuv.h>
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include "engine/media/vcodec/codec/picture_convert.h"
#include "engine/media/vcodec/codec/video_codec.h"
#include "engine/media/vcodec/colour/colour_registry.h"
#include "engine/media/vcodec/colour/duck_converter.h"
#include "engine/media/vcodec/colour/plane_resampler.h"
#include "engine/media/vcodec/colour/yuv420_kernels.h"
#include "engine/media/vcodec/h264/h264_rtp.h"
#include "engine/media/vcodec/h264/x264_encoder.h"
#include "engine/media/vcodec/vp8/vp8_codec.h"

namespace {

constexpr uint32_t W = 1280, H = 720;
constexpr int kFrames = 16;

struct Frame {
  std::vector<uint8_t> y, u, v;
};

const std::vector<Frame>& Frames() {
  static std::vector<Frame> frames = [] {
    std::vector<Frame> f(kFrames);
    for (int i = 0; i < kFrames; ++i) {
      f[i].y.resize(W * H);
      f[i].u.resize(W * H / 4);
      f[i].v.resize(W * H / 4);
      for (uint32_t r = 0; r < H; ++r)
        for (uint32_t c = 0; c < W; ++c) {
          uint32_t x = (c + uint32_t(i) * 5) * 2654435761u ^ (r * 40503u);
          f[i].y[r * W + c] = uint8_t(40 + 120 * c / W + 60 * r / H + ((x >> 13) % 16) + (((c + i * 4) / 64) % 2) * 20);
        }
      for (uint32_t k = 0; k < W * H / 4; ++k) {
        f[i].u[k] = uint8_t(90 + k % 80);
        f[i].v[k] = uint8_t(170 - (k / 640) % 70);
      }
    }
    return f;
  }();
  return frames;
}

NORVAN_VC_SPicture Pic(const Frame& f) {
  NORVAN_VC_SPicture p = {};
  p.Plane[0] = const_cast<uint8_t*>(f.y.data());
  p.Plane[1] = const_cast<uint8_t*>(f.u.data());
  p.Plane[2] = const_cast<uint8_t*>(f.v.data());
  p.Pitch[0] = W, p.Pitch[1] = p.Pitch[2] = W / 2;
  return p;
}

void Callback(const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, void*) {}

struct OurEncoder {
  NORVAN_VC_HVideoEncoder h = nullptr;
  NORVAN_VC_SVideoEncoderSettings s;
  NORVAN_VC_SVideoEncoderParam p;
  // options: the option flags, or -1 for the descriptor's defaults.
  explicit OurEncoder(const NORVAN_VC_SCodecDescriptor* d, int32_t w = W, int32_t hgt = H, int64_t options = -1,
                      int32_t packet = 1200, uint32_t rate = 2500000, int32_t threads = 1) {
    NORVAN_VC_CreateVideoEncoder(&h, d);
    NORVAN_VC_GetVideoEncoderSettings(h, &s);
    s.FrameWidth = w, s.FrameHeight = hgt, s.MaxThreadNumber = threads, s.RTPPacketMaxSizeBytes = packet;
    if (options >= 0) s.OptionFlags = uint32_t(options);
    s.PacketCallback = Callback;
    NORVAN_VC_SetVideoEncoderSettings(h, &s);
    p.pCodecSpecificParams = nullptr;
    NORVAN_VC_GetVideoEncoderParam(h, &p);
    p.BitRate = rate, p.GOPSize = 60, p.RTPPacketSizeBytes = uint32_t(packet), p.eRC_BufferSizeInBits = rate;
    NORVAN_VC_SetVideoEncoderParam(h, &p);
    NORVAN_VC_OpenVideoEncoder(h);
    NORVAN_VC_SetVideoEncoderSourceFormat(h, nullptr);
  }
  ~OurEncoder() { NORVAN_VC_DestroyVideoEncoder(&h); }
};

// Encodes the 720p frames in turn (a smaller encoder codes their top-left window).
void EncodeFrames(benchmark::State& state, OurEncoder& e) {
  std::vector<uint8_t> out(4 << 20);
  uint32_t ts = 0, size;
  for (auto _ : state) {
    NORVAN_VC_SPicture pic = Pic(Frames()[ts % kFrames]);
    if (NORVAN_VC_EncodeVideoFrameEx(e.h, out.data(), uint32_t(out.size()), &size, &pic, 0, 0, &ts) != NORVAN_VC_OK) {
      state.SkipWithError("encode failed");
      break;
    }
    ++ts;
  }
  state.SetItemsProcessed(state.iterations());
}

void EncodeOurs(benchmark::State& state, const NORVAN_VC_SCodecDescriptor* d) {
  OurEncoder e(d);
  EncodeFrames(state, e);
}

// H.263 at CIF in 400-byte RFC 2190 payloads: with mode B the coded
// picture is parsed and packetized macroblock by macroblock.
void EncodeH263Cif(benchmark::State& state, uint32_t options) {
  OurEncoder e(NORVAN_VC_GetH263Rfc2190EncoderDescriptor(), 352, 288, options, 400, 1500000);
  EncodeFrames(state, e);
}
void BM_H263EncodeModeB(benchmark::State& state) { EncodeH263Cif(state, 0x2000000); }
BENCHMARK(BM_H263EncodeModeB)->Unit(benchmark::kMillisecond)->MinTime(2.0);
void BM_H263EncodeModeA(benchmark::State& state) { EncodeH263Cif(state, 0); }
BENCHMARK(BM_H263EncodeModeA)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_H264EncodeOurs(benchmark::State& state) { EncodeOurs(state, NORVAN_VC_GetH264EncoderDescriptor()); }
BENCHMARK(BM_H264EncodeOurs)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// What the defaults cost: the same encoder with one reference picture
// (option 0x200), and with as many threads as the adapter takes.
int32_t EncoderThreads() { return int32_t(std::min(6u, std::max(1u, std::thread::hardware_concurrency()))); }
void BM_H264EncodeOursOneReference(benchmark::State& state) {
  OurEncoder e(NORVAN_VC_GetH264EncoderDescriptor(), W, H, NORVAN_VC_GetH264EncoderDescriptor()->EncoderOps->DefaultOptionFlags | 0x200);
  EncodeFrames(state, e);
}
BENCHMARK(BM_H264EncodeOursOneReference)->Unit(benchmark::kMillisecond)->MinTime(1.0);
void BM_H264EncodeOursThreads(benchmark::State& state) {
  OurEncoder e(NORVAN_VC_GetH264EncoderDescriptor(), W, H, -1, 1200, 2500000, EncoderThreads());
  EncodeFrames(state, e);
}
BENCHMARK(BM_H264EncodeOursThreads)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

void BM_H264EncodeBareX264(benchmark::State& state) {
  // The parameters our open handle runs x264 with, as x264 reports them.
  OurEncoder cfg(NORVAN_VC_GetH264EncoderDescriptor());
  x264_param_t p;
  if (!vcX264EncoderParams(cfg.h, &p)) {
    state.SkipWithError("no open H.264 encoder to read settings from");
    return;
  }
  static bool told = false;
  if (!told) {
    told = true;
    fprintf(stderr, "bare x264 runs as ours: %dx%d, %d kbit/s, rc %d, vfr %d, lookahead %d, sliced threads %d, "
            "threads %d, b-frames %d, slice max %d, ref %d, subme %d, me %d\n", p.i_width, p.i_height,
            p.rc.i_bitrate, p.rc.i_rc_method, p.b_vfr_input, p.rc.i_lookahead, p.b_sliced_threads, p.i_threads,
            p.i_bframe, p.i_slice_max_size, p.i_frame_reference, p.analyse.i_subpel_refine, p.analyse.i_me_method);
  }
  x264_t* e = x264_encoder_open(&p);
  if (!e) {
    state.SkipWithError("x264 refused our parameters");
    return;
  }
  x264_picture_t in, out;
  x264_nal_t* nals;
  int n;
  int64_t pts = 0;
  for (auto _ : state) {
    x264_picture_init(&in);
    in.img.i_csp = X264_CSP_I420;
    in.img.i_plane = 3;
    NORVAN_VC_SPicture pic = Pic(Frames()[pts % kFrames]);
    for (int k = 0; k < 3; ++k) in.img.plane[k] = pic.Plane[k], in.img.i_stride[k] = pic.Pitch[k];
    in.i_pts = pts++;
    const int bytes = x264_encoder_encode(e, &nals, &n, &in, &out);
    benchmark::DoNotOptimize(bytes);
    if (bytes < 0) {
      state.SkipWithError("x264 encode failed");
      break;
    }
  }
  x264_encoder_close(e);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_H264EncodeBareX264)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Vp8EncodeOurs(benchmark::State& state) { EncodeOurs(state, NORVAN_VC_GetVP8EncoderDescriptor()); }
BENCHMARK(BM_Vp8EncodeOurs)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Vp8EncodeBareLibvpx(benchmark::State& state) {
  // The configuration our open handle runs libvpx with, as it reports it,
  // and the speed control it sets.
  vpx_codec_enc_cfg_t cfg;
  uint32_t gop;
  {
    OurEncoder ours(NORVAN_VC_GetVP8EncoderDescriptor());
    if (!vcVp8EncoderConfig(ours.h, &cfg)) {
      state.SkipWithError("no open VP8 encoder to read settings from");
      return;
    }
    gop = ours.p.GOPSize;
  }
  vpx_codec_ctx_t ctx;
  if (vpx_codec_enc_init(&ctx, vpx_codec_vp8_cx(), &cfg, 0) != VPX_CODEC_OK) {
    state.SkipWithError("libvpx refused the settings");
    return;
  }
  vpx_codec_control(&ctx, VP8E_SET_CPUUSED, kVp8EncoderCpuUsed);
  vpx_image_t img;
  vpx_img_alloc(&img, VPX_IMG_FMT_I420, W, H, 1);
  uint64_t pts = 0;
  std::vector<uint8_t> out(4 << 20);
  for (auto _ : state) {
    const Frame& f = Frames()[pts % kFrames];
    // The same copy into the codec's picture that the adapter makes.
    for (uint32_t r = 0; r < H; ++r) memcpy(img.planes[0] + r * img.stride[0], &f.y[r * W], W);
    for (uint32_t r = 0; r < H / 2; ++r) {
      memcpy(img.planes[1] + r * img.stride[1], &f.u[r * W / 2], W / 2);
      memcpy(img.planes[2] + r * img.stride[2], &f.v[r * W / 2], W / 2);
    }
    vpx_enc_frame_flags_t flags = (gop && pts % gop == 0) ? VPX_EFLAG_FORCE_KF : 0;
    if (vpx_codec_encode(&ctx, &img, pts++, 1, flags, VPX_DL_REALTIME) != VPX_CODEC_OK) {
      state.SkipWithError("libvpx encode failed");
      break;
    }
    vpx_codec_iter_t it = nullptr;
    while (const vpx_codec_cx_pkt_t* k = vpx_codec_get_cx_data(&ctx, &it))
      if (k->kind == VPX_CODEC_CX_FRAME_PKT) memcpy(out.data(), k->data.frame.buf, k->data.frame.sz);
  }
  vpx_img_free(&img);
  vpx_codec_destroy(&ctx);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Vp8EncodeBareLibvpx)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One coded 720p frame of slices: 40 units of 3000 bytes.
const std::vector<uint8_t>& CodedFrame() {
  static std::vector<uint8_t> f = [] {
    std::vector<uint8_t> v;
    for (int u = 0; u < 40; ++u) {
      v.insert(v.end(), {0, 0, 0, 1, 0x41});
      for (int i = 1; i < 3000; ++i) v.push_back(uint8_t(0x10 | (i * 7 + u)));
    }
    return v;
  }();
  return f;
}

void BM_H264Packetize(benchmark::State& state) {
  void* p = kH264PacketizerOps.Create(Callback, nullptr, 1200, 0);
  const auto& f = CodedFrame();
  for (auto _ : state) kH264PacketizerOps.Packetize(p, f.data(), uint32_t(f.size()), 0, 0);
  kH264PacketizerOps.Destroy(p);
  state.SetBytesProcessed(int64_t(state.iterations() * f.size()));
}
BENCHMARK(BM_H264Packetize);

struct Payloads {
  std::vector<std::vector<uint8_t>> list;
  static void Add(const uint8_t* d, uint32_t n, uint32_t, uint32_t, uint32_t, void* c) {
    static_cast<Payloads*>(c)->list.emplace_back(d, d + n);
  }
};

void BM_H264Depacketize(benchmark::State& state) {
  Payloads pl;
  void* p = kH264PacketizerOps.Create(Payloads::Add, &pl, 1200, 0);
  const auto& f = CodedFrame();
  kH264PacketizerOps.Packetize(p, f.data(), uint32_t(f.size()), 0, 0);
  kH264PacketizerOps.Destroy(p);
  void* d = kH264DepacketizerOps.Create();
  std::vector<uint8_t> out(f.size() + 65536);
  for (auto _ : state) {
    uint32_t at = 0;
    for (auto& k : pl.list) {
      uint32_t w = uint32_t(out.size()) - at;
      kH264DepacketizerOps.Depacketize(d, out.data() + at, k.data(), &w, uint32_t(k.size()), 0);
      at += w;
    }
    benchmark::DoNotOptimize(at);
  }
  kH264DepacketizerOps.Destroy(d);
  state.SetBytesProcessed(int64_t(state.iterations() * f.size()));
}
BENCHMARK(BM_H264Depacketize);

void BM_CopyBaseline(benchmark::State& state) {
  const auto& f = CodedFrame();
  std::vector<uint8_t> out(f.size());
  for (auto _ : state) {
    // Copied in payload-sized pieces, as both payload paths move the bytes.
    for (size_t at = 0; at < f.size(); at += 1198) memcpy(out.data() + at, f.data() + at, std::min<size_t>(1198, f.size() - at));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations() * f.size()));
}
BENCHMARK(BM_CopyBaseline);

void BM_I420ToBgr32Ours(benchmark::State& state) {
  vcOutputConverter c = {};
  NORVAN_VC_SImageFormat f = {8, W, H, {0, 0}};
  vcOutputConverterInit(&c, &f);
  for (auto _ : state) {
    NORVAN_VC_SPicture p = Pic(Frames()[0]);
    vcOutputConverterConvert(&c, &p);
    benchmark::DoNotOptimize(p.Plane[0]);
  }
  vcOutputConverterFree(&c);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_I420ToBgr32Ours);

void BM_I420ToBgr32Kernel(benchmark::State& state) {
  std::vector<uint8_t> out(W * H * 4);
  const Frame& f = Frames()[0];
  for (auto _ : state)
    ColorFormats_YUV420ToBGR32(out.data(), f.y.data(), f.u.data(), f.v.data(), W * 4, W, W / 2, W / 2, W, H, 0x1041);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_I420ToBgr32Kernel);

void BM_I420ToBgr24Kernel(benchmark::State& state) {
  std::vector<uint8_t> out(W * H * 3);
  const Frame& f = Frames()[0];
  for (auto _ : state)
    ColorFormats_YUV420ToBGR24(out.data(), f.y.data(), f.u.data(), f.v.data(), W * 3, W, W / 2, W / 2, W, H, 0x1041);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_I420ToBgr24Kernel);

void BM_I420ToBgr24Libyuv(benchmark::State& state) {
  std::vector<uint8_t> out(W * H * 3);
  const Frame& f = Frames()[0];
  for (auto _ : state)
    libyuv::I420ToRGB24(f.y.data(), W, f.u.data(), W / 2, f.v.data(), W / 2, out.data(), W * 3, W, H);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_I420ToBgr24Libyuv);

void BM_I420ToBgr32Libyuv(benchmark::State& state) {
  std::vector<uint8_t> out(W * H * 4);
  const Frame& f = Frames()[0];
  for (auto _ : state)
    libyuv::I420ToARGB(f.y.data(), W, f.u.data(), W / 2, f.v.data(), W / 2, out.data(), W * 4, W, H);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_I420ToBgr32Libyuv);

std::vector<uint8_t>& Bgr24() {
  static std::vector<uint8_t> b = [] {
    std::vector<uint8_t> v(W * H * 3);
    for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(i * 31 >> 3);
    return v;
  }();
  return b;
}

void BM_Bgr24ToI420Ours(benchmark::State& state) {
  vcSourceConverter c = {};
  vcSourceConverterInit(&c, 5, W, H);
  for (auto _ : state) {
    NORVAN_VC_SPicture p = {};
    p.Plane[0] = Bgr24().data();
    p.Pitch[0] = W * 3;
    vcSourceConverterConvert(&c, &p);
    benchmark::DoNotOptimize(p.Plane[0]);
  }
  vcSourceConverterFree(&c);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Bgr24ToI420Ours);

void BM_Bgr24ToI420Libyuv(benchmark::State& state) {
  Frame o;
  o.y.resize(W * H), o.u.resize(W * H / 4), o.v.resize(W * H / 4);
  for (auto _ : state)
    libyuv::RGB24ToJ420(Bgr24().data(), W * 3, o.y.data(), W, o.u.data(), W / 2, o.v.data(), W / 2, W, H);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Bgr24ToI420Libyuv);

void BM_HalvePlaneOurs(benchmark::State& state) {
  std::vector<uint8_t> out(W * H / 4);
  for (auto _ : state)
    ColorFormats_ScaleYUV420Planes(Frames()[0].y.data(), out.data(), W, H, W, W / 2, H / 2, W / 2);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HalvePlaneOurs);

void BM_HalvePlaneLibyuv(benchmark::State& state) {
  std::vector<uint8_t> out(W * H / 4);
  for (auto _ : state)
    libyuv::ScalePlane(Frames()[0].y.data(), W, W, H, out.data(), W / 2, W / 2, H / 2, libyuv::kFilterBilinear);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HalvePlaneLibyuv);

std::vector<uint8_t>& Argb() {
  static std::vector<uint8_t> b = [] {
    std::vector<uint8_t> v(W * H * 4);
    for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(i * 29 >> 4);
    return v;
  }();
  return b;
}

void BM_ArgbToNv12Ours(benchmark::State& state) {
  std::vector<uint8_t> out(W * H * 3 / 2);
  ColorFormats_tImage s, d;
  ColorFormats_SetImageBuffer(&s, Argb().data(), W, H, CF_ARGB);
  ColorFormats_SetImageBuffer(&d, out.data(), W, H, CF_NV12);
  for (auto _ : state) benchmark::DoNotOptimize(ConvertRGB32ToYUV420i(&s, &d));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ArgbToNv12Ours);

void BM_ArgbToNv12Libyuv(benchmark::State& state) {
  std::vector<uint8_t> out(W * H * 3 / 2);
  for (auto _ : state)
    libyuv::ARGBToNV12(Argb().data(), W * 4, out.data(), W, out.data() + W * H, W, W, H);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ArgbToNv12Libyuv);

void BM_Nv12Rotate90Ours(benchmark::State& state) {
  std::vector<uint8_t> in(W * H * 3 / 2, 7), out(W * H * 3 / 2);
  ColorFormats_tImage s, d;
  ColorFormats_SetImageBuffer(&s, in.data(), W, H, CF_NV12);
  ColorFormats_SetImageBuffer(&d, out.data(), H, W, CF_NV12);
  for (auto _ : state) benchmark::DoNotOptimize(ColorFormats_Rotate90_YUV420i(&s, &d));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Nv12Rotate90Ours);

void BM_Nv12Rotate90Libyuv(benchmark::State& state) {
  std::vector<uint8_t> in(W * H * 3 / 2, 7), out(W * H * 3 / 2);
  for (auto _ : state) {
    // libyuv turns NV12 only into I420; the work is the same.
    libyuv::NV12ToI420Rotate(in.data(), W, in.data() + W * H, W, out.data(), H, out.data() + W * H, H / 2,
                             out.data() + W * H + W * H / 4, H / 2, W, H, libyuv::kRotate90);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Nv12Rotate90Libyuv);

// A YUYV 720p camera picture into a 640x480 I420 pool picture: the centred
// 960x720 crop, converted and scaled.
std::vector<uint8_t> CameraYuyv() {
  std::vector<uint8_t> b(size_t(W) * H * 2);
  for (size_t k = 0; k < b.size(); ++k) b[k] = uint8_t((k * 2654435761u) >> 11);
  return b;
}

void BM_CameraYuyvToI420Ours(benchmark::State& state) {
  std::vector<uint8_t> in = CameraYuyv(), out(640 * 480 * 3 / 2);
  tPicture camera = {}, pool = {};
  camera.format = 12, camera.width = W, camera.height = H, camera.plane[0] = in.data(), camera.pitch[0] = W * 2;
  pool.format = 0, pool.width = 640, pool.height = 480;
  pool.plane[0] = out.data(), pool.plane[1] = out.data() + 640 * 480, pool.plane[2] = pool.plane[1] + 320 * 240;
  pool.pitch[0] = 640, pool.pitch[1] = pool.pitch[2] = 320;
  tDuckConverter converter(nullptr);
  converter.Setup({12, W, H}, {0, 640, 480}, 0, 0);
  for (auto _ : state) benchmark::DoNotOptimize(converter.Convert(&camera, &pool));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CameraYuyvToI420Ours);

void BM_CameraYuyvToI420Libyuv(benchmark::State& state) {
  std::vector<uint8_t> in = CameraYuyv(), mid(960 * 720 * 3 / 2), out(640 * 480 * 3 / 2);
  uint8_t *my = mid.data(), *mu = my + 960 * 720, *mv = mu + 480 * 360;
  uint8_t *oy = out.data(), *ou = oy + 640 * 480, *ov = ou + 320 * 240;
  for (auto _ : state) {
    libyuv::YUY2ToI420(in.data() + 160 * 2, W * 2, my, 960, mu, 480, mv, 480, 960, 720);
    libyuv::I420Scale(my, 960, mu, 480, mv, 480, 960, 720, oy, 640, ou, 320, ov, 320, 640, 480,
                      libyuv::kFilterNone);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CameraYuyvToI420Libyuv);

// Ours against the baseline in alternating batches of the same calls: the
// median of the batches' rate ratios, so a load that comes and goes between
// two separate runs weighs on both sides alike.
template <typename Ours, typename Base>
double PairedRatio(int batches, int calls, Ours&& ours, Base&& base) {
  using Clock = std::chrono::steady_clock;
  auto time = [&](auto&& work) {
    const auto start = Clock::now();
    for (int k = 0; k < calls; ++k) work();
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  std::vector<double> ratios;
  for (int b = 0; b < batches; ++b) {
    const double o = time(ours), l = time(base);
    if (o > 0) ratios.push_back(l / o);
  }
  if (ratios.empty()) return 0;
  std::sort(ratios.begin(), ratios.end());
  return ratios[ratios.size() / 2];
}

void PrintPaired() {
  std::vector<uint8_t> half(W * H / 4), nv12(W * H * 3 / 2);
  ColorFormats_tImage s, d;
  ColorFormats_SetImageBuffer(&s, Argb().data(), W, H, CF_ARGB);
  ColorFormats_SetImageBuffer(&d, nv12.data(), W, H, CF_NV12);
  const double nv = PairedRatio(
      41, 20, [&] { benchmark::DoNotOptimize(ConvertRGB32ToYUV420i(&s, &d)); },
      [&] {
        libyuv::ARGBToNV12(Argb().data(), W * 4, nv12.data(), W, nv12.data() + W * H, W, W, H);
        benchmark::DoNotOptimize(nv12.data());
      });
  const double halved = PairedRatio(
      41, 100,
      [&] {
        benchmark::DoNotOptimize(
            ColorFormats_ScaleYUV420Planes(Frames()[0].y.data(), half.data(), W, H, W, W / 2, H / 2, W / 2));
      },
      [&] {
        libyuv::ScalePlane(Frames()[0].y.data(), W, W, H, half.data(), W / 2, W / 2, H / 2, libyuv::kFilterBilinear);
        benchmark::DoNotOptimize(half.data());
      });
  const Frame& f = Frames()[0];
  std::vector<uint8_t> bgr(W * H * 4), bgrLib(W * H * 4);
  const double kernel = PairedRatio(
      41, 20,
      [&] {
        ColorFormats_YUV420ToBGR32(bgr.data(), f.y.data(), f.u.data(), f.v.data(), W * 4, W, W / 2, W / 2, W, H,
                                   0x1041);
        benchmark::DoNotOptimize(bgr.data());
      },
      [&] {
        libyuv::I420ToARGB(f.y.data(), W, f.u.data(), W / 2, f.v.data(), W / 2, bgrLib.data(), W * 4, W, H);
        benchmark::DoNotOptimize(bgrLib.data());
      });
  vcOutputConverter c = {};
  NORVAN_VC_SImageFormat fmt = {8, W, H, {0, 0}};
  vcOutputConverterInit(&c, &fmt);
  const double output = PairedRatio(
      41, 20,
      [&] {
        NORVAN_VC_SPicture p = Pic(f);
        vcOutputConverterConvert(&c, &p);
        benchmark::DoNotOptimize(p.Plane[0]);
      },
      [&] {
        libyuv::I420ToARGB(f.y.data(), W, f.u.data(), W / 2, f.v.data(), W / 2, bgrLib.data(), W * 4, W, H);
        benchmark::DoNotOptimize(bgrLib.data());
      });
  vcOutputConverterFree(&c);
  // The camera picture the same way: our converter against libyuv's crop,
  // conversion and scaling.
  std::vector<uint8_t> in = CameraYuyv(), mid(960 * 720 * 3 / 2), pooled(640 * 480 * 3 / 2),
                       libOut(pooled.size());
  tPicture camera = {}, pool = {};
  camera.format = 12, camera.width = W, camera.height = H, camera.plane[0] = in.data(),
  camera.pitch[0] = W * 2;
  pool.format = 0, pool.width = 640, pool.height = 480;
  pool.plane[0] = pooled.data(), pool.plane[1] = pooled.data() + 640 * 480,
  pool.plane[2] = pool.plane[1] + 320 * 240;
  pool.pitch[0] = 640, pool.pitch[1] = pool.pitch[2] = 320;
  tDuckConverter converter(nullptr);
  converter.Setup({12, W, H}, {0, 640, 480}, 0, 0);
  uint8_t *my = mid.data(), *mu = my + 960 * 720, *mv = mu + 480 * 360;
  uint8_t *oy = libOut.data(), *ou = oy + 640 * 480, *ov = ou + 320 * 240;
  const double cameraRatio = PairedRatio(
      41, 20, [&] { benchmark::DoNotOptimize(converter.Convert(&camera, &pool)); },
      [&] {
        libyuv::YUY2ToI420(in.data() + 160 * 2, W * 2, my, 960, mu, 480, mv, 480, 960, 720);
        libyuv::I420Scale(my, 960, mu, 480, mv, 480, 960, 720, oy, 640, ou, 320, ov, 320, 640, 480,
                          libyuv::kFilterNone);
        benchmark::DoNotOptimize(libOut.data());
      });
  printf("720p I420 to BGR32 (vector kernel), alternating batches: ratio %.3f of libyuv, goal 0.90: %s\n", kernel,
         kernel >= 0.9 ? "met" : "MISSED");
  printf("720p I420 to BGR32 (decoder output), alternating batches: ratio %.3f of libyuv, goal 0.90: %s\n", output,
         output >= 0.9 ? "met" : "MISSED");
  // Our halving is the 1-3-3-1 filter across and down; libyuv's bilinear
  // halving is the 2x2 box, less work per sample.
  printf("720p ARGB to NV12, alternating batches: ratio %.3f of libyuv, goal 0.90: %s\n", nv,
         nv >= 0.9 ? "met" : "MISSED");
  printf("720p luma halved, alternating batches: ratio %.3f of libyuv, goal 0.50: %s\n", halved,
         halved >= 0.5 ? "met" : "MISSED");
  printf(
      "Camera YUYV 720p to I420 640x480, alternating batches: ratio %.3f of libyuv, goal 0.90: "
      "%s\n",
      cameraRatio, cameraRatio >= 0.9 ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Frames();  // made before any timing
  RateReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  auto rate = [&](const std::string& n) {
    for (auto& [k, v] : rep.rates)
      if (k.rfind(n, 0) == 0) return v;
    return 0.0;
  };
  auto line = [&](const char* what, const char* ours, const char* base, const char* unit, double scale,
                  double target) {
    double a = rate(ours), b = rate(base);
    if (a > 0 && b > 0 && target > 0)
      printf("%s: %.1f %s ours, %.1f %s baseline, ratio %.3f (target %.2f: %s)\n", what, a / scale, unit, b / scale,
             unit, a / b, target, a / b >= target ? "met" : "MISSED");
    else if (a > 0 && b > 0)
      printf("%s: %.1f %s ours, %.1f %s baseline, ratio %.3f\n", what, a / scale, unit, b / scale, unit, a / b);
  };
  line("H.264 720p encode", "BM_H264EncodeOurs/", "BM_H264EncodeBareX264", "fps", 1, 0.8);
  if (const double d = rate("BM_H264EncodeOurs/"); d > 0) {
    // The defaults are 16 reference pictures, sub-pixel refinement 7 and one
    // thread; the two lines after it show what each costs.
    printf("H.264 720p at the encoder's defaults: %.1f fps (goal 30: %s)\n", d, d >= 30 ? "met" : "MISSED");
    if (const double one = rate("BM_H264EncodeOursOneReference/"); one > 0)
      printf("H.264 720p with one reference picture (option 0x200): %.1f fps, %.2f times the defaults\n", one,
             one / d);
    if (const double th = rate("BM_H264EncodeOursThreads/"); th > 0)
      printf("H.264 720p with %d threads: %.1f fps by the clock, %.2f times the defaults\n", EncoderThreads(), th, th / d);
  }
  line("H.263 CIF encode in mode B payloads", "BM_H263EncodeModeB", "BM_H263EncodeModeA", "fps", 1, 0);
  line("VP8 720p encode", "BM_Vp8EncodeOurs", "BM_Vp8EncodeBareLibvpx", "fps", 1, 0.8);
  line("H.264 packetize", "BM_H264Packetize", "BM_CopyBaseline", "MB/s", 1e6, 0);
  line("H.264 depacketize", "BM_H264Depacketize", "BM_CopyBaseline", "MB/s", 1e6, 0);
  // Where alternating batches below carry the verdict, the separate runs only give the figures.
  line("720p I420 to BGR32 (vector kernel)", "BM_I420ToBgr32Kernel", "BM_I420ToBgr32Libyuv", "frames/s", 1, 0);
  line("720p I420 to BGR24 (vector kernel)", "BM_I420ToBgr24Kernel", "BM_I420ToBgr24Libyuv", "frames/s", 1, 0.9);
  line("720p I420 to BGR32 (decoder output)", "BM_I420ToBgr32Ours", "BM_I420ToBgr32Libyuv", "frames/s", 1, 0);
  line("720p BGR24 to I420", "BM_Bgr24ToI420Ours", "BM_Bgr24ToI420Libyuv", "frames/s", 1, 0.9);
  line("720p ARGB to NV12", "BM_ArgbToNv12Ours", "BM_ArgbToNv12Libyuv", "frames/s", 1, 0);
  line("720p NV12 turned 90", "BM_Nv12Rotate90Ours", "BM_Nv12Rotate90Libyuv", "frames/s", 1, 0.9);
  line("Camera YUYV 720p to I420 640x480", "BM_CameraYuyvToI420Ours", "BM_CameraYuyvToI420Libyuv",
       "frames/s", 1, 0);
  line("720p luma halved", "BM_HalvePlaneOurs", "BM_HalvePlaneLibyuv", "planes/s", 1, 0);
  if (rate("BM_ArgbToNv12Ours") > 0 || rate("BM_HalvePlaneOurs") > 0 ||
      rate("BM_I420ToBgr32Ours") > 0 || rate("BM_I420ToBgr32Kernel") > 0 ||
      rate("BM_CameraYuyvToI420Ours") > 0)
    PrintPaired();
  benchmark::Shutdown();
  return 0;
}
