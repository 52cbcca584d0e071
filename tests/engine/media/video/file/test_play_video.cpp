// Video files through HXPlayVideo_*: ffmpeg's files of every kind the
// source plays reach the frame callbacks as ffmpeg decodes them; looping,
// pausing with and without repeat, resuming, the end of the file with its
// callback, the notifications of each step, and the files it refuses. A
// file made the default source answers its own frame rate.

#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/media/core/hx.h"
#include "engine/media/core/hx_context.h"
#include "engine/media/core/hx_frame.h"
#include "engine/media/core/hx_play_video.h"
#include "engine/media/core/hx_video_engine.h"
#include "engine/media/video/engine/video_engine.h"
#include "engine/media/video/render/render_port.h"
#include "engine/media/video/render/window_renderer.h"
#include "platform/coreanimation/layer.h"
#include "platform/avfoundation/virtual_camera_system.h"
#include "platform/coreaudio/virtual_audio_hardware.h"
#include "tests/engine/media/video/file/play_video_media.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using play_test::Bytes;

// Polls on the test's own thread, asking done() before it looks at the clock, so a condition that
// already holds returns at once. Returns false once the limit has passed, and callers wrap it in
// EXPECT_TRUE or ASSERT_TRUE. Never call it while holding tSeen's lock: the predicates take that
// lock themselves, and std::mutex is not recursive.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Every frame at the capture callbacks, as tight bytes (I420 or BGR24),
// and every play-video notification (kind and handle).
struct tSeen {
  static void Hook(_HX_tVideoDataHookParams* p) {
    auto* self = static_cast<tSeen*>(p->user);
    const _HX_tImage& im = p->image;
    Bytes b;
    const uint32_t w = im.size.width, h = im.size.height;
    // Copies count rows of one plane, stepping by the pitch but keeping only the picture bytes, so
    // that row padding never enters a comparison. A 176x144 I420 frame always gives 176 * 144 * 3
    // / 2 = 38016 bytes.
    auto rows = [&](int plane, uint32_t bytes, uint32_t count) {
      for (uint32_t y = 0; y < count; ++y)
        b.insert(b.end(), im.planes[plane] + size_t(y) * im.pitches[plane],
                 im.planes[plane] + size_t(y) * im.pitches[plane] + bytes);
    };
    // Any other format leaves the bytes empty but is still recorded below, so frames and formats
    // keep matching indices and the size check in the decode test reports it.
    if (im.format == 0) {
      rows(0, w, h), rows(1, w / 2, h / 2), rows(2, w / 2, h / 2);
    } else if (im.format == 3) {
      rows(0, w * 3, h);
    }
    // Taken only after the pixels are copied, so the test thread's polling waits for no more than
    // the two appends.
    std::lock_guard<std::mutex> hold(self->lock);
    self->formats.push_back(im.format);
    self->frames.push_back(std::move(b));
  }
  static void Note(void* user, const _HX_tNotification* n) {
    auto* self = static_cast<tSeen*>(user);
    // The size is checked before the cast because the handle lies in the larger text notification;
    // a shorter one would be read past its end.
    if (n->Kind < 6000 || n->Kind >= 7000 || n->Size < 40) return;
    auto* t = reinterpret_cast<const _HX_tTextNotification*>(n);
    std::lock_guard<std::mutex> hold(self->lock);
    self->notes.push_back({n->Kind, t->handle});
  }
  // An atomic count instead of a locked list, so tests read it without taking the lock.
  static void OnEnd(void* context) { ++static_cast<tSeen*>(context)->ends; }

  size_t Count() {
    std::lock_guard<std::mutex> hold(lock);
    return frames.size();
  }
  // Searches everything since the last Clear, so a kind posted in an earlier step still answers
  // true. A test that waits for the same kind twice on one handle has to clear in between.
  bool Noted(uint32_t kind, void* handle) {
    std::lock_guard<std::mutex> hold(lock);
    for (auto& [k, h] : notes)
      if (k == kind && h == hx::Handle(handle)) return true;
    return false;
  }
  std::string Kinds() {
    std::lock_guard<std::mutex> hold(lock);
    std::string text;
    for (auto& n : notes) text += std::to_string(n.first) + " ";
    return text;
  }
  // Leaves the end-callback count alone; it keeps adding up over the whole test.
  void Clear() {
    std::lock_guard<std::mutex> hold(lock);
    frames.clear(), formats.clear(), notes.clear();
  }

  std::mutex lock;
  std::vector<Bytes> frames;
  std::vector<uint32_t> formats;
  std::vector<std::pair<uint32_t, uint64_t>> notes;
  std::atomic<int> ends{0};
};

class PlayVideo : public ::testing::Test {
 protected:
  // The virtual devices and the engine and render factories go in before HX_Init, so the engine
  // starts up with them in place. A failed ASSERT here skips the test body, but gtest still runs
  // TearDown.
  void SetUp() override {
    previous = AudioHardware_SetBackend(&hw);
    CameraSystem_Set(&cameras);
    tVideoEngine::Register();
    tRenderFactory::Register();
    ASSERT_EQ(HX_OK, HX_SetLogPath(folder.path().c_str()));
    ASSERT_EQ(HX_OK, HX_Init());
    ASSERT_EQ(HX_OK, HX_SetNotificationHandler(&tSeen::Note, &seen));
    ASSERT_EQ(HX_OK, HXVideo_VideoDataHook_Register(nullptr, 1, &tSeen::Hook, &seen));
  }
  // Undoes SetUp from the outside in: first the callbacks that point at seen, then the engine, and
  // only then the factories and virtual devices it ran on. The hook is removed with the same four
  // arguments that registered it.
  void TearDown() override {
    HXVideo_VideoDataHook_Unregister(nullptr, 1, &tSeen::Hook, &seen);
    HX_SetNotificationHandler(nullptr, nullptr);
    HX_Exit();
    VideoRender_SetFactory(nullptr);
    RenderSink_SetMaker(nullptr);
    VideoEngine_SetFactory(nullptr);
    CameraSystem_Set(nullptr);
    AudioHardware_SetBackend(previous);
  }
  // Plays the file to its end and answers the frames seen.
  std::vector<Bytes> PlayToEnd(const std::string& path) {
    // ASSERT_ macros need a function returning void, so this one uses EXPECT_ and leaves by hand
    // when there is no handle. Clearing first keeps an earlier file's frames and notes out of the
    // result.
    seen.Clear();
    void* h = nullptr;
    EXPECT_EQ(HX_OK, HXPlayVideo_Create(path.c_str(), &h));
    if (!h) return {};
    EXPECT_EQ(HX_OK, HXPlayVideo_Play(h));
    // Any of four kinds ends the wait, so a play that stops some other way fails straight away
    // with its kinds printed, not after the full ten seconds. Only 6011 passes the next check.
    EXPECT_TRUE(WaitFor([&] { return seen.Noted(6011, h) || seen.Noted(6010, h) || seen.Noted(6012, h) || seen.Noted(6013, h); }));
    EXPECT_TRUE(seen.Noted(6011, h)) << "no end of file: " << seen.Kinds();
    uint8_t playing = 1;
    // Polled, so the test does not depend on the flag having dropped by the time 6011 arrives.
    EXPECT_TRUE(WaitFor([&] { return HXPlayVideo_IsPlaying(h, &playing) == HX_OK && !playing; }));
    EXPECT_EQ(HX_OK, HXPlayVideo_Delete(h));
    // The returned copy is made before the lock is released.
    std::lock_guard<std::mutex> hold(seen.lock);
    return seen.frames;
  }

  tVirtualAudioHardware hw;
  tiAudioHardware* previous = nullptr;
  tVirtualCameraSystem cameras;
  TempFolder folder;
  tSeen seen;
};

// YUYV as the source turns it into 4:2:0: each chroma sample the rounded
// mean of the two rows.
Bytes YuyvTo420(const Bytes& s, uint32_t w, uint32_t h) {
  // Width and height are taken to be even. The planes lie back to back: for 176x144, U starts at
  // 25344 and V at 31680.
  Bytes out(size_t(w) * h * 3 / 2);
  uint8_t *y = out.data(), *u = y + size_t(w) * h, *v = u + size_t(w) * h / 4;
  for (uint32_t r = 0; r < h; ++r)
    for (uint32_t x = 0; x < w; ++x) y[size_t(r) * w + x] = s[(size_t(r) * w + x) * 2];
  for (uint32_t r = 0; r + 1 < h; r += 2)
    for (uint32_t x = 0; x + 1 < w; x += 2) {
      // x is even, so a and b each point at a group of Y U Y V bytes: [1] is U and [3] is V. Two
      // pixels across already share them, so only the rows are averaged; U values 100 and 103 give
      // (100 + 103 + 1) >> 1 = 102.
      const uint8_t *a = &s[(size_t(r) * w + x) * 2], *b = &s[(size_t(r + 1) * w + x) * 2];
      u[size_t(r / 2) * (w / 2) + x / 2] = uint8_t((a[1] + b[1] + 1) >> 1);
      v[size_t(r / 2) * (w / 2) + x / 2] = uint8_t((a[3] + b[3] + 1) >> 1);
    }
  return out;
}

TEST_F(PlayVideo, FramesAtTheCallbacksAreFfmpegsDecode) {
  constexpr uint32_t W = 176, H = 144;
  // 0.6 seconds at 25 frames a second makes the 15 frames required of every case below.
  const std::string source = "-f lavfi -i testsrc2=size=176x144:rate=25:duration=0.6 ";
  // Without B-frames, the order in the file is also the display order, so frame i from the
  // callbacks can be compared with frame i from ffmpeg.
  const std::string x264 = "-c:v libx264 -pix_fmt yuv420p -bf 0 -g 6 -crf 18 ";
  struct tCase {
    const char* name;
    std::string make;     // ffmpeg's arguments after the input, before the output
    std::string remux;    // made first as this container, then copied into the AVI
    std::string decodeAs; // ffmpeg's pixel format for its decode
    uint32_t format;      // the callbacks' image format
    bool exact;
  };
  // Raw formats must match byte for byte; compressed ones only have to stay above the PSNR limit
  // at the end of the loop.
  const tCase cases[] = {
      {"h264 start codes", x264, "", "yuv420p", 0, false},
      // One MP4 tick a frame: the AVI gets the same rate and no empty chunks.
      {"h264 length-prefixed", x264 + "-video_track_timescale 25 ", "mp4", "yuv420p", 0, false},
      {"h263", "-c:v h263 -q:v 3 ", "", "yuv420p", 0, false},
      {"vp8", "-c:v libvpx -b:v 1M -auto-alt-ref 0 -lag-in-frames 0 ", "", "yuv420p", 0, false},
      {"mjpeg", "-c:v mjpeg -pix_fmt yuvj420p -q:v 3 ", "", "yuvj420p", 0, false},
      {"yuy2", "-c:v rawvideo -pix_fmt yuyv422 ", "", "yuyv422", 0, true},
      {"i420", "-c:v rawvideo -pix_fmt yuv420p ", "", "yuv420p", 0, true},
      {"rgb24", "-c:v rawvideo -pix_fmt bgr24 ", "", "bgr24", 3, true},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The case names contain spaces, which is why the paths are quoted in ffmpeg's arguments.
    const std::string path = folder.Path(std::string(c.name) + ".avi");
    if (c.remux.empty()) {
      ASSERT_TRUE(play_test::Ffmpeg(source + c.make + "'" + path + "'"));
    } else {
      const std::string first = path + "." + c.remux;
      ASSERT_TRUE(play_test::Ffmpeg(source + c.make + "'" + first + "'"));
      // Copying the stream without encoding it again carries the MP4's packets into the AVI.
      ASSERT_TRUE(play_test::Ffmpeg("-i '" + first + "' -c copy '" + path + "'"));
      // The case holds only when the AVI's frames are length-prefixed.
      tAviFile f;
      ASSERT_EQ(0, f.OpenRead(1, path.c_str(), false));
      Bytes frame(1 << 20);
      uint32_t size = uint32_t(frame.size());
      ASSERT_EQ(0, f.ReadVideoFrame(frame.data(), &size));
      // Four bytes are needed before the start-code test below may read frame[3].
      ASSERT_GE(size, 4u);
      ASSERT_FALSE(frame[0] == 0 && frame[1] == 0 && (frame[2] == 1 || (frame[2] == 0 && frame[3] == 1)));
    }
    // Bytes in one decoded frame, used to cut ffmpeg's output into frames: 50688 for yuyv422,
    // 76032 for bgr24 and 38016 for the 4:2:0 formats.
    const size_t ffBytes = c.decodeAs == "yuyv422" ? W * H * 2 : c.decodeAs == "bgr24" ? W * H * 3 : W * H * 3 / 2;
    std::vector<Bytes> want = play_test::FfmpegFrames(path, c.decodeAs, ffBytes);
    ASSERT_EQ(want.size(), 15u);
    // The callbacks deliver this case as I420, so the expected frames are converted before
    // comparing.
    if (c.decodeAs == "yuyv422")
      for (Bytes& f : want) f = YuyvTo420(f, W, H);
    const std::vector<Bytes> got = PlayToEnd(path);
    ASSERT_EQ(got.size(), want.size());
    {
      std::lock_guard<std::mutex> hold(seen.lock);
      for (uint32_t f : seen.formats) EXPECT_EQ(f, c.format);
    }
    // Starts well above the 40 dB limit and keeps the lowest frame, so one bad frame fails the
    // case even when the average is good.
    double worst = 99;
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].size(), want[i].size()) << "frame " << i;
      if (c.exact) EXPECT_TRUE(got[i] == want[i]) << "frame " << i;
      worst = std::min(worst, play_test::Psnr(got[i], want[i]));
    }
    EXPECT_GT(worst, 40.0);
    printf("%-22s %zu frames, worst PSNR %.1f dB\n", c.name, got.size(), worst);
  }
}

// Frame i of the file has luma 16 + 8·i.
uint32_t Index(const Bytes& frame) { return frame.empty() ? 99 : (frame[0] - 16) / 8; }

// One handle goes through all its states in order, and nothing is cleared on the way. Counts such
// as still and resumedAt are therefore indices into one growing list of frames, and each wait on a
// notification is for a kind not expected earlier.
TEST_F(PlayVideo, LoopsPausesResumesAndEnds) {
  const std::string path = folder.Path("ten.avi");
  std::vector<Bytes> frames;
  for (uint32_t i = 0; i < 10; ++i) frames.push_back(play_test::FlatI420(32, 16, i));
  ASSERT_TRUE(play_test::WriteAvi(path, {"I420", 32, 16, 12, 1, 50, 0, {}}, frames));
  void* h = nullptr;
  ASSERT_EQ(HX_OK, HXPlayVideo_Create(path.c_str(), &h));
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(WaitFor([&] { return seen.Noted(6001, h); }));
  _HXPlayVideo_tParams p = {};
  // The flags name the fields that count in this call; later calls set one field and rely on the
  // others staying as they are.
  p.flags = kPlayVideoLoop | kPlayVideoCallback;
  p.loop = 1;
  p.onEnd = &tSeen::OnEnd;
  p.context = &seen;
  ASSERT_EQ(HX_OK, HXPlayVideo_SetParams(h, &p));
  EXPECT_EQ(p.flags, kPlayVideoLoop | kPlayVideoCallback);
  _HXPlayVideo_tParams back = {};
  back.flags = kPlayVideoFileName | kPlayVideoLoop | kPlayVideoCallback | kPlayVideoRepeat;
  ASSERT_EQ(HX_OK, HXPlayVideo_GetParams(h, &back));
  EXPECT_EQ(std::string(back.fileName), path);
  EXPECT_EQ(back.loop, 1);
  // Never set so far, so this is the default.
  EXPECT_EQ(back.repeat, 0);
  EXPECT_EQ(back.context, &seen);

  ASSERT_EQ(HX_OK, HXPlayVideo_Play(h));
  EXPECT_TRUE(WaitFor([&] { return seen.Noted(6003, h); }));
  // Past the end it starts again.
  ASSERT_TRUE(WaitFor([&] { return seen.Count() >= 25; }));
  {
    std::lock_guard<std::mutex> hold(seen.lock);
    // 25 frames cover two whole passes and half of a third: frame 10 must show picture 0 again,
    // and frame 24 picture 4.
    for (size_t i = 0; i < 25; ++i) EXPECT_EQ(Index(seen.frames[i]), i % 10) << i;
  }
  EXPECT_FALSE(seen.Noted(6011, h));

  // Paused without repeat: nothing arrives.
  ASSERT_EQ(HX_OK, HXPlayVideo_Pause(h));
  EXPECT_TRUE(WaitFor([&] { return seen.Noted(6014, h); }));
  // Gives a frame already on its way time to arrive before the count is taken.
  std::this_thread::sleep_for(60ms);
  const size_t still = seen.Count();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(seen.Count(), still);
  uint8_t playing = 0;
  ASSERT_EQ(HX_OK, HXPlayVideo_IsPlaying(h, &playing));
  // A paused source still counts as playing; only stopping or reaching the end clears this.
  EXPECT_EQ(playing, 1);
  uint32_t last;
  {
    std::lock_guard<std::mutex> hold(seen.lock);
    last = Index(seen.frames.back());
  }

  // With repeat: the same picture again and again.
  p = {};
  // Only repeat is named, so looping and the end callback stay in force although their fields are
  // zero here.
  p.flags = kPlayVideoRepeat;
  p.repeat = 1;
  ASSERT_EQ(HX_OK, HXPlayVideo_SetParams(h, &p));
  ASSERT_TRUE(WaitFor([&] { return seen.Count() >= still + 8; }));
  {
    std::lock_guard<std::mutex> hold(seen.lock);
    for (size_t i = still; i < seen.frames.size(); ++i) EXPECT_EQ(Index(seen.frames[i]), last) << i;
  }

  // Play again resumes with the next frame.
  const size_t resumedAt = seen.Count();
  ASSERT_EQ(HX_OK, HXPlayVideo_Play(h));
  EXPECT_TRUE(WaitFor([&] { return seen.Noted(6015, h); }));
  // The count was taken before Play, so more repeats of the paused picture may follow it. The wait
  // looks for the first frame that differs instead of trusting the one at resumedAt.
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> hold(seen.lock);
    for (size_t i = resumedAt; i < seen.frames.size(); ++i)
      if (Index(seen.frames[i]) != last) return true;
    return false;
  }));
  {
    std::lock_guard<std::mutex> hold(seen.lock);
    size_t i = resumedAt;
    while (Index(seen.frames[i]) == last) ++i;
    // The modulo covers a pause on the last picture: after 9 comes 0.
    EXPECT_EQ(Index(seen.frames[i]), (last + 1) % 10);
  }

  // Stopped and played again.
  ASSERT_EQ(HX_OK, HXPlayVideo_Stop(h));
  ASSERT_TRUE(WaitFor([&] { return seen.Noted(6005, h); }));
  ASSERT_EQ(HX_OK, HXPlayVideo_IsPlaying(h, &playing));
  EXPECT_EQ(playing, 0);
  // Unlike after the pause, no settling time is allowed: once 6005 is posted, no further frame may
  // arrive.
  const size_t stoppedAt = seen.Count();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(seen.Count(), stoppedAt);
  ASSERT_EQ(HX_OK, HXPlayVideo_Play(h));
  ASSERT_TRUE(WaitFor([&] { return seen.Count() > stoppedAt; }));
  EXPECT_EQ(seen.ends.load(), 1);  // the reader ended: the callback ran

  // Without looping the file ends: 6011, the end callback, not playing.
  p = {};
  // Changed while the file is playing: the current pass runs on to its last picture, index 9, and
  // ends there.
  p.flags = kPlayVideoLoop;
  p.loop = 0;
  ASSERT_EQ(HX_OK, HXPlayVideo_SetParams(h, &p));
  ASSERT_TRUE(WaitFor([&] { return seen.Noted(6011, h); }));
  ASSERT_TRUE(WaitFor([&] { return seen.ends.load() == 2; }));
  ASSERT_TRUE(WaitFor([&] { return HXPlayVideo_IsPlaying(h, &playing) == HX_OK && !playing; }));
  {
    std::lock_guard<std::mutex> hold(seen.lock);
    EXPECT_EQ(Index(seen.frames.back()), 9u);
  }
  // Played again from where it ended: the end at once.
  void* next = nullptr;
  char name[8];
  // Starting from null gives the first source; going on from it fails, as there is only one.
  ASSERT_EQ(HX_OK, HXPlayVideo_GetNext(&next, name, sizeof name));
  EXPECT_EQ(next, h);
  EXPECT_EQ(HX_E_FAIL, HXPlayVideo_GetNext(&next, name, sizeof name));
  ASSERT_EQ(HX_OK, HXPlayVideo_Delete(h));
  EXPECT_TRUE(WaitFor([&] { return seen.Noted(6002, h); }));
  // After Delete the handle is just a number, and each call has to refuse it.
  EXPECT_EQ(HX_E_BAD_ARGUMENT, HXPlayVideo_Play(h));
  EXPECT_EQ(HX_E_BAD_ARGUMENT, HXPlayVideo_Pause(h));
  EXPECT_EQ(HX_E_BAD_ARGUMENT, HXPlayVideo_IsPlaying(h, &playing));
}

TEST_F(PlayVideo, RefusedFilesAnswerTheirCodeAndPost6010) {
  const std::string uyvy = folder.Path("uyvy.avi");
  ASSERT_TRUE(play_test::Ffmpeg("-f lavfi -i testsrc2=size=176x144:rate=25:duration=0.2 -c:v rawvideo "
                                "-pix_fmt uyvy422 '" + uyvy + "'"));
  struct tCase {
    std::string path;
    HX_RESULT result;
  };
  // One file exists but holds a pixel format that is refused, the other does not exist; each has
  // its own result code.
  const tCase cases[] = {{uyvy, HX_E_FAIL}, {folder.Path("missing.avi"), 11}};
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.path);
    // Starts non-null to prove that a failed Create sets the handle to null.
    void* h = reinterpret_cast<void*>(1);
    EXPECT_EQ(c.result, HXPlayVideo_Create(c.path.c_str(), &h));
    EXPECT_EQ(h, nullptr);
    // Matched by kind alone, since a refused file leaves no handle to look for.
    EXPECT_TRUE(WaitFor([&] {
      std::lock_guard<std::mutex> hold(seen.lock);
      for (auto& n : seen.notes)
        if (n.first == 6010) return true;
      return false;
    }));
    // Otherwise the first case's 6010 would satisfy the second case's wait.
    seen.Clear();
  }
  void* next = nullptr;
  char name[8];
  // Neither refusal may leave a source behind in the list.
  EXPECT_EQ(HX_E_FAIL, HXPlayVideo_GetNext(&next, name, sizeof name));
  EXPECT_EQ(HX_E_BAD_ARGUMENT, HXPlayVideo_Create(nullptr, &next));
}

// A play-video source as the default source: the capture frame rate is
// the file's.
TEST_F(PlayVideo, TheDefaultSourceAnswersTheFilesFrameRate) {
  struct tCase {
    const char* rate;
    float want;
  };
  // The fractional rates would show any rounding to whole frames: 30000/1001 must not come back as
  // 30.
  const tCase cases[] = {{"25/2", 12.5f}, {"30000/1001", 29.97003f}, {"15", 15.0f}};
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.rate);
    const std::string path = folder.Path("rate.avi");
    ASSERT_TRUE(play_test::Ffmpeg(std::string("-f lavfi -i testsrc2=size=176x144:rate=") + c.rate +
                                  ":duration=1 -c:v rawvideo -pix_fmt yuv420p '" + path + "'"));
    void* clip = nullptr;
    ASSERT_EQ(HX_OK, HXPlayVideo_Create(path.c_str(), &clip));
    // The clip is never played; its rate has to be known from opening the file.
    EXPECT_EQ(HX_OK, HXVideoSource_SetDefault(clip));
    void* current = nullptr;
    EXPECT_EQ(HX_OK, HXVideoSource_GetDefault(&current));
    EXPECT_EQ(clip, current);
    float rate = 0;
    EXPECT_EQ(HX_OK, HXVideo_GetCaptureFrameRate(&rate));
    EXPECT_NEAR(rate, c.want, 1e-3);
    EXPECT_EQ(HX_OK, HXPlayVideo_Delete(clip));
  }
}

// The source's render sink draws onto an offscreen layer: a file of one
// frame (light left half, dark right half) leaves that picture there.
TEST_F(PlayVideo, RenderSinkShowsTheFirstFrame) {
  constexpr uint32_t W = 64, H = 32;
  // Filling everything with 128 makes the chroma neutral; only the luma is overwritten below.
  Bytes frame(W * H * 3 / 2, 128);
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) frame[y * W + x] = x < W / 2 ? 200 : 50;
  const std::string path = folder.Path("one.avi");
  ASSERT_TRUE(play_test::WriteAvi(path, {"I420", int32_t(W), int32_t(H), 12, 1, 25, 0, {}}, {frame}));
  void* h = nullptr;
  ASSERT_EQ(HX_OK, HXPlayVideo_Create(path.c_str(), &h));
  ca::tLayerRef layer = ca::tLayer::Create();
  // The same size as the picture, so each layer pixel can be checked against one source pixel.
  layer->SetFrame({0, 0, double(W), double(H)});
  _HXVideo_tRenderParams p = {};
  p.kind = 2, p.target = layer.get(), p.flags = kWindowLayer, p.flagsMask = 0x1f;
  ASSERT_EQ(HX_OK, HXVideo_SetVideoRender(h, &p));
  _HXVideo_tRenderParams back = {};
  ASSERT_EQ(HX_OK, HXVideo_GetVideoRender(h, &back));
  EXPECT_EQ(back.kind, 2u);
  EXPECT_EQ(back.target, layer.get());
  ASSERT_EQ(HX_OK, HXPlayVideo_Play(h));
  ca::tImageRef image;
  // The assignment inside the predicate keeps the very image that ended the wait.
  ASSERT_TRUE(WaitFor([&] { return bool(image = layer->Contents()); }));
  ASSERT_EQ(image->Width(), W);
  ASSERT_EQ(image->Height(), H);
  // BT.601 video range: luma 200 and 50 with neutral chroma.
  const int light = (298 * (200 - 16) + 128) >> 8, dark = (298 * (50 - 16) + 128) >> 8;
  int worst = 0;
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) {
      if (x == W / 2 - 1 || x == W / 2) continue;  // the edge, where chroma is shared
      uint8_t px[4];
      image->ReadPremultiplied(x, y, px);
      // Neutral chroma makes red, green and blue equal, so one value serves all three: 214 on the
      // light side, 40 on the dark.
      const int want = x < W / 2 ? light : dark;
      for (int c = 0; c < 3; ++c) worst = std::max(worst, abs(int(px[c]) - want));
      // With full alpha, the premultiplied values read above are the plain colours.
      EXPECT_EQ(px[3], 255);
    }
  EXPECT_LE(worst, 3);
  // The renderer is detached while both the source and the layer it draws on still exist.
  ASSERT_EQ(HX_OK, HXVideo_SetVideoRender(h, nullptr));
  ASSERT_EQ(HX_OK, HXPlayVideo_Delete(h));
}

}  // namespace
