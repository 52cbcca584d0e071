// A 720p H.264 call at 30 frames/s between two video channels of one engine
// through a UDP relay on loopback (the C interface, one virtual camera that
// both send):
//   - each side's encode and decode CPU as a share of one core and per
//     frame, against bare x264 (the settings our encoder object reads back)
//     on the same camera frames, paced alike, in the same run, and bare
//     libavcodec (the settings our decoder opens with) decoding bare x264's
//     stream of them paced alike beside the call, through the same span
//     (its figure alone, before the calls, is shown too);
//   - the latency from the frame number A's camera draws to the number read
//     back from B's rendered picture, through the software renderer and the
//     OpenGL renderer (Mesa's llvmpipe in an Xvfb of the program's own),
//     mean and 95th percentile, split into capture, encode, network and
//     jitter buffer, decode and render; beside bare encode-to-decode of the
//     same frames.
// Stage ends: the camera's buffer handed on, the engine's capture hook (the
// converted picture), the frame's last packet at the relay, B's
// decoded-picture hook, the renderer's after-draw callback. Encode runs from
// the capture hook, so it holds the wait for the encode thread and the
// packet queue. Decode is B's decode thread's CPU per picture (no hook
// marks the start of a decode); network and jitter buffer is the rest of the
// relay-to-decoded time. Each thread's line names its role: a side's
// encode or decode thread, or the thread B's after-draw callback ran on.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include "bench/engine/media/video/bare_x264.h"
#include "bench/engine/media/video/decoder/h264_rtp_stream.h"
#include "bench/engine/media/video/stage_encoder.h"
#include "bench/support/thread_cpu.h"
#include "engine/base/system/elapsed_timer.h"
#include "engine/media/core/hx.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/vcodec/colour/picture_queue.h"
#include "engine/media/vcodec/h264/x264_encoder.h"
#include "engine/media/video/encoder/nv_venc.h"
#include "engine/media/video/encoder/venc.h"
#include "engine/media/video/engine/channel_video_stage.h"
#include "engine/media/video/engine/video_engine.h"
#include "engine/media/video/render/render_port.h"
#include "platform/appkit/gl_view.h"
#include "platform/avfoundation/camera_pattern.h"
#include "platform/avfoundation/virtual_camera_system.h"
#include "platform/coreaudio/virtual_audio_hardware.h"
#include "tests/engine/media/core/channel/rtp_relay.h"
#include "tests/platform/coregraphics/x_session.h"
#include "tests/support/temp_folder.h"
#include "tests/support/udp_ports.h"

// Last: its macros would clash with the names above.
#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr uint32_t W = 1280, H = 720;
constexpr uint32_t kBitRate = 2500000;
constexpr double kFps = 30;
constexpr std::chrono::milliseconds kWarmUp = 1500ms, kMeasure = 6000ms;
// The bare stream: a key frame, then enough pictures that the bare decoder
// beside a call, warmed on the first ones, meets no key frame in the span.
constexpr std::chrono::milliseconds kBareWarmUp = 1000ms;
constexpr uint32_t kMeasuredFrames = uint32_t(kFps * kMeasure.count() / 1000),
                   kBareWarmFrames = uint32_t(kFps * kBareWarmUp.count() / 1000);
constexpr uint32_t kBareFrames = kBareWarmFrames + kMeasuredFrames + 30;

int64_t NowUs() { return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count(); }

double ThreadCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct tSpread {
  double mean = 0, p95 = 0;
  size_t n = 0;
};
tSpread Spread(std::vector<double> v) {
  tSpread s;
  s.n = v.size();
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  for (double x : v) s.mean += x;
  s.mean /= double(v.size());
  s.p95 = v[std::min(v.size() - 1, size_t(double(v.size()) * 0.95))];
  return s;
}

// When each frame number first reached a point; -1 when it did not.
class tMarks {
 public:
  void Mark(uint32_t frame, int64_t us) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_at.emplace(frame, us);
  }
  std::map<uint32_t, int64_t> Take() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_at;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_at.clear();
  }

 private:
  std::mutex m_lock;
  std::map<uint32_t, int64_t> m_at;
};

bool ReadFrame(const uint8_t* luma, uint32_t pitch, uint32_t w, uint32_t h, uint32_t* frame) {
  uint32_t camera = 0;
  return luma && CameraPattern_ReadCode(luma, pitch, w, h, &camera, frame);
}

// The virtual camera with the time each buffer is handed on, by the frame
// number drawn into it.
tMarks g_drawn;

class tTimedCamera : public tiCameraDevice, public tiCameraBufferSink {
 public:
  explicit tTimedCamera(std::shared_ptr<tiCameraDevice> real) : m_real(std::move(real)) {}
  std::string uniqueID() const override { return m_real->uniqueID(); }
  std::string LocalizedName() const override { return m_real->LocalizedName(); }
  std::string modelID() const override { return m_real->modelID(); }
  std::vector<tCameraFormat> Formats() override { return m_real->Formats(); }
  bool Open() override { return m_real->Open(); }
  void Close() override { m_real->Close(); }
  bool IsOpen() const override { return m_real->IsOpen(); }
  bool Configure(const tCameraFormat& format, double rate) override { return m_real->Configure(format, rate); }
  tCameraFormat activeFormat() const override { return m_real->activeFormat(); }
  double ActiveRate() const override { return m_real->ActiveRate(); }
  bool Start(tiCameraBufferSink* sink) override {
    m_sink = sink;
    return m_real->Start(this);
  }
  void Stop() override { m_real->Stop(); }
  bool IsRunning() const override { return m_real->IsRunning(); }
  void captureOutput(const tCameraBuffer& buffer) override {
    const int64_t us = NowUs();
    uint32_t frame = 0;
    if (buffer.pixelFormat == kCameraPixelNV12 &&
        ReadFrame(buffer.plane[0], buffer.bytesPerRow[0], buffer.width, buffer.height, &frame))
      g_drawn.Mark(frame, us);
    m_sink.load()->captureOutput(buffer);
  }
  void OnCameraLost() override { m_sink.load()->OnCameraLost(); }

 private:
  std::shared_ptr<tiCameraDevice> m_real;
  std::atomic<tiCameraBufferSink*> m_sink{nullptr};
};

class tTimedCameras : public tiCameraSystem {
 public:
  tTimedCameras() {
    tCameraFormat f;
    f.pixelFormat = kCameraPixelNV12, f.width = W, f.height = H, f.videoSupportedFrameRateRanges = {{5, 30}};
    m_virtual.AddCamera({"Front", {f}});
    m_camera = std::make_shared<tTimedCamera>(m_virtual.Camera(0));
  }
  std::vector<std::shared_ptr<tiCameraDevice>> devicesWithMediaType() override { return {m_camera}; }

 private:
  tVirtualCameraSystem m_virtual;
  std::shared_ptr<tTimedCamera> m_camera;
};

// The engine with its video engine and renderers, a virtual microphone and
// the timed camera, for the program's whole run.
struct tEngine {
  bool Start() {
    previous = AudioHardware_SetBackend(&hw);
    CameraSystem_Set(&cameras);
    tVideoEngine::Register();
    tRenderFactory::Register();
    return HX_SetLogPath(logs.path().c_str()) == HX_OK && HX_Init() == HX_OK;
  }
  ~tEngine() {
    HX_Exit();
    ChannelVideo_SetStageFactory(nullptr);
    ChannelVideo_SetReceiverFactory(nullptr);
    VideoRender_SetFactory(nullptr);
    VideoEngine_SetFactory(nullptr);
    CameraSystem_Set(nullptr);
    AudioHardware_SetBackend(previous);
  }
  tVirtualAudioHardware hw;
  tiAudioHardware* previous = nullptr;
  tTimedCameras cameras;
  TempFolder logs{"lc_bench"};
};

// The engine's capture hook (frame number and the RTP time of the
// picture) and a channel's decoded-picture hook.
struct tSide {
  static void Hook(_HX_tVideoDataHookParams* p) {
    auto* self = static_cast<tSide*>(p->user);
    const int64_t us = NowUs();
    uint32_t frame = 0;
    if (p->image.format != 0 ||
        !ReadFrame(p->image.planes[0], p->image.pitches[0], p->image.size.width, p->image.size.height, &frame))
      return;
    self->at.Mark(frame, us);
    self->tid = long(syscall(SYS_gettid));
    std::lock_guard<std::mutex> hold(self->lock);
    self->tids.insert(self->tid);
    self->rtpOf[frame] = p->image.timestamp;
  }
  void Clear() {
    at.Clear();
    std::lock_guard<std::mutex> hold(lock);
    rtpOf.clear();
  }
  tMarks at;
  std::mutex lock;
  std::map<uint32_t, uint32_t> rtpOf;
  std::atomic<long> tid{0};  // the thread the hook runs on, the latest
  std::set<long> tids;       // and all it ran on
};

// What a renderer showed: the frame number read back after each draw.
struct tShown {
  tMarks at;
  std::atomic<int> draws{0}, unread{0};
  static void SoftwareDraw(void* user, void*, void* context, const _HX_tRect*) {
    auto* self = static_cast<tShown*>(user);
    const int64_t us = NowUs();
    void* dc = nullptr;
    if (HXVideoRender_GetDeviceContext(context, &dc) != HX_OK || !dc) return;
    const auto* im = static_cast<const _HX_tImage*>(dc);
    self->Read(im->planes[0], im->pitches[0], im->size.width, im->size.height, us);
    HXVideoRender_ReleaseDeviceContext(context, dc);
  }
  // The GL context is current and the picture drawn, not yet swapped: the
  // code strip's rows read back from the bottom-up buffer as luma.
  static void GLDraw(void* user, void*, void*, const _HX_tRect*) {
    auto* self = static_cast<tShown*>(user);
    const int64_t us = NowUs();
    GLint v[4] = {};
    glGetIntegerv(GL_VIEWPORT, v);
    const uint32_t w = uint32_t(v[2]), rows = 4 * kCameraPatternCodeRows;
    if (w == 0 || v[3] < GLint(rows)) return;
    std::vector<uint8_t> rgba(size_t(w) * rows * 4), luma(size_t(w) * rows);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, v[3] - GLint(rows), GLsizei(w), GLsizei(rows), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    for (uint32_t y = 0; y < rows; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const uint8_t* px = &rgba[(size_t(rows - 1 - y) * w + x) * 4];
        luma[size_t(y) * w + x] = uint8_t((66 * px[0] + 129 * px[1] + 25 * px[2] + 128) / 256 + 16);  // BT.601
      }
    self->Read(luma.data(), w, w, rows, us);
  }
  void Read(const uint8_t* luma, uint32_t pitch, uint32_t w, uint32_t h, int64_t us) {
    ++draws;
    {
      std::lock_guard<std::mutex> hold(lock);
      tids.insert(long(syscall(SYS_gettid)));
    }
    uint32_t frame = 0;
    if (ReadFrame(luma, pitch, w, h, &frame))
      at.Mark(frame, us);
    else
      ++unread;
  }
  std::mutex lock;
  std::set<long> tids;  // the threads the after-draw callback ran on
};

// CPU share of one core and CPU milliseconds per frame.
struct tCpu {
  double share = 0, msPerFrame = 0;
};

struct tStages {
  tSpread total, capture, encode, network, decode, render;
};

struct tCallResult {
  std::string renderer;
  tStages stages;
  std::map<std::string, double> threadShare;  // of one core, by thread name, id and role
  tCpu encode[2], decode[2];
  tCpu bareBeside;  // bare libavcodec decoding the bare stream during the measured span
  uint32_t encoded[2] = {}, decoded[2] = {};
  size_t shown = 0;  // distinct frames of A read back from B's renderer
  int draws = 0, unread = 0;
};

struct tBareResult {
  tCpu encode, decode;
  double besideEncoderMs = 0;  // the decode a picture right after its encode, same thread
  tSpread latency;
  std::string settings;
  int decoderThreads = 0;  // as libavcodec opened the decoder
  bool lowDelay = false;
  std::vector<std::vector<uint8_t>> units;  // the bare stream, one access unit a frame
};

std::unique_ptr<tBareResult> g_bare;
std::vector<tCallResult> g_calls;

// The settings our encoder object opens x264 with for this call.
bool OurX264Params(x264_param_t* out) {
  tElapsedTimer clock;
  tPictureQueue pool(&clock);
  struct tDiscard : tiVideoPacketOutput {
    int QueuePacket(RTP_PacketDesc*) override { return 0; }
  } discard;
  tVEnc* venc = OpenStageEncoder(&clock, &pool, &discard, CT_VIDEO_N264, W, H, kBitRate, uint32_t(kFps));
  tCameraPatternPicture c;
  CameraPattern_Draw(0, 0, W, H, &c);
  tFrameRef f;
  pool.Obtain(0, W, H, 0, 0, &f);
  tPicture* d = f->GetPicture();
  CopyPattern(c, d);
  d->captureTime = 1000, d->timestamp = 90000;
  venc->OnFrame(&f);
  venc->Encode();
  const bool ok = vcX264EncoderParams(static_cast<tNvVEnc*>(venc->CodecObject())->Handle(), out);
  venc->Release();
  return ok;
}

// Bare libavcodec on a thread of its own ("bare:D"), one access unit each
// 1/30 s as `next` gives them until it gives none: the thread's whole CPU
// over the run (the waits' wake-ups too, as a channel's decode thread is
// counted) a picture. The first `warm` units are decoded alike but not
// counted, and `warmed` runs once they are: a decoder fresh from its opening
// pays for its first pictures' buffers, which a call's warmed decoders do
// not. The opened decoder's settings go to `opened` when given.
template <class Next, class Warmed>
tCpu DecodePaced(const std::vector<std::vector<uint8_t>>& units, Next next, tBareResult* opened, uint32_t warm,
                 Warmed warmed) {
  double cpu = 0;
  uint32_t pictures = 0;
  std::thread run([&] {
    pthread_setname_np(pthread_self(), "bare:D");
    AVCodecContext* dec = h264bench::OpenBareDecoder();
    AVFrame* pic = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    if (dec && pic && pkt && !units.empty()) {
      if (opened) {
        opened->decoderThreads = dec->thread_count;
        opened->lowDelay = (dec->flags & AV_CODEC_FLAG_LOW_DELAY) != 0;
      }
      double c0 = 0;
      auto start = [&] {
        c0 = ThreadCpuSeconds();
        pictures = 0;
        warmed();
      };
      if (warm == 0) start();
      uint32_t sent = 0;
      auto due = Clock::now();
      while (const std::vector<uint8_t>* u = next()) {
        std::this_thread::sleep_until(due);
        due += std::chrono::microseconds(int64_t(1e6 / kFps));
        pkt->data = const_cast<uint8_t*>(u->data());
        pkt->size = int(u->size());
        avcodec_send_packet(dec, pkt);
        while (avcodec_receive_frame(dec, pic) == 0) {
          uint32_t frame = 0;
          ReadFrame(pic->data[0], uint32_t(pic->linesize[0]), W, H, &frame);
          ++pictures;
        }
        if (++sent == warm) start();
      }
      if (sent >= warm) cpu = ThreadCpuSeconds() - c0;
      else pictures = 0;
    }
    av_packet_free(&pkt);
    av_frame_free(&pic);
    avcodec_free_context(&dec);
  });
  run.join();
  tCpu out;
  if (pictures) out.msPerFrame = cpu * 1000 / pictures, out.share = out.msPerFrame * kFps / 1000;
  return out;
}

// Bare x264 and libavcodec on the camera's frames 0..n-1, one picture each
// 1/30 s on a thread of their own (x264's workers carry its name), for the
// encode and the encode-to-decode latency; then the stream decoded alone,
// paced alike, for the decode's cost.
bool RunBare(tBareResult* out, std::string* why) {
  x264_param_t params;
  bool read = false;
  // On a thread of its own: the encoder names the thread it runs on, and
  // threads made later would carry that name.
  std::thread([&] { read = OurX264Params(&params); }).join();
  if (!read) return *why = "no open H.264 encoder to read settings from", false;
  char settings[160];
  snprintf(settings, sizeof settings, "x264 threads %d, sliced %d, lookahead %d, b-frames %d, %d kbit/s, %s",
           params.i_threads, params.b_sliced_threads, params.rc.i_lookahead, params.i_bframe, params.rc.i_bitrate,
           params.rc.i_rc_method == X264_RC_ABR ? "ABR" : params.rc.i_rc_method == X264_RC_CRF ? "CRF" : "CQP");
  out->settings = settings;
  // The frames, drawn first: the camera draws its own off the encode path.
  tElapsedTimer clock;
  tPictureQueue pool(&clock);
  std::vector<tFrameRef> frames(kBareFrames);
  for (uint32_t n = 0; n < kBareFrames; ++n) {
    tCameraPatternPicture c;
    CameraPattern_Draw(0, n, W, H, &c);
    pool.Obtain(0, W, H, 0, 0, &frames[n]);
    CopyPattern(c, frames[n]->GetPicture());
  }
  bool ok = true;
  std::vector<double> latency;
  std::vector<std::vector<uint8_t>> units;  // the stream, for the decode on its own
  double decodeCpu = 0;
  uint32_t decoded = 0, encodedFrames = 0;
  std::map<std::string, tThreadUse> before, after;
  std::thread run([&] {
    pthread_setname_np(pthread_self(), "bare:E");
    before = ThreadCpu();
    tBareX264 enc(params);
    AVCodecContext* dec = h264bench::OpenBareDecoder();
    AVFrame* pic = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    if (!enc.Ok() || !dec || !pic || !pkt) ok = false;
    std::vector<uint8_t> unit;
    auto next = Clock::now();
    for (uint32_t n = 0; ok && n < kBareFrames; ++n) {
      std::this_thread::sleep_until(next);
      next += std::chrono::microseconds(int64_t(1e6 / kFps));
      const int64_t t0 = NowUs();
      x264_nal_t* nals = nullptr;
      int count = 0;
      const int bytes = enc.Encode(frames[n]->GetPicture(), &nals, &count);
      if (bytes < 0) {
        ok = false;
        break;
      }
      if (bytes == 0) continue;
      ++encodedFrames;
      unit.clear();
      for (int k = 0; k < count; ++k) unit.insert(unit.end(), nals[k].p_payload, nals[k].p_payload + nals[k].i_payload);
      units.push_back(unit);
      const double c0 = ThreadCpuSeconds();
      pkt->data = unit.data();
      pkt->size = int(unit.size());
      avcodec_send_packet(dec, pkt);
      while (avcodec_receive_frame(dec, pic) == 0) {
        uint32_t frame = 0;
        if (ReadFrame(pic->data[0], uint32_t(pic->linesize[0]), W, H, &frame) && frame == n)
          latency.push_back(double(NowUs() - t0) / 1000);
        ++decoded;
      }
      decodeCpu += ThreadCpuSeconds() - c0;
    }
    after = ThreadCpu();  // before x264's workers go with the encoder
    av_packet_free(&pkt);
    av_frame_free(&pic);
    avcodec_free_context(&dec);
  });
  run.join();
  if (!ok || decoded == 0) return *why = "the bare encode and decode gave no pictures", false;
  // The decode's cost on a thread of its own, paced as the call's: beside
  // the encoder it would share its core's caches and look dearer.
  size_t next = 0;
  out->decode = DecodePaced(units, [&] { return next < units.size() ? &units[next++] : nullptr; }, out, 0, [] {});
  if (out->decode.msPerFrame <= 0) return *why = "the bare decode on its own gave no pictures", false;
  const double all = after["bare:E"].seconds - before["bare:E"].seconds;
  out->encode.msPerFrame = (all - decodeCpu) * 1000 / encodedFrames;
  out->encode.share = out->encode.msPerFrame * kFps / 1000;
  out->besideEncoderMs = decodeCpu * 1000 / decoded;
  out->latency = Spread(latency);
  out->units = std::move(units);
  return true;
}

// Frames side i sent between two times: distinct RTP times of its marker
// packets at the relay.
size_t FramesSentBetween(tRtpRelay& relay, int i, int64_t from, int64_t to) {
  std::set<uint32_t> ts;
  for (const tRtpRelay::tRtp& p : relay.Forwarded())
    if (p.from == i && p.marker && p.us >= from && p.us < to) ts.insert(p.timestamp);
  return ts.size();
}

// The relay's marker packets from side 0, by frame number: the RTP time
// offset between the encoder hook and the wire is the one that pairs the
// most frames with a last packet sent after their capture and within a
// second of it.
std::map<uint32_t, int64_t> OnTheWire(tRtpRelay& relay, tSide& a, const std::map<uint32_t, int64_t>& capturedAt) {
  std::map<uint32_t, uint32_t> rtpOf;
  {
    std::lock_guard<std::mutex> hold(a.lock);
    rtpOf = a.rtpOf;
  }
  std::map<uint32_t, int64_t> lastPacket;  // by RTP time
  for (const tRtpRelay::tRtp& p : relay.Forwarded())
    if (p.from == 0 && p.marker) lastPacket.emplace(p.timestamp, p.us);
  auto causal = [&](uint32_t frame, int64_t wireUs) {
    auto c = capturedAt.find(frame);
    return c != capturedAt.end() && wireUs >= c->second && wireUs - c->second < 1000000;
  };
  std::map<uint32_t, int> offsets;
  for (const auto& [frame, ts] : rtpOf)
    for (const auto& [wire, us] : lastPacket)
      if (causal(frame, us)) ++offsets[wire - ts];
  uint32_t offset = 0;
  int best = 0;
  for (const auto& [o, n] : offsets)
    if (n > best) best = n, offset = o;
  std::map<uint32_t, int64_t> out;
  for (const auto& [frame, ts] : rtpOf) {
    auto it = lastPacket.find(ts + offset);
    if (it != lastPacket.end() && causal(frame, it->second)) out[frame] = it->second;
  }
  return out;
}

// One call with B's picture in a renderer made by `make`; the figures of
// the measured span after the warm-up.
template <class Make>
bool RunCall(const char* renderer, Make make, tCallResult* out, std::string* why) {
  out->renderer = renderer;
  const uint16_t ports[2] = {test_ports::FreePortPair(), test_ports::FreePortPair()};
  tRtpRelay relay(ports[0], ports[1]);
  if (!relay.Ready()) return *why = "no relay ports", false;
  void* ch[2] = {};
  tSide side[2];
  bool ok = true;
  for (int i = 0; i < 2 && ok; ++i) {
    _HXVideo_tEncoderParams e = {};
    e.codecName = "NORVAN H.264";
    e.payloadType = 96;
    e.bitrate = kBitRate;
    e.frameRate = float(kFps);
    e.width = W, e.height = H;
    e.quantiser = -1;
    e.mask = 0x4 | 0x2;
    int r = 0;
    if ((r = HXVideo_CreateChannel(&ch[i])) != HX_OK || (r = HXVideo_SetEncoderParams(ch[i], &e)) != HX_OK ||
        (r = HXVideo_VideoDataHook_Register(ch[i], 2, &tSide::Hook, &side[i])) != HX_OK)
      ok = false, *why = "channel " + std::to_string(i) + " not set up: " + std::to_string(r);
  }
  tSide captured;
  if (ok && HXVideo_VideoDataHook_Register(nullptr, 1, &tSide::Hook, &captured) != HX_OK)
    ok = false, *why = "no capture hook";
  for (int i = 0; i < 2 && ok; ++i) {
    _HXVideo_tStartParams s = {};
    s.retransmissionDelayMs = 100;
    s.retransmissionTimeMs = 1000;
    s.common.transport = 1;
    s.common.remote.remoteAddress = "127.0.0.1";
    s.common.remotePorts.ports.rtp = relay.Port(i);
    s.common.remotePorts.ports.rtcp = uint16_t(relay.Port(i) + 1);
    s.common.local.localAddress = "127.0.0.1";
    s.common.localRtpPort = ports[i];
    s.common.localRtcpPort = uint16_t(ports[i] + 1);
    s.common.noConference = 1;
    ok = HXVideo_StartChannel(ch[i], &s) == HX_OK;
  }
  // The renderer once A shows in B as a participant: an OpenGL renderer
  // laid out on the channel while the participant joins may never show it.
  bool joined = false;
  for (int k = 0; ok && k < 500 && !joined; ++k) {
    uint32_t count = 1;
    uint64_t id = 0;
    joined = HXVideo_EnumParticipants(ch[1], &count, &id, 0) == HX_OK && count == 1;
    if (!joined) std::this_thread::sleep_for(10ms);
  }
  if (ok && !joined) ok = false, *why = "A never joined B";
  tShown shown;
  void* render = ok ? make(&shown) : nullptr;
  if (ok && !render) ok = false, *why = std::string("no ") + renderer;
  if (ok) ok = HXVideoRender_SetLayout(render, ch[1], 1) == HX_OK;
  std::map<std::string, tThreadSample> before, after;
  double seconds = 0;
  int64_t t0us = 0, t1us = 0;
  if (ok) {
    // The bare decoder beside the call, on the bare stream from its key
    // frame, warmed before the measured span starts and through it: its
    // cost under the same load at the same time as the call's decoders,
    // which are warmed too and see no key frame in the span.
    std::this_thread::sleep_for(kWarmUp - kBareWarmUp);
    std::promise<Clock::time_point> spanStart;
    std::atomic<bool> spanSet{false};
    auto setSpan = [&] {
      if (!spanSet.exchange(true)) spanStart.set_value(Clock::now());
    };
    std::thread beside([&] {
      if (!g_bare || g_bare->units.size() < kBareWarmFrames + kMeasuredFrames) return setSpan();
      bool measuring = false;
      Clock::time_point end;
      size_t k = 0;
      out->bareBeside = DecodePaced(
          g_bare->units,
          [&]() -> const std::vector<uint8_t>* {
            if (measuring && Clock::now() >= end) return nullptr;
            return &g_bare->units[k++ % g_bare->units.size()];
          },
          nullptr, kBareWarmFrames,
          [&] {
            measuring = true;
            end = Clock::now() + kMeasure;
            setSpan();
          });
      setSpan();
    });
    const auto t0 = spanStart.get_future().get();
    g_drawn.Clear();
    for (tSide& s : side) s.Clear();
    captured.Clear();
    shown.at.Clear();
    shown.draws = 0, shown.unread = 0;
    {
      std::lock_guard<std::mutex> hold(shown.lock);
      shown.tids.clear();
    }
    // The pictures counted are those decoded inside the threads' CPU span.
    before = EachThreadCpu();
    t0us = NowUs();
    std::this_thread::sleep_until(t0 + kMeasure);
    t1us = NowUs();
    after = EachThreadCpu();
    seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    beside.join();
  }
  // Marks taken before anything stops.
  const std::map<uint32_t, int64_t> drawn = g_drawn.Take(), capturedAt = captured.at.Take(),
                                    decoded = side[1].at.Take(), rendered = shown.at.Take();
  const std::map<uint32_t, int64_t> wire = ok ? OnTheWire(relay, captured, capturedAt) : std::map<uint32_t, int64_t>();
  for (int i = 0; i < 2; ++i) {
    std::lock_guard<std::mutex> hold(side[i].lock);
    const std::map<uint32_t, int64_t> at = i == 1 ? decoded : side[i].at.Take();
    out->decoded[i] = uint32_t(std::count_if(at.begin(), at.end(), [&](const auto& m) {
      return m.second >= t0us && m.second < t1us;
    }));
    out->encoded[i] = uint32_t(FramesSentBetween(relay, i, t0us, t1us));
  }
  out->draws = shown.draws, out->unread = shown.unread;
  for (const auto& [frame, at] : rendered)
    if (at >= t0us && at < t1us) ++out->shown;
  if (render) {
    HXVideoRender_Destroy(render);
    // An OpenGL view goes, and draws its last, on the main thread: done
    // before `shown` goes.
    ak::PerformOnMainThread([] {}, true);
  }
  for (void* c : ch)
    if (c) HXVideo_StopChannel(c);
  HXVideo_VideoDataHook_Unregister(nullptr, 1, &tSide::Hook, &captured);
  for (int i = 0; i < 2; ++i)
    if (ch[i]) {
      HXVideo_VideoDataHook_Unregister(ch[i], 2, &tSide::Hook, &side[i]);
      HXVideo_DeleteChannel(ch[i]);
    }
  if (!ok) return why->empty() ? (*why = "the call did not start", false) : false;

  // A codec call names its thread "HX:VE", decoders' too: a channel's
  // pictures are decoded on the thread its decoded-picture hook runs on,
  // the other "HX:VE" threads encode, made in the order the channels were.
  std::map<long, double> share;
  for (const auto& [tid, t] : after) share[std::stol(tid)] = (t.use.seconds - before[tid].use.seconds) / seconds;
  std::vector<long> enc;
  for (const auto& [tid, t] : after) {
    const long id = std::stol(tid);
    if (t.name == "HX:VE" && !side[0].tids.count(id) && !side[1].tids.count(id)) enc.push_back(id);
  }
  std::sort(enc.begin(), enc.end());
  // Each thread's line says what it did: decode and encode of a side, or
  // B's drawing (where the after-draw callback ran).
  std::map<long, std::string> role;
  for (int i = 0; i < 2; ++i) {
    for (long id : side[i].tids) role[id] += std::string(role[id].empty() ? "" : ", ") + char('A' + i) + " decode";
    if (enc.size() == 2) role[enc[i]] = std::string(1, char('A' + i)) + " encode";
  }
  {
    std::lock_guard<std::mutex> hold(shown.lock);
    for (long id : shown.tids) role[id] += std::string(role[id].empty() ? "" : ", ") + "B render";
  }
  for (const auto& [tid, t] : after) {
    const long id = std::stol(tid);
    auto r = role.find(id);
    if (share[id] >= 0.001 || r != role.end())
      out->threadShare[t.name + " (" + tid + ")" + (r != role.end() ? " " + r->second : "")] = share[id];
  }
  for (int i = 0; i < 2; ++i) {
    const double framesPerSecond = out->encoded[i] / seconds, decodedPerSecond = out->decoded[i] / seconds;
    if (enc.size() == 2 && framesPerSecond > 0)
      out->encode[i] = {share[enc[i]], share[enc[i]] * 1000 / framesPerSecond};
    if (side[i].tid && decodedPerSecond > 0)
      out->decode[i] = {share[side[i].tid], share[side[i].tid] * 1000 / decodedPerSecond};
  }
  if (enc.size() != 2) return *why = std::to_string(enc.size()) + " encode threads, not one a side", false;
  // B decodes side 0's frames: its decode thread's CPU per picture.
  const double decodeMs = out->decode[1].msPerFrame;
  std::vector<double> total, capture, encode, network, decode, shownAfter;
  for (const auto& [frame, at] : rendered) {
    auto d = drawn.find(frame), e = capturedAt.find(frame), w = wire.find(frame), b = decoded.find(frame);
    if (d == drawn.end() || e == capturedAt.end() || w == wire.end() || b == decoded.end()) continue;
    total.push_back(double(at - d->second) / 1000);
    capture.push_back(double(e->second - d->second) / 1000);
    encode.push_back(double(w->second - e->second) / 1000);
    const double rest = double(b->second - w->second) / 1000;
    decode.push_back(std::min(rest, decodeMs));
    network.push_back(rest - std::min(rest, decodeMs));
    shownAfter.push_back(double(at - b->second) / 1000);
  }
  if (total.empty())
    return *why = std::string("no frame of A's camera read back from ") + renderer + " (" + std::to_string(out->draws) +
                  " draws, " + std::to_string(out->unread) + " unreadable)",
           false;
  out->stages = {Spread(total), Spread(capture), Spread(encode), Spread(network), Spread(decode), Spread(shownAfter)};
  return true;
}

// A renderer that calls `draw` with `shown` after each draw.
void* MakeRenderer(const _HXVideoRender_Settings& s, tShown* shown,
                   void (*draw)(void*, void*, void*, const _HX_tRect*)) {
  void* render = nullptr;
  if (HXVideoRender_Create(&s, &render) != HX_OK) return nullptr;
  _HXVideoRender_Params p = {};
  p.user = shown;
  p.afterDraw = draw;
  if (HXVideoRender_SetParams(render, &p) == HX_OK) return render;
  HXVideoRender_Destroy(render);
  return nullptr;
}

void* SoftwareRenderer(tShown* shown) {
  _HXVideoRender_Settings s = {};
  s.width = W, s.height = H, s.frameAge = 10000, s.minFrameRate = 0.1f, s.maxFrameRate = float(kFps), s.mode = 2;
  return MakeRenderer(s, shown, tShown::SoftwareDraw);
}

// The X display for the OpenGL renderer: an Xvfb of the program's own.
struct tDisplay {
  XSession x;
  ::Display* dpy = nullptr;
  Window parent = 0;
  ~tDisplay() {
    if (dpy) XCloseDisplay(dpy);
  }
};
std::unique_ptr<tDisplay> g_display;

// Made before any renderer: the OpenGL view maker reads $DISPLAY once.
bool OpenDisplay() {
  auto d = std::make_unique<tDisplay>();
  if (!d->x.Start(false, "1600x1200x24")) {
    fprintf(stderr, "Xvfb: %s\n", d->x.why().c_str());
    return false;
  }
  setenv("DISPLAY", d->x.name().c_str(), 1);
  d->dpy = XOpenDisplay(d->x.name().c_str());
  if (!d->dpy) return false;
  d->parent = XCreateSimpleWindow(d->dpy, DefaultRootWindow(d->dpy), 0, 0, W, H, 0, 0, 0);
  XMapWindow(d->dpy, d->parent);
  XSync(d->dpy, False);
  g_display = std::move(d);
  return true;
}

void* OpenGLRenderer(tShown* shown) {
  if (!g_display) return nullptr;
  _HXVideoRender_Settings s = {};
  s.frameAge = 10000, s.minFrameRate = 0.1f, s.maxFrameRate = float(kFps);
  s.mode = HX_RENDER_OPENGL, s.flag = 1;
  s.window = reinterpret_cast<void*>(uintptr_t(g_display->parent));
  return MakeRenderer(s, shown, tShown::GLDraw);
}

void BM_BareEncodeDecode(benchmark::State& state) {
  for (auto _ : state) {
    auto r = std::make_unique<tBareResult>();
    std::string why;
    if (!RunBare(r.get(), &why)) return state.SkipWithError(why.c_str());
    state.counters["encode_ms"] = r->encode.msPerFrame;
    state.counters["decode_ms"] = r->decode.msPerFrame;
    state.counters["latency_ms"] = r->latency.mean;
    g_bare = std::move(r);
  }
}
BENCHMARK(BM_BareEncodeDecode)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

template <class Make>
void CallCase(benchmark::State& state, const char* renderer, Make make) {
  for (auto _ : state) {
    tCallResult r;
    std::string why;
    if (!RunCall(renderer, make, &r, &why)) return state.SkipWithError(why.c_str());
    state.counters["latency_ms"] = r.stages.total.mean;
    state.counters["latency_p95_ms"] = r.stages.total.p95;
    g_calls.push_back(std::move(r));
  }
}
void BM_CallSoftwareRenderer(benchmark::State& state) { CallCase(state, "the software renderer", SoftwareRenderer); }
BENCHMARK(BM_CallSoftwareRenderer)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_CallOpenGLRenderer(benchmark::State& state) { CallCase(state, "the OpenGL renderer", OpenGLRenderer); }
BENCHMARK(BM_CallOpenGLRenderer)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr double kCostGoal = 1.25, kRateGoal = 0.8;

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

void PrintFigures() {
  printf("\n720p H.264 call at %.0f frames/s, %u kbit/s, two channels of one engine through a loopback relay\n", kFps,
         kBitRate / 1000);
  if (g_bare)
    printf("bare baseline: %s; libavcodec threads %d%s, decoding alone %.2f ms CPU a picture (%.2f ms right after "
           "its encode on the encoder's thread)\n",
           g_bare->settings.c_str(), g_bare->decoderThreads, g_bare->lowDelay ? ", low delay" : "",
           g_bare->decode.msPerFrame, g_bare->besideEncoderMs);
  for (const tCallResult& c : g_calls) {
    printf("\nB's picture through %s (%d draws, %d without a readable frame number):\n", c.renderer.c_str(), c.draws,
           c.unread);
    for (int i = 0; i < 2; ++i)
      printf("  side %c: %u frames encoded, %u decoded\n", 'A' + i, c.encoded[i], c.decoded[i]);
    for (const auto& [name, share] : c.threadShare) printf("  thread %-32s %5.1f %% of a core\n", name.c_str(), share * 100);
    for (int i = 0; i < 2; ++i) {
      if (g_bare && c.encode[i].msPerFrame > 0)
        printf("  side %c encode: %.1f %% of a core, %.2f ms CPU a frame; bare x264 %.1f %%, %.2f ms; ratio %.3f (goal <= %.2f: %s)\n",
               'A' + i, c.encode[i].share * 100, c.encode[i].msPerFrame, g_bare->encode.share * 100,
               g_bare->encode.msPerFrame, c.encode[i].msPerFrame / g_bare->encode.msPerFrame, kCostGoal,
               Verdict(c.encode[i].msPerFrame <= kCostGoal * g_bare->encode.msPerFrame));
      // Against the bare decoder that ran beside the call; the ratio to
      // its run alone before the calls is shown too.
      if (g_bare && c.decode[i].msPerFrame > 0 && c.bareBeside.msPerFrame > 0)
        printf("  side %c decode%s: %.1f %% of a core, %.2f ms CPU a frame; bare libavcodec beside the call %.1f %%, "
               "%.2f ms; ratio %.3f (goal <= %.2f: %s); %.3f to bare decoding alone\n",
               'A' + i, i == 1 ? " (renders)" : "", c.decode[i].share * 100, c.decode[i].msPerFrame,
               c.bareBeside.share * 100, c.bareBeside.msPerFrame, c.decode[i].msPerFrame / c.bareBeside.msPerFrame,
               kCostGoal, Verdict(c.decode[i].msPerFrame <= kCostGoal * c.bareBeside.msPerFrame),
               c.decode[i].msPerFrame / g_bare->decode.msPerFrame);
    }
    if (c.bareBeside.msPerFrame <= 0)
      printf("  bare libavcodec beside the call: no figure (decode goal <= %.2f of it: MISSED)\n", kCostGoal);
    if (!g_bare || c.decode[1].msPerFrame <= 0)
      printf("  side B decode (renders): no figure (goal <= %.2f of bare libavcodec: MISSED)\n", kCostGoal);
    // A's frames in the measured span against what B decoded and showed.
    const double received = c.encoded[0] ? double(std::min<size_t>(c.decoded[1], c.shown)) / c.encoded[0] : 0;
    printf("  received frame rate: B decoded %u and showed %zu of the %u frames A sent: %.1f %% (goal >= %.0f %%: %s)\n",
           c.decoded[1], c.shown, c.encoded[0], received * 100, kRateGoal * 100, Verdict(received >= kRateGoal));
    const tStages& s = c.stages;
    printf("  camera to B's rendered picture, %zu frames: mean %.1f ms, 95th percentile %.1f ms\n", s.total.n,
           s.total.mean, s.total.p95);
    auto stage = [&](const char* what, const tSpread& x) {
      printf("    %-28s mean %6.1f ms (%4.1f %%), 95th percentile %6.1f ms\n", what, x.mean,
             s.total.mean > 0 ? 100 * x.mean / s.total.mean : 0, x.p95);
    };
    stage("capture", s.capture);
    stage("encode", s.encode);
    stage("network and jitter buffer", s.network);
    stage("decode", s.decode);
    stage("render", s.render);
    if (g_bare)
      printf("  bare encode to decode of the same frames: mean %.1f ms, 95th percentile %.1f ms (%zu frames)\n",
             g_bare->latency.mean, g_bare->latency.p95, g_bare->latency.n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  OpenDisplay();
  {
    tEngine engine;
    if (!engine.Start()) {
      fprintf(stderr, "the engine did not start\n");
      return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    PrintFigures();
    fflush(stdout);
  }
  // The display after the engine: its views are gone by then.
  g_display.reset();
  benchmark::Shutdown();
  return 0;
}
