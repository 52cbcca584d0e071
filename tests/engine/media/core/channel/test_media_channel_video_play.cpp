// A video file as a call's video source: HXVideoSource_Link moves a running
// channel from the camera to a play-video source, the source answers the
// file's frame size, and the peer decodes the file's pictures.
// HXVideoSource_Unlink takes a running channel off its feed until a source
// is linked again.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/media/core/hx.h"
#include "tests/engine/media/core/channel/video_engine_env.h"
#include "tests/engine/media/video/file/play_video_media.h"
#include "tests/support/engine_log.h"
#include "tests/support/udp_ports.h"

namespace {

using play_test::Bytes;

struct tShown {
  struct tOne {
    uint32_t width, height;
    Bytes i420;  // tight planes
  };
  static void Hook(_HX_tVideoDataHookParams* p) {
    if (p->kind != 2 || p->image.format != 0) return;
    auto* self = static_cast<tShown*>(p->user);
    const _HX_tImage& im = p->image;
    const uint32_t w = im.size.width, h = im.size.height;
    Bytes b;
    auto rows = [&](int plane, uint32_t bytes, uint32_t count) {
      for (uint32_t y = 0; y < count; ++y)
        b.insert(b.end(), im.planes[plane] + size_t(y) * im.pitches[plane],
                 im.planes[plane] + size_t(y) * im.pitches[plane] + bytes);
    };
    rows(0, w, h), rows(1, w / 2, h / 2), rows(2, w / 2, h / 2);
    std::lock_guard<std::mutex> hold(self->lock);
    self->shown.push_back({w, h, std::move(b)});
  }
  size_t Count(uint32_t width) {
    std::lock_guard<std::mutex> hold(lock);
    size_t n = 0;
    for (const tOne& s : shown) n += s.width == width;
    return n;
  }
  std::mutex lock;
  std::vector<tOne> shown;
};

// Channels 0 and 1 sending `codec` to each other, channel 1 muted, the
// pictures channel 1 shows hooked into *got.
void StartPair(void* (&ch)[2], const char* codec, tShown* got) {
  const uint16_t ports[2] = {test_ports::FreePortPair(), test_ports::FreePortPair()};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(HX_OK, HXVideo_CreateChannel(&ch[i]));
    const _HXVideo_tEncoderParams e = EncoderParams(codec, 96);
    ASSERT_EQ(HX_OK, HXVideo_SetEncoderParams(ch[i], &e));
  }
  ASSERT_EQ(HX_OK, HXVideo_VideoDataHook_Register(ch[1], 2, &tShown::Hook, got));
  for (int i = 0; i < 2; ++i) {
    _HXVideo_tStartParams s = StartTo(ports[i], ports[1 - i]);
    ASSERT_EQ(HX_OK, HXVideo_StartChannel(ch[i], &s));
  }
  ASSERT_EQ(HX_OK, HXVideo_SetMute(ch[1], 1));
}

// Unhooks *got and stops and deletes both channels.
void StopPair(void* (&ch)[2], tShown* got) {
  EXPECT_EQ(HX_OK, HXVideo_VideoDataHook_Unregister(ch[1], 2, &tShown::Hook, got));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(HX_OK, HXVideo_StopChannel(ch[i]));
    EXPECT_EQ(HX_OK, HXVideo_DeleteChannel(ch[i]));
  }
}

// Waits up to 10 s for count pictures `width` wide; how many there were.
size_t WaitForShown(tShown& got, uint32_t width, size_t count) {
  const auto began = std::chrono::steady_clock::now();
  while (got.Count(width) < count && std::chrono::steady_clock::now() - began < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return got.Count(width);
}

class MediaChannelVideoPlay : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(env.Start()); }
  void TearDown() override { env.Stop(); }
  tVideoEngineEnv env;  // its camera is 352x288
};

TEST_P(MediaChannelVideoPlay, APlayVideoSourceLinkedToAChannelIsDecodedAtThePeer) {
  const std::string path = env.logs.path() + "/clip.avi";
  ASSERT_TRUE(
      play_test::Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -c:v rawvideo "
                        "-pix_fmt yuv420p '" +
                        path + "'"));
  const std::vector<Bytes> file = play_test::FfmpegFrames(path, "yuv420p", 320 * 240 * 3 / 2);
  ASSERT_EQ(file.size(), 50u);

  void* clip = nullptr;
  ASSERT_EQ(HX_OK, HXPlayVideo_Create(path.c_str(), &clip));
  _HXPlayVideo_tParams loop = {};
  loop.flags = 4, loop.loop = 1;
  ASSERT_EQ(HX_OK, HXPlayVideo_SetParams(clip, &loop));
  _HX_tSize size = {};
  ASSERT_EQ(HX_OK, HXVideoSource_GetFrameSize(clip, &size));
  EXPECT_EQ(size.width, 320u);
  EXPECT_EQ(size.height, 240u);

  void* ch[2] = {};
  tShown got;
  ASSERT_NO_FATAL_FAILURE(StartPair(ch, GetParam(), &got));
  auto waitFor = [&](uint32_t width, size_t count) { return WaitForShown(got, width, count); };
  // The camera first, then the file.
  EXPECT_GE(waitFor(352, 3), 3u);
  void* audio = nullptr;
  ASSERT_EQ(HX_OK, HXVoice_CreateChannel(&audio));
  ASSERT_EQ(HX_OK, HX_SetLogLevel(1));
  EXPECT_EQ(HX_E_NO_CHANNEL, HXVideoSource_Link(clip, audio));
  EXPECT_EQ(HX_E_NO_CHANNEL, HXVideoSource_Unlink(audio));
  EXPECT_EQ(HX_OK, HXVoice_DeleteChannel(audio));
  EXPECT_EQ(HX_E_BAD_ARGUMENT,
            HXVideoSource_Link(reinterpret_cast<void*>(uintptr_t(0x7777)), ch[0]));
  ASSERT_EQ(HX_OK, HXPlayVideo_Play(clip));
  ASSERT_EQ(HX_OK, HXVideoSource_Link(clip, ch[0]));
  EXPECT_EQ(HX_OK, HXVideoSource_Link(clip, ch[0])) << "linking the same source again";
  EXPECT_GE(waitFor(320, 20), 20u);

  // The source goes away while it still feeds the running channel.
  EXPECT_EQ(HX_OK, HXPlayVideo_Delete(clip));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  StopPair(ch, &got);

  // Each picture shown at the file's size is one of the file's pictures.
  size_t checked = 0;
  bool after = false;
  for (const auto& s : got.shown) {
    after |= s.width == 320;
    if (!after) continue;
    EXPECT_EQ(s.width, 320u) << "the camera came back";
    if (s.width != 320) continue;
    EXPECT_EQ(s.height, 240u);
    double best = 0;
    for (const Bytes& f : file) best = std::max(best, play_test::Psnr(s.i420, f));
    EXPECT_GE(best, 30.0) << "picture " << checked;
    ++checked;
  }
  EXPECT_GE(checked, 20u);
  EXPECT_EQ(CountInEngineLog(env.logs.path(), "Invalid channel type!"), 2) << "the audio channel's link and unlink";
}

using MediaChannelVideoUnlink = tVideoEngineTest;

TEST_F(MediaChannelVideoUnlink, AnUnlinkedChannelSendsNoPicturesUntilLinkedAgain) {
  void* ch[2] = {};
  tShown got;
  ASSERT_NO_FATAL_FAILURE(StartPair(ch, "NORVAN H.264", &got));
  auto waitFor = [&](size_t count) { return WaitForShown(got, 352, count); };
  // Pictures stop arriving: what was on its way is shown within 0.5 s.
  auto stillFor = [&](int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const size_t before = got.Count(352);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return got.Count(352) - before;
  };
  ASSERT_GE(waitFor(3), 3u);

  void* audio = nullptr;
  ASSERT_EQ(HX_OK, HXVoice_CreateChannel(&audio));
  EXPECT_EQ(HX_E_NO_CHANNEL, HXVideoSource_Unlink(audio));
  EXPECT_EQ(HX_OK, HXVoice_DeleteChannel(audio));
  EXPECT_EQ(HX_E_NO_CHANNEL, HXVideoSource_Unlink(reinterpret_cast<void*>(uintptr_t(0x7777))));

  // Linked to the camera itself, then unlinked.
  void* camera = nullptr;
  char name[64];
  ASSERT_EQ(HX_OK, HXCamera_GetNext(&camera, name, sizeof name));
  ASSERT_EQ(HX_OK, HXVideoSource_Link(camera, ch[0]));
  const size_t linked = got.Count(352);
  EXPECT_GE(waitFor(linked + 3), linked + 3) << "pictures from the linked camera";
  EXPECT_EQ(HX_OK, HXVideoSource_Unlink(ch[0]));
  EXPECT_EQ(0u, stillFor(1000)) << "pictures after the unlink";
  EXPECT_EQ(HX_OK, HXVideoSource_Unlink(ch[0])) << "a channel without a feed";
  // Sending stopped and started again (hold) links nothing.
  EXPECT_EQ(HX_OK, HXVideo_SetHold(ch[0], 1));
  EXPECT_EQ(HX_OK, HXVideo_SetHold(ch[0], 0));
  EXPECT_EQ(0u, stillFor(1000)) << "pictures after the hold";

  // Linked to the default source again: the camera comes back.
  const size_t before = got.Count(352);
  EXPECT_EQ(HX_OK, HXVideoSource_SetChannelToDefault(ch[0]));
  EXPECT_GE(waitFor(before + 5), before + 5);

  StopPair(ch, &got);
}

INSTANTIATE_TEST_SUITE_P(Codecs, MediaChannelVideoPlay, ::testing::Values("NORVAN H.264", "VP8"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           return std::string(i.param[0] == 'V' ? "VP8" : "H264");
                         });

}  // namespace
