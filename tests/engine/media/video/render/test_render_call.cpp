// Two video channels of one engine calling each other on loopback, shown by
// a renderer of the engine in automatic layout.
#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/avfoundation/camera_pattern.h"
#include "tests/engine/media/video/render/hx_render_fixture.h"
#include "tests/support/udp_ports.h"

namespace {

using namespace std::chrono_literals;

// Two video channels of the engine calling each other on loopback: a
// renderer in automatic layout on the first shows the second's camera, as
// the first channel decodes it, in the participant's cell.
TEST_F(HXVideoRender, AParticipantOfACallShowsInAutomaticLayout) {
  void* ch[2] = {};
  const uint16_t ports[2] = {test_ports::FreePortPair(), test_ports::FreePortPair()};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(HX_OK, HXVideo_CreateChannel(&ch[i]));
    _HXVideo_tEncoderParams e = {};
    e.codecName = "NORVAN H.264";
    e.payloadType = 96;
    e.bitrate = 1500000;
    e.quantiser = -1;
    e.mask = 0x4;
    ASSERT_EQ(HX_OK, HXVideo_SetEncoderParams(ch[i], &e));
  }
  for (int i = 0; i < 2; ++i) {
    _HXVideo_tStartParams s = {};
    s.retransmissionDelayMs = 100;
    s.retransmissionTimeMs = 1000;
    s.common.transport = 1;
    s.common.remote.remoteAddress = "127.0.0.1";
    s.common.remotePorts.ports.rtp = ports[1 - i];
    s.common.remotePorts.ports.rtcp = uint16_t(ports[1 - i] + 1);
    s.common.local.localAddress = "127.0.0.1";
    s.common.localRtpPort = ports[i];
    s.common.localRtcpPort = uint16_t(ports[i] + 1);
    s.common.noConference = 1;
    ASSERT_EQ(HX_OK, HXVideo_StartChannel(ch[i], &s));
  }
  // The renderer as large as the camera: the one participant fills it 1:1.
  void* render = nullptr;
  const _HXVideoRender_Settings s = Software(352, 288);
  ASSERT_EQ(HX_OK, HXVideoRender_Create(&s, &render));
  tShot shot;
  _HXVideoRender_Params params = {};
  params.user = &shot;
  params.afterDraw = tShot::AfterDraw;
  ASSERT_EQ(HX_OK, HXVideoRender_SetParams(render, &params));
  ASSERT_EQ(HX_OK, HXVideoRender_SetLayout(render, ch[0], 1));

  uint32_t camera = 99, frame = 0;
  std::vector<uint8_t> y;
  uint32_t pitch = 0;
  for (int i = 0; i < 1000 && y.empty(); ++i) {
    std::this_thread::sleep_for(10ms);
    std::lock_guard<std::mutex> hold(shot.lock);
    if (shot.y.empty()) continue;
    const uint8_t* mid = shot.y.data() + size_t(144) * shot.pitch;
    if (std::count(mid, mid + 352, 0) < 300 &&
        CameraPattern_ReadCode(shot.y.data(), shot.pitch, 352, 288, &camera, &frame))
      y = shot.y, pitch = shot.pitch;
  }
  ASSERT_FALSE(y.empty()) << "no participant picture after " << shot.draws.load() << " draws";
  tCameraPatternPicture want;
  CameraPattern_Draw(camera, frame, 352, 288, &want);
  double se = 0;
  for (uint32_t row = 0; row < 288; ++row)
    for (uint32_t x = 0; x < 352; ++x) {
      const double d = double(y[row * pitch + x]) - want.y[row * 352 + x];
      se += d * d;
    }
  const double mse = se / (352.0 * 288);
  EXPECT_GE(mse > 0 ? 10 * log10(255.0 * 255.0 / mse) : 99, 35.0) << "frame " << frame;
  _HXVideoRender_tStreamParams listed[2] = {};
  uint32_t count = 2;
  ASSERT_EQ(HX_OK, HXVideoRender_GetStreams(render, listed, &count));
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(listed[0].channel, ch[0]);
  EXPECT_NE(listed[0].participant, 0u);
  EXPECT_EQ(listed[0].dest.right, 352);
  EXPECT_EQ(listed[0].dest.bottom, 288);
  EXPECT_EQ(HX_OK, HXVideoRender_Destroy(render));
  // Both stopped before either goes (deleting a channel that still
  // receives is a separate fault of the receive path).
  for (int i = 0; i < 2; ++i) EXPECT_EQ(HX_OK, HXVideo_StopChannel(ch[i]));
  for (int i = 0; i < 2; ++i) EXPECT_EQ(HX_OK, HXVideo_DeleteChannel(ch[i]));
}

}  // namespace
