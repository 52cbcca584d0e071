// GStreamer's H.264 payloader sends aggregated packets (several slices and
// the parameter sets in one STAP-A) into a video channel: every picture the
// channel shows matches ffmpeg's decode of the same stream.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/media/core/hx.h"
#include "tests/engine/media/core/channel/rtp_relay.h"
#include "tests/engine/media/core/channel/video_engine_env.h"
#include "tests/engine/media/core/channel/video_pictures.h"
#include "tests/support/temp_folder.h"
#include "tests/support/udp_ports.h"

namespace {

using MediaChannelVideoGstreamer = tVideoEngineTest;

TEST_F(MediaChannelVideoGstreamer, AggregatedH264DecodesAsFfmpegDecodesIt) {
  constexpr uint32_t W = 352, H = 288, kFrames = 30;
  TempFolder dir;
  const std::string stream = dir.path() + "/s.h264";

  void* ch = nullptr;
  ASSERT_EQ(HX_OK, HXVideo_CreateChannel(&ch));
  const _HXVideo_tEncoderParams e = EncoderParams("NORVAN H.264", 96);
  ASSERT_EQ(HX_OK, HXVideo_SetEncoderParams(ch, &e));
  tKeptPictures got;
  ASSERT_EQ(HX_OK, HXVideo_VideoDataHook_Register(ch, 2, &tKeptPictures::Hook, &got));
  // Side 0 the channel, side 1 the payloader; the relay shows what it sent.
  const uint16_t port = test_ports::FreePortPair(), peer = test_ports::FreePortPair();
  tRtpRelay relay(port, peer);
  ASSERT_TRUE(relay.Ready());
  _HXVideo_tStartParams s = StartTo(port, relay.Port(0));
  ASSERT_EQ(HX_OK, HXVideo_StartChannel(ch, &s));
  ASSERT_EQ(HX_OK, HXVideo_SetMute(ch, 1));  // receive only

  // One live encode, written to a file and sent at once: eight slices a
  // picture at 400 kbit/s leave most slices small enough to aggregate.
  const std::string send =
      "gst-launch-1.0 -q videotestsrc is-live=true num-buffers=" + std::to_string(kFrames) +
      " horizontal-speed=3 ! video/x-raw,width=352,height=288,framerate=30/1,format=I420"
      " ! x264enc key-int-max=15 bitrate=400 speed-preset=ultrafast tune=zerolatency option-string=slices=8"
      " ! video/x-h264,profile=constrained-baseline,stream-format=byte-stream ! tee name=t"
      " t. ! queue ! filesink location='" + stream + "'"
      " t. ! queue ! rtph264pay aggregate-mode=max-stap config-interval=-1 mtu=1200 pt=96"
      " ! udpsink host=127.0.0.1 port=" + std::to_string(relay.Port(1)) + " bind-port=" + std::to_string(peer) +
      " > '" + dir.path() + "/send.err' 2>&1";
  ASSERT_EQ(system(send.c_str()), 0) << send;
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(HX_OK, HXVideo_VideoDataHook_Unregister(ch, 2, &tKeptPictures::Hook, &got));
  EXPECT_EQ(HX_OK, HXVideo_StopChannel(ch));
  EXPECT_EQ(HX_OK, HXVideo_DeleteChannel(ch));

  size_t stapA = 0;
  for (const tRtpRelay::tRtp& r : relay.Forwarded()) {
    if (r.from != 1) continue;
    stapA += (r.head[0] & 0x1F) == 24;
  }
  EXPECT_GE(stapA, kFrames) << "the payloader aggregated too little to show anything";

  const std::vector<tI420> oracle = PeerDecode(stream, W, H, dir.path());
  ASSERT_EQ(kFrames, oracle.size());
  const auto pictures = got.Take();
  ASSERT_EQ(oracle.size(), pictures.size());
  for (size_t i = 0; i < pictures.size(); ++i) {
    ASSERT_EQ(W, pictures[i].width);
    ASSERT_EQ(H, pictures[i].height);
    EXPECT_GE(Psnr(pictures[i].y, oracle[i].y), 40.0) << "picture " << i;
    EXPECT_GE(Psnr(pictures[i].u, oracle[i].u), 40.0) << "picture " << i;
    EXPECT_GE(Psnr(pictures[i].v, oracle[i].v), 40.0) << "picture " << i;
  }
}

}  // namespace
