// Two engines in processes of their own carry video both ways: this test's
// engine and a helper program's, each with its virtual camera, one channel
// each on loopback through the C interface, for every codec.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/media/core/hx.h"
#include "tests/engine/media/core/channel/video_engine_env.h"
#include "tests/engine/media/core/channel/video_pictures.h"
#include "tests/support/peer_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/udp_ports.h"

namespace {

class MediaChannelVideoProcesses : public ::testing::TestWithParam<tVideoCodecCase> {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(env.Start()); }
  void TearDown() override { env.Stop(); }
  tVideoEngineEnv env;
};

TEST_P(MediaChannelVideoProcesses, EachEngineDecodesTheOthersCamera) {
  const tVideoCodecCase& c = GetParam();
  TempFolder dir;
  const uint16_t ours = test_ports::FreePortPair(), theirs = test_ports::FreePortPair();
  PeerProcess peer;
  PeerIo io;
  io.output = dir.path() + "/peer.out";
  ASSERT_TRUE(peer.Start({LC_VIDEO_ENGINE_PEER, std::to_string(theirs), std::to_string(ours), "3", dir.path(), c.name,
                          std::to_string(c.payloadType)},
                         io));
  void* ch = nullptr;
  ASSERT_EQ(HX_OK, HXVideo_CreateChannel(&ch));
  const _HXVideo_tEncoderParams e = EncoderParams(c.name, c.payloadType);
  ASSERT_EQ(HX_OK, HXVideo_SetEncoderParams(ch, &e));
  tPictures got;
  ASSERT_EQ(HX_OK, HXVideo_VideoDataHook_Register(ch, 2, &tPictures::Hook, &got));
  _HXVideo_tStartParams s = StartTo(ours, theirs);
  ASSERT_EQ(HX_OK, HXVideo_StartChannel(ch, &s));
  // The helper sends for 3 s after its start, then ends.
  int status = -1;
  for (int i = 0; i < 100 && !peer.Exited(&status); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(HX_OK, HXVideo_VideoDataHook_Unregister(ch, 2, &tPictures::Hook, &got));
  EXPECT_EQ(HX_OK, HXVideo_StopChannel(ch));
  EXPECT_EQ(HX_OK, HXVideo_DeleteChannel(ch));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "helper status " << status;

  // What this engine showed of the helper's camera.
  const std::vector<tShown> shown = got.Take();
  EXPECT_EQ(0u, got.unreadable);
  EXPECT_GE(shown.size(), 20u);
  for (size_t k = 0; k < shown.size(); ++k) {
    EXPECT_GE(shown[k].psnr, 35.0) << "frame " << shown[k].frame;
    if (k) EXPECT_LT(shown[k - 1].frame, shown[k].frame);
  }
  // What the helper showed of ours.
  std::ifstream out(io.output);
  std::string line;
  size_t pictures = 0, unreadable = 0;
  long previous = -1;
  while (std::getline(out, line)) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "unreadable") ++unreadable;
    if (word != "picture") continue;
    long frame = 0;
    double psnr = 0;
    in >> frame >> psnr;
    ++pictures;
    EXPECT_GE(psnr, 35.0) << "helper's frame " << frame;
    EXPECT_LT(previous, frame);
    previous = frame;
  }
  EXPECT_EQ(0u, unreadable);
  EXPECT_GE(pictures, 20u);
}

INSTANTIATE_TEST_SUITE_P(Codecs, MediaChannelVideoProcesses, ::testing::ValuesIn(kVideoCodecCases),
                         [](const ::testing::TestParamInfo<tVideoCodecCase>& i) { return std::string(i.param.label); });

}  // namespace
