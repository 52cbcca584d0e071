// Two video channels on loopback sending to each other at once: each one's
// decoded-frame hook gets the virtual camera's pattern, frame by frame.
#include <gtest/gtest.h>

#include <math.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/media/core/hx.h"
#include "engine/media/video/engine/channel_video_stage.h"
#include "platform/avfoundation/camera_pattern.h"
#include "platform/avfoundation/virtual_camera_system.h"
#include "platform/coreaudio/virtual_audio_hardware.h"
#include "tests/engine/media/core/channel/rtp_relay.h"
#include "tests/engine/media/core/channel/video_engine_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/thread_names.h"
#include "tests/support/udp_ports.h"

namespace {

struct tShown {
  uint32_t frame;
  double psnr;
  uint32_t width, height;
};

// The pictures one channel's kind-2 hook gets, each read back as the
// camera's frame number and compared with that frame's pattern.
struct tPictures {
  std::mutex lock;
  std::vector<tShown> shown;
  uint32_t unreadable = 0;
  uint64_t participant = 0;
  static void Hook(_HX_tVideoDataHookParams* p) {
    auto* self = static_cast<tPictures*>(p->user);
    const _HX_tImage& im = p->image;
    uint32_t camera = 0, frame = 0;
    std::lock_guard<std::mutex> hold(self->lock);
    self->participant = p->value;
    if (p->kind != 2 || im.format != 0 ||
        !CameraPattern_ReadCode(im.planes[0], im.pitches[0], im.size.width, im.size.height, &camera, &frame)) {
      ++self->unreadable;
      return;
    }
    tCameraPatternPicture want;
    CameraPattern_Draw(camera, frame, im.size.width, im.size.height, &want);
    double se = 0;
    for (uint32_t y = 0; y < im.size.height; ++y)
      for (uint32_t x = 0; x < im.size.width; ++x) {
        const double d = double(im.planes[0][y * im.pitches[0] + x]) - want.y[y * im.size.width + x];
        se += d * d;
      }
    const double mse = se / (double(im.size.width) * im.size.height);
    self->shown.push_back({frame, mse > 0 ? 10 * log10(255.0 * 255.0 / mse) : 99, im.size.width, im.size.height});
  }
  std::vector<tShown> Take() {
    std::lock_guard<std::mutex> hold(lock);
    return shown;
  }
};

struct tCodecCase {
  const char* label;
  const char* name;
  uint8_t payloadType;
};

class MediaChannelVideoCall : public ::testing::TestWithParam<tCodecCase> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(env.Start());
  }
  void TearDown() override {
    env.Stop();
  }
  tVideoEngineEnv env;
};

_HXVideo_tStartParams StartTo(uint16_t local, uint16_t remote) {
  _HXVideo_tStartParams s = {};
  s.retransmissionDelayMs = 100;
  s.retransmissionTimeMs = 1000;
  s.common.transport = 1;
  s.common.remote.remoteAddress = "127.0.0.1";
  s.common.remotePorts.ports.rtp = remote;
  s.common.remotePorts.ports.rtcp = uint16_t(remote + 1);
  s.common.local.localAddress = "127.0.0.1";
  s.common.localRtpPort = local;
  s.common.localRtcpPort = uint16_t(local + 1);
  s.common.noConference = 1;
  return s;
}

// Every frame one side sends through the relay shows on the other side, in
// order. The sender may skip camera frames its encoder had no time for, so
// the count is the frames on the wire, not the camera's.
TEST_P(MediaChannelVideoCall, EachSideDecodesTheOthersCamera) {
  const tCodecCase& c = GetParam();
  void* ch[2] = {};
  tPictures got[2];
  const uint16_t ports[2] = {test_ports::FreePortPair(), test_ports::FreePortPair()};
  tRtpRelay relay(ports[0], ports[1]);
  ASSERT_TRUE(relay.Ready());
  const int threadsBefore = ThreadCount();
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(HX_OK, HXVideo_CreateChannel(&ch[i]));
    _HXVideo_tEncoderParams e = {};
    e.codecName = c.name;
    e.payloadType = c.payloadType;
    e.bitrate = 1500000;
    e.quantiser = -1;
    e.mask = 0x4;
    ASSERT_EQ(HX_OK, HXVideo_SetEncoderParams(ch[i], &e));
    ASSERT_EQ(HX_OK, HXVideo_VideoDataHook_Register(ch[i], 2, &tPictures::Hook, &got[i]));
    EXPECT_EQ(HX_E_BAD_ARGUMENT, HXVideo_VideoDataHook_Register(ch[i], 2, &tPictures::Hook, &got[i]));
  }
  for (int i = 0; i < 2; ++i) {
    _HXVideo_tStartParams s = StartTo(ports[i], relay.Port(i));
    ASSERT_EQ(HX_OK, HXVideo_StartChannel(ch[i], &s));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  // Both muted and the last packets in: each side counts exactly what the
  // other sent, nothing lost, the payload type sent, a packet a picture or more.
  for (int i = 0; i < 2; ++i) ASSERT_EQ(HX_OK, HXVideo_SetMute(ch[i], 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (int i = 0; i < 2; ++i) EXPECT_EQ(HX_OK, HXVideo_VideoDataHook_Unregister(ch[i], 2, &tPictures::Hook, &got[i]));
  _HX_tIncomingStatistics in[2] = {};
  for (int i = 0; i < 2; ++i) ASSERT_EQ(HX_OK, HXVideo_GetIncomingStatistics(ch[i], got[i].participant, &in[i]));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(in[1 - i].packetsSent, in[i].packetsReceived);
    EXPECT_EQ(in[1 - i].bytesSent, in[i].bytesReceived);
    EXPECT_EQ(0u, in[i].packetsLost);
    EXPECT_EQ(c.payloadType, in[i].payloadType);
    EXPECT_GE(in[i].packetsReceived, got[i].Take().size());
  }
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(HX_OK, HXVideo_StopChannel(ch[i]));
    EXPECT_EQ(HX_OK, HXVideo_DeleteChannel(ch[i]));
  }
  // No thread of the channels (encoder workers, participant decoders) outlives them.
  EXPECT_EQ(threadsBefore, ThreadCount());
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i ? "pictures of the second channel" : "pictures of the first channel");
    const std::vector<tShown> shown = got[i].Take();
    EXPECT_EQ(0u, got[i].unreadable);
    EXPECT_GE(shown.size(), 20u);
    EXPECT_EQ(relay.FramesSent(1 - i, c.payloadType), shown.size()) << "frames sent but not shown";
    for (size_t k = 0; k < shown.size(); ++k) {
      EXPECT_EQ(352u, shown[k].width);
      EXPECT_EQ(288u, shown[k].height);
      EXPECT_GE(shown[k].psnr, 35.0) << "frame " << shown[k].frame;
      if (k) EXPECT_LT(shown[k - 1].frame, shown[k].frame) << "frame out of order or repeated";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, MediaChannelVideoCall,
                         ::testing::Values(tCodecCase{"H264", "NORVAN H.264", 96}, tCodecCase{"VP8", "VP8", 97},
                                           tCodecCase{"H263Plus", "NORVAN H.263+", 98},
                                           tCodecCase{"H263", "NORVAN H.263", 34}),
                         [](const ::testing::TestParamInfo<tCodecCase>& i) { return std::string(i.param.label); });

}  // namespace
