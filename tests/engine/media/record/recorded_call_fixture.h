#pragma once

// Two engines on loopback for recorded-call tests: each its virtual
// microphone, speaker and camera, voice and video channels; A records both
// channels. A's microphone and camera can be the test's own.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/media/core/hx.h"
#include "engine/media/core/hx_context.h"
#include "engine/media/video/engine/channel_video_stage.h"
#include "platform/avfoundation/camera_pattern.h"
#include "platform/avfoundation/virtual_camera_system.h"
#include "tests/engine/media/core/channel/channel_fixture.h"
#include "tests/engine/media/core/channel/video_call_params.h"
#include "tests/support/temp_folder.h"
#include "tests/support/udp_ports.h"

namespace record_test {

using channel_test::kToneA;
using channel_test::kToneB;

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Share of the signal's power at hz (1 for a pure tone).
inline double ToneShare(const int16_t* x, size_t n, double hz, double rate) {
  const double w = 2 * M_PI * hz / rate, c = 2 * cos(w);
  double s1 = 0, s2 = 0, total = 0;
  for (size_t i = 0; i < n; ++i) {
    const double s = double(x[i]) + c * s1 - s2;
    s2 = s1;
    s1 = s;
    total += double(x[i]) * x[i];
  }
  const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
  return total > 0 ? 2 * power / (double(n) * total) : 0;
}

// The median of the tone's shares in each tenth of a second of x. A moment
// the receiver concealed or re-timed (a late packet on a busy machine)
// shifts the tone's phase and so takes a whole second's share down, though
// every tenth still holds the tone.
inline double TenthsToneShare(const int16_t* x, size_t n, double hz, double rate) {
  const size_t tenth = size_t(rate / 10);
  std::vector<double> shares;
  for (size_t at = 0; at + tenth <= n; at += tenth) shares.push_back(ToneShare(x + at, tenth, hz, rate));
  if (shares.empty()) return 0;
  std::sort(shares.begin(), shares.end());
  const size_t m = shares.size() / 2;
  return shares.size() % 2 ? shares[m] : (shares[m - 1] + shares[m]) / 2;
}

// One engine: its context, microphone, speaker, camera and two channels.
struct tSide : channel_test::tSpeakerRecord {
  hx::tContext context;
  std::string name;
  void* voice = nullptr;
  void* video = nullptr;
  uint16_t rtp = 0, rtcp = 0, videoPort = 0;
};

// B's camera: the application hands in the virtual cameras' pattern of
// camera 1 with a counting frame number, as 24-bit BGR.
struct tPatternFeed {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(352 * 288 * 3);
  std::atomic<uint32_t> frame{0};  // read by the test while the camera runs
  static void Fill(void* context, _HX_tImage* image) {
    auto* f = static_cast<tPatternFeed*>(context);
    tCameraPatternPicture p;
    CameraPattern_Draw(1, f->frame++, 352, 288, &p);
    auto clamp = [](double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); };
    for (uint32_t y = 0; y < 288; ++y)
      for (uint32_t x = 0; x < 352; ++x) {
        const double l = 1.164 * (p.y[y * 352 + x] - 16), u = p.u[(y / 2) * 176 + x / 2] - 128.0,
                     v = p.v[(y / 2) * 176 + x / 2] - 128.0;
        uint8_t* px = &f->pixels[(size_t(y) * 352 + x) * 3];
        px[0] = clamp(l + 2.018 * u), px[1] = clamp(l - 0.813 * v - 0.391 * u), px[2] = clamp(l + 1.596 * v);
      }
    image->planes[0] = f->pixels.data();
  }
};

struct tConversionCase {
  const char* label;
  const char* videoCodec;
  uint8_t payloadType;
  const char* audioCodec;  // of the output, null: PCM; the call speaks G.711-A under PCM, G.711-U otherwise
  const char* ffVideo;
  const char* ffAudio;
};

inline void PrintTo(const tConversionCase& c, std::ostream* os) { *os << c.label; }

class tRecordedCallFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = AudioHardware_SetBackend(&hw);
    tCameraFormat f;
    f.pixelFormat = kCameraPixelNV12, f.width = 352, f.height = 288, f.videoSupportedFrameRateRanges = {{5, 30}};
    cameras.AddCamera({"A Camera", {f}});
    CameraSystem_Set(&cameras);
    a.name = "A", b.name = "B";
    const channel_test::tDevicePair aDevices =
        channel_test::AddDevicePair(&hw, "A Microphone", "A Speaker", aMicSource ? 0 : kToneA);
    if (aMicSource) hw.SetSource(aDevices.mic, aMicSource);
    channel_test::AddDevicePair(&hw, "B Microphone", "B Speaker", kToneB);
    pump.reset(new channel_test::tHardwarePump(&hw));
    tVideoEngine::Register();
    // B first: its engine lets go of the shared virtual camera for its
    // application camera before A's engine takes it.
    for (tSide* s : {&b, &a}) {
      hx::tContextScope scope(&s->context);
      ASSERT_EQ(HX_OK, HX_SetLogPath(logs.path().c_str()));
      ASSERT_EQ(HX_OK, HX_Init());
      ASSERT_EQ(HX_OK, HXVoice_SetInputDevice((s->name + " Microphone").c_str()));
      ASSERT_EQ(HX_OK, HXVoice_SetOutputDevice((s->name + " Speaker").c_str()));
      if (s == &b) {
        ASSERT_EQ(HX_OK, HXVideo_SetCaptureDeviceInputCallback("B Camera", &tPatternFeed::Fill, &feed));
        ASSERT_EQ(HX_OK, HXVideo_SetCaptureDevice("B Camera"));
      }
      if (s == &a && aCameraFill) {
        ASSERT_EQ(HX_OK, HXVideo_SetCaptureDeviceInputCallback("A Callback Camera", aCameraFill, aCameraContext));
        ASSERT_EQ(HX_OK, HXVideo_SetCaptureDevice("A Callback Camera"));
      }
    }
  }
  void TearDown() override {
    for (tSide* s : {&a, &b}) {
      hx::tContextScope scope(&s->context);
      EXPECT_EQ(HX_OK, HX_Exit());
    }
    pump.reset();
    ChannelVideo_SetStageFactory(nullptr);
    ChannelVideo_SetReceiverFactory(nullptr);
    CameraSystem_Set(nullptr);
    VideoEngine_SetFactory(nullptr);
    AudioHardware_SetBackend(previous);
  }
  void Prepare(tSide& s, const tConversionCase& c) {
    hx::tContextScope scope(&s.context);
    ASSERT_EQ(HX_OK, HXVoice_CreateChannel(&s.voice));
    const char* codec = c.audioCodec ? "G.711 uLaw" : "G.711 ALaw";
    const uint8_t pt = c.audioCodec ? 0 : 8;
    _HX_tRTPMapEntry map[1] = {{codec, pt, 0}};
    ASSERT_EQ(HX_OK, HXVoice_SetRTPPayloadMapping(s.voice, map, 1, map, 1)) << codec;
    _HXVoice_tCodecParams p = {};
    p.flags = 0x1;
    p.name = codec;
    ASSERT_EQ(HX_OK, HXVoice_SetEncoderParams(s.voice, &p)) << codec;
    ASSERT_EQ(HX_OK, HXVoice_AllocUDPReceiver(s.voice, "127.0.0.1", 0, 0, 1, 0, 0));
    ASSERT_EQ(HX_OK, HXVoice_GetUDPReceiver(s.voice, &s.rtp, &s.rtcp));
    ASSERT_EQ(HX_OK, HXVideo_CreateChannel(&s.video));
    const _HXVideo_tEncoderParams e = EncoderParams(c.videoCodec, c.payloadType);
    ASSERT_EQ(HX_OK, HXVideo_SetEncoderParams(s.video, &e));
    // One canonical name for a party's streams, as the client gives its
    // display name to each: what pairs its picture with its sound.
    const std::string cname = s.name + "@call";
    ASSERT_EQ(HX_OK, HXVoice_SetRTCPParams(s.voice, cname.c_str()));
    ASSERT_EQ(HX_OK, HXVideo_SetRTCPParams(s.video, cname.c_str()));
    s.videoPort = test_ports::FreePortPair();
  }
  void Start(tSide& s, const tSide& peer) {
    hx::tContextScope scope(&s.context);
    _HXVoice_tStartParams p = {};
    p.transport = 3;
    p.remote.remoteAddress = "127.0.0.1";
    p.remotePorts.ports.rtp = peer.rtp;
    p.remotePorts.ports.rtcp = peer.rtcp;
    p.local.localAddress = "127.0.0.1";
    ASSERT_EQ(HX_OK, HXVoice_StartChannel(s.voice, &p));
    _HXVideo_tStartParams v = StartTo(s.videoPort, peer.videoPort);
    ASSERT_EQ(HX_OK, HXVideo_StartChannel(s.video, &v));
  }
  using tClock = std::chrono::steady_clock;
  // Prepares both sides for c, has A record its voice and video to the
  // files, then starts the call; *recordFrom and *callFrom are when the
  // recording was set and when both sides had started.
  void StartRecordedCall(const tConversionCase& c, const std::string& audio, const std::string& video,
                         tClock::time_point* recordFrom, tClock::time_point* callFrom) {
    ASSERT_NO_FATAL_FAILURE(Prepare(a, c));
    ASSERT_NO_FATAL_FAILURE(Prepare(b, c));
    *recordFrom = tClock::now();
    {
      hx::tContextScope scope(&a.context);
      ASSERT_EQ(HX_OK, HXVoice_SetBRTPRecording(a.voice, audio.c_str()));
      ASSERT_EQ(HX_OK, HXVideo_SetBRTPRecording(a.video, video.c_str()));
    }
    ASSERT_NO_FATAL_FAILURE(Start(a, b));
    ASSERT_NO_FATAL_FAILURE(Start(b, a));
    *callFrom = tClock::now();
  }
  void End(tSide& s) {
    hx::tContextScope scope(&s.context);
    EXPECT_EQ(HX_OK, HXVideo_StopChannel(s.video));
    EXPECT_EQ(HX_OK, HXVideo_DeleteChannel(s.video));
    EXPECT_EQ(HX_OK, HXVoice_DeleteChannel(s.voice));
  }

  // Set before SetUp: A's microphone instead of its tone, A's camera an
  // application camera instead of the virtual one.
  tVirtualAudioHardware::tSource aMicSource;
  void (*aCameraFill)(void*, _HX_tImage*) = nullptr;
  void* aCameraContext = nullptr;

  tVirtualAudioHardware hw;
  tiAudioHardware* previous = nullptr;
  tVirtualCameraSystem cameras;
  tPatternFeed feed;
  std::unique_ptr<channel_test::tHardwarePump> pump;
  TempFolder logs;
  tSide a, b;
};

}  // namespace record_test
