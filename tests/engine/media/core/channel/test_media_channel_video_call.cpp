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
#include "tests/engine/media/core/channel/video_pictures.h"
#include "tests/engine/media/core/channel/video_engine_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/thread_names.h"
#include "tests/support/udp_ports.h"

namespace {

class MediaChannelVideoCall : public ::testing::TestWithParam<tVideoCodecCase> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(env.Start());
  }
  void TearDown() override {
    env.Stop();
  }
  tVideoEngineEnv env;
};

// Every frame one side sends through the relay shows on the other side, in
// order. The sender may skip camera frames its encoder had no time for, so
// the count is the frames on the wire, not the camera's.
TEST_P(MediaChannelVideoCall, EachSideDecodesTheOthersCamera) {
  const tVideoCodecCase& c = GetParam();
  void* ch[2] = {};
  tPictures got[2];
  const uint16_t ports[2] = {test_ports::FreePortPair(), test_ports::FreePortPair()};
  tRtpRelay relay(ports[0], ports[1]);
  ASSERT_TRUE(relay.Ready());
  const int threadsBefore = ThreadCount();
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(HX_OK, HXVideo_CreateChannel(&ch[i]));
    const _HXVideo_tEncoderParams e = EncoderParams(c.name, c.payloadType);
    ASSERT_EQ(HX_OK, HXVideo_SetEncoderParams(ch[i], &e));
    ASSERT_EQ(HX_OK, HXVideo_VideoDataHook_Register(ch[i], 2, &tPictures::Hook, &got[i]));
    EXPECT_EQ(HX_E_BAD_ARGUMENT, HXVideo_VideoDataHook_Register(ch[i], 2, &tPictures::Hook, &got[i]));
  }
  for (int i = 0; i < 2; ++i) {
    _HXVideo_tStartParams s = StartTo(ports[i], relay.Port(i));
    ASSERT_EQ(HX_OK, HXVideo_StartChannel(ch[i], &s));
  }
  // 2.5 s, longer while a slow build has not shown 20 pictures each way.
  const auto began = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - began < std::chrono::milliseconds(2500) ||
         ((got[0].Take().size() < 20 || got[1].Take().size() < 20) &&
          std::chrono::steady_clock::now() - began < std::chrono::seconds(8)))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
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

INSTANTIATE_TEST_SUITE_P(Codecs, MediaChannelVideoCall, ::testing::ValuesIn(kVideoCodecCases),
                         [](const ::testing::TestParamInfo<tVideoCodecCase>& i) { return std::string(i.param.label); });

}  // namespace
