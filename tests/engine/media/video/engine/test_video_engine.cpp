// The engine's video member: HX_Init opens it (flag 2), the C interface's
// device functions answer from its camera list, which follows cameras that
// come and go, capture changes reach the video channels, and an engine
// without it answers 2.

#include "engine/media/video/engine/video_engine.h"

#include <gtest/gtest.h>

#include <string.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include <chrono>
#include <string>
#include <thread>

#include "engine/media/core/hx.h"
#include "engine/media/core/engine_channel_port.h"
#include "engine/media/core/hx_context.h"
#include "engine/media/core/hx_frame.h"
#include "engine/media/core/hx_video_capture.h"
#include "engine/media/core/voice_video_engine.h"
#include "platform/avfoundation/virtual_camera_system.h"
#include "platform/coreaudio/virtual_audio_hardware.h"
#include "tests/support/temp_folder.h"
#include "platform/avfoundation/camera_pattern.h"
#include "platform/avfoundation/fake_v4l2_device.h"
#include "platform/avfoundation/v4l2_camera_system.h"
#include "platform/carbon/main_loop_timer.h"
#include "tests/engine/media/video/engine/camera_switching.h"

namespace {

// Runs the video engine inside a real HX_Init and HX_Exit cycle, with virtual audio hardware and
// simulated cameras in place of devices. The camera system is set and the video engine registered
// before HX_Init, since the engine is opened there; the tests then work through the HXVideo calls
// or through the tVideoEngine reached from hx::Current(). Simulated frames carry their camera's
// number, so a sink can tell which camera feeds it, and notifications are logged as strings to
// compare. Captures, stops and periodic refreshes run beside the test thread, so their effects are
// polled for with a limit. Sinks, logs and callbacks local to a test must be detached before it
// returns, because TearDown runs after they are destroyed.
class VideoEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    // The call hands back the backend it replaces, which TearDown installs again so that later
    // tests do not keep a pointer into this fixture.
    previous = AudioHardware_SetBackend(&hw);
    CameraSystem_Set(&cameras);
    ASSERT_EQ(HX_OK, HX_SetLogPath(logs.path().c_str()));
  }
  void TearDown() override {
    // The engine closes before the camera system and the audio backend are taken away from it.
    // Tests that have already exited come through here a second time, so the result is not
    // checked.
    HX_Exit();
    CameraSystem_Set(nullptr);
    // The factory is global. Left in place, it would give the next engine in this process a video
    // member even in a test that expects none.
    VideoEngine_SetFactory(nullptr);
    AudioHardware_SetBackend(previous);
  }
  // Gives the device name, or "error N" for a failed call, so one string comparison covers both
  // outcomes. The copied count starts at 99 to show up if it is left unwritten, and it must equal
  // the text length without the terminator: size 4 on "1. Desk" gives "1. " and 3. The buffer has
  // 64 bytes, so size must not exceed 64.
  std::string Name(uint32_t index, uint32_t size = 64) {
    char text[64] = "?";
    uint32_t copied = 99;
    const HX_RESULT r = HXVideo_EnumCaptureDevices(index, text, size, &copied);
    if (r != HX_OK) return "error " + std::to_string(r);
    EXPECT_EQ(copied, strlen(text));
    return text;
  }
  tVirtualAudioHardware hw;
  tiAudioHardware* previous = nullptr;
  tVirtualCameraSystem cameras;
  TempFolder logs;
};

TEST_F(VideoEngine, OpensWithTheEngineAndListsTheCameras) {
  cameras.AddCamera({"Front", {}});
  cameras.AddCamera({"Desk", {}});
  tVideoEngine::Register();
  ASSERT_EQ(HX_OK, HX_Init());
  // Masked to the video bit, because the engine also opens for voice and other bits may be set.
  EXPECT_EQ(hx::Current().engine->GetOpenFlags() & VoiceVideoEngine::kOpenVideo,
            VoiceVideoEngine::kOpenVideo);
  uint32_t count = 0;
  ASSERT_EQ(HX_OK, HXVideo_GetDeviceCount(&count));
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(Name(0), "0. Front");
  EXPECT_EQ(Name(1), "1. Desk");
  // With two cameras the valid indexes are 0 and 1, so 2 is the first one past the end.
  EXPECT_EQ(Name(2), "error 1");
  EXPECT_EQ(Name(1, 4), "1. ");  // cut to the length less one
  // One byte has room for the terminator alone: the call still succeeds, with an empty name and a
  // copied count of 0.
  EXPECT_EQ(Name(1, 1), "");
  EXPECT_EQ(HX_E_BAD_ARGUMENT, HXVideo_GetDeviceCount(nullptr));

  auto* video = static_cast<tVideoEngine*>(hx::Current().engine->GetVideo());
  ASSERT_NE(video, nullptr);
  cameras.Unplug(1);
  // Refreshing by hand avoids waiting for the timer. The return value says whether the list
  // changed, which is why the same call on an unchanged list gives false below.
  ASSERT_TRUE(video->RefreshDevices());
  ASSERT_EQ(HX_OK, HXVideo_GetDeviceCount(&count));
  EXPECT_EQ(count, 1u);
  EXPECT_FALSE(video->RefreshDevices());  // nothing changed
  cameras.Plug(1);
  cameras.AddCamera({"Room", {}});
  ASSERT_TRUE(video->RefreshDevices());
  ASSERT_EQ(HX_OK, HXVideo_GetDeviceCount(&count));
  EXPECT_EQ(count, 3u);
  // Desk is back and Room is new, so the list is Front, Desk, Room and the new camera gets the
  // prefix of its index, 2.
  EXPECT_EQ(Name(2), "2. Room");

  ASSERT_EQ(HX_OK, HX_Exit());
  EXPECT_EQ(HX_E_NOT_INITIALIZED, HXVideo_GetDeviceCount(&count));
}

TEST_F(VideoEngine, RefreshesItselfEveryFiveSeconds) {
  cameras.AddCamera({"Front", {}});
  tVideoEngine::Register();
  ASSERT_EQ(HX_OK, HX_Init());
  uint32_t count = 0;
  ASSERT_EQ(HX_OK, HXVideo_GetDeviceCount(&count));
  ASSERT_EQ(count, 1u);
  cameras.AddCamera({"Desk", {}});
  // Nothing here calls RefreshDevices, so only the engine's own timer can find the second camera.
  // The limit is 300 × 50 ms = 15 s, three refresh periods, and the loop ends as soon as the count
  // moves.
  for (int i = 0; i < 300 && count == 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(HX_OK, HXVideo_GetDeviceCount(&count));
  }
  EXPECT_EQ(count, 2u);
}

TEST_F(VideoEngine, WithoutTheVideoLibraryTheEngineOpensForVoice) {
  VideoEngine_SetFactory(nullptr);
  ASSERT_EQ(HX_OK, HX_Init());
  // Compared whole rather than masked: voice must be the one flag set, which also shows that the
  // video bit is absent.
  EXPECT_EQ(hx::Current().engine->GetOpenFlags(), uint32_t(VoiceVideoEngine::kOpenVoice));
  uint32_t count = 0;
  EXPECT_EQ(HX_E_NOT_INITIALIZED, HXVideo_GetDeviceCount(&count));
}

// Reads the camera number from each frame the default source relays.
class tCameraSink : public tiVideoSink {
 public:
  // The counting never deletes the object, since sinks live on the stack or inside another object.
  // Whoever adds one must remove it from its source before it goes out of scope.
  int32_t AddRef() override { return ++refs_; }
  int32_t Release() override { return --refs_; }
  int32_t GetRefCount() override { return refs_; }
  // Called on the delivering thread while the test thread polls, hence the atomics. The camera
  // number is read only from pictures in format 0 whose code can be decoded; other frames leave
  // last as it was but still count in frames, so a source without the pattern can be checked by
  // its frame count.
  void OnFrame(tFrameRef* frame) override {
    const tPicture* p = (*frame)->GetPicture();
    uint32_t camera = 0, number = 0;
    if (p->format == 0 &&
        CameraPattern_ReadCode(p->plane[0], p->pitch[0], p->width, p->height, &camera, &number))
      last = int(camera);
    ++frames;
  }
  void OnSourceEnd() override {}
  void SetSource(tVideoSource*) override {}
  tVideoSource* GetSource() override { return nullptr; }
  tVideoSource* AsVideoSource() override { return nullptr; }
  // Waits up to 1000 × 10 ms = 10 s, long enough to span a 5 s device refresh. It returns at once
  // if last already holds the number, so a caller that needs a fresh frame must first set last to
  // -1.
  bool WaitCamera(int camera) {
    for (int i = 0; i < 1000; ++i) {
      if (last == camera) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Starts at -1 because 0 is a valid camera number; -1 means that no code has been read yet.
  std::atomic<int> last{-1};
  std::atomic<int> frames{0};

 private:
  std::atomic<int32_t> refs_{1};
};

struct tNotes {
  // Logs text notifications as "kind handle text". The kind range and the size of at least 40 are
  // checked before the cast, so a smaller or different record is not read as a text one. A null
  // text becomes an empty string, which leaves a trailing space: handle 12 without text gives
  // "6002 12 ". The text is copied, so the log does not depend on the notification's memory after
  // the return.
  static void Note(void* user, const _HX_tNotification* n) {
    auto* self = static_cast<tNotes*>(user);
    std::lock_guard<std::mutex> hold(self->lock);
    std::string text;
    if (n->Kind >= 6000 && n->Kind < 7000 && n->Size >= 40) {
      auto* t = reinterpret_cast<const _HX_tTextNotification*>(n);
      text = t->text ? t->text : "";
      self->seen.push_back(std::to_string(n->Kind) + " " + std::to_string(t->handle) + " " + text);
    }
  }
  // Returns a copy made under the lock, so callers can walk it while further notifications arrive.
  std::vector<std::string> Seen() {
    std::lock_guard<std::mutex> hold(lock);
    return seen;
  }
  std::mutex lock;
  std::vector<std::string> seen;
};

// The default camera's name, or "error N" with the result code when there is none to name.
std::string DefaultName() {
  char text[64] = "";
  uint32_t n = 0;
  const HX_RESULT r = HXVideo_GetCaptureDevice(text, sizeof text, &n);
  return r == HX_OK ? std::string(text) : "error " + std::to_string(r);
}

// Starts from 9, which is neither off nor on, so a call that succeeds without writing is noticed.
// It expects a default camera to exist: without one the call fails and so does the check.
uint8_t State() {
  uint8_t on = 9;
  EXPECT_EQ(HX_OK, HXVideo_GetCaptureState(&on));
  return on;
}

// Formats whose pictures keep the code strip where the reader looks for it
// at the size a new default camera is set to (352 × 288 without channels).
std::vector<tCameraFormat> CifFormats() {
  tCameraFormat f;
  f.pixelFormat = kCameraPixelNV12, f.width = 352, f.height = 288, f.videoSupportedFrameRateRanges = {{5, 30}};
  return {f};
}

TEST_F(VideoEngine, TheFirstCameraIsTheDefaultAndRunsOnlyWhileUsed) {
  cameras.AddCamera({"Front", CifFormats()});
  cameras.AddCamera({"Desk", CifFormats()});
  tVideoEngine::Register();
  ASSERT_EQ(HX_OK, HX_Init());
  auto* video = static_cast<tVideoEngine*>(hx::Current().engine->GetVideo());
  EXPECT_EQ(DefaultName(), "0. Front");
  EXPECT_EQ(State(), 0u);  // nobody uses it: the camera is off
  tCameraSink sink;
  // The source reports success as 0. The number given here is given again to RemoveSink, as at the
  // other places that add and remove a sink.
  ASSERT_EQ(video->GetVideoSource()->AddSink(&sink, 1, false), 0);
  ASSERT_TRUE(sink.WaitCamera(0));
  EXPECT_EQ(State(), 1u);
  ASSERT_EQ(HX_OK, HXVideo_SetCaptureDevice("1. Desk"));
  EXPECT_EQ(DefaultName(), "1. Desk");
  ASSERT_TRUE(sink.WaitCamera(1));  // the consumer follows without re-binding
  // A name that is not in the list is refused rather than replaced by some other camera.
  EXPECT_EQ(HX_E_BAD_ARGUMENT, HXVideo_SetCaptureDevice("2. Nothing"));
  ASSERT_EQ(HX_OK, HXVideo_SetCaptureDevice(""));  // the first camera
  ASSERT_TRUE(sink.WaitCamera(0));
  video->GetVideoSource()->RemoveSink(&sink, 1);
  // The camera is switched off some time after its last sink has gone, so the state is polled for
  // up to 5 s before it is checked.
  for (int i = 0; i < 500 && State() == 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(State(), 0u);
  // With no camera at all the state has no source.
  ASSERT_EQ(HX_OK, HX_Exit());
  // This camera system is local to the test, so the engine has to be closed and the fixture's
  // cameras set again before the scope ends. It is swapped between HX_Exit and HX_Init so that the
  // new engine starts with an empty list.
  tVirtualCameraSystem none;
  CameraSystem_Set(&none);
  ASSERT_EQ(HX_OK, HX_Init());
  uint8_t on = 0;
  EXPECT_EQ(HX_E_NOT_INITIALIZED, HXVideo_GetCaptureState(&on));
  // An empty list is no error for the count, unlike the state above: the call succeeds and must
  // overwrite the 9 with 0.
  uint32_t count = 9;
  ASSERT_EQ(HX_OK, HXVideo_GetDeviceCount(&count));
  EXPECT_EQ(count, 0u);
  ASSERT_EQ(HX_OK, HX_Exit());
  CameraSystem_Set(&cameras);
}

TEST_F(VideoEngine, UnpluggingTheDefaultCameraSelectsTheNext) {
  cameras.AddCamera({"Front", CifFormats()});
  cameras.AddCamera({"Desk", CifFormats()});
  tVideoEngine::Register();
  ASSERT_EQ(HX_OK, HX_Init());
  tNotes notes;
  ASSERT_EQ(HX_OK, HX_SetNotificationHandler(&tNotes::Note, &notes));
  auto* video = static_cast<tVideoEngine*>(hx::Current().engine->GetVideo());
  tCameraSink sink;
  ASSERT_EQ(video->GetVideoSource()->AddSink(&sink, 1, false), 0);
  ASSERT_TRUE(sink.WaitCamera(0));
  // Taken before the camera goes, because the notifications carry the removed camera's handle
  // while GetDefaultHandle moves on to the next one.
  const uint64_t front = video->GetDefaultHandle();
  cameras.Unplug(0);
  // The next refresh (every 5000 ms) finds the camera gone.
  ASSERT_TRUE(sink.WaitCamera(1));
  EXPECT_EQ(DefaultName(), "0. Desk");  // names carry the position in the list
  EXPECT_EQ(State(), 1u);
  const std::string h = std::to_string(front);
  std::vector<std::string> removal;
  // Notifications may arrive later than the new camera's frames, so they are polled for up to 5 s.
  // The list is rebuilt from a full snapshot on each pass, which keeps entries from being counted
  // twice. rfind with position 0 tests for a prefix and so picks out this camera's 6002 and 6016
  // entries.
  for (int i = 0; i < 500 && removal.size() < 3; ++i) {
    removal.clear();
    for (const std::string& s : notes.Seen())
      if (s.rfind("6002 " + h, 0) == 0 || s.rfind("6016 " + h, 0) == 0) removal.push_back(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The order matters: first a 6002 without text, then a 6002 with the name the camera had while
  // listed, then a 6016 without text.
  EXPECT_EQ(removal, (std::vector<std::string>{"6002 " + h + " ", "6002 " + h + " 0. Front",
                                               "6016 " + h + " "}));
  uint32_t count = 0;
  ASSERT_EQ(HX_OK, HXVideo_GetDeviceCount(&count));
  EXPECT_EQ(count, 1u);
  video->GetVideoSource()->RemoveSink(&sink, 1);
  HX_SetNotificationHandler(nullptr, nullptr);
  ASSERT_EQ(HX_OK, HX_Exit());  // no delivery to the notes after this
}

// Packs four characters into one code with the first in the top byte: 'y', '4', '2', '0' gives
// 0x79343230. The cast to uint8_t comes before the widening, so a negative char cannot spread its
// sign over the upper bits.
constexpr uint32_t OSType(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 |
         uint32_t(uint8_t(d));
}

TEST_F(VideoEngine, TheDefaultCamerasFormatsSizesAndRates) {
  auto format = [](uint32_t pixel, uint32_t w, uint32_t h) {
    tCameraFormat f;
    f.pixelFormat = pixel, f.width = w, f.height = h, f.videoSupportedFrameRateRanges = {{5, 30}};
    return f;
  };
  // I420, NV12, I420: NV12 is not listed, the two I420 give one C format.
  cameras.AddCamera(
      {"Cam",
       {format(OSType('y', '4', '2', '0'), 640, 480), format(kCameraPixelNV12, 640, 480),
        format(OSType('y', '4', '2', '0'), 320, 240), format(kCameraPixelYUYV, 1280, 720)}});
  tVideoEngine::Register();
  ASSERT_EQ(HX_OK, HX_Init());
  void* source = nullptr;
  ASSERT_EQ(HX_OK, HXVideoSource_GetDefault(&source));
  EXPECT_NE(source, nullptr);
  uint32_t formats[8] = {};
  uint32_t count = 8;
  EXPECT_EQ(HX_E_FAIL,
            HXVideo_EnumFrameFormats(formats, &count));  // the default camera is not open yet
  ASSERT_EQ(HX_OK, HXVideoSource_SetDefault(source));    // the same source, now opened
  ASSERT_EQ(HX_OK, HXVideo_EnumFrameFormats(formats, &count));
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(formats[0], 0u);  // I420
  EXPECT_EQ(formats[1], 5u);  // YUYV
  // The count goes in as the capacity of the array and comes back as the number written, so with
  // room for one the second format is left out without an error.
  count = 1;
  ASSERT_EQ(HX_OK, HXVideo_EnumFrameFormats(formats, &count));
  EXPECT_EQ(count, 1u);
  // Sizes are counted once across formats: 640 × 480 appears twice among the four formats, which
  // leaves three. They are listed from the largest down, so 1280 is at index 0, 320 at index 2,
  // and index 3 is past the end.
  ASSERT_EQ(HX_OK, HXVideo_GetFrameSizeCount(&count));
  ASSERT_EQ(count, 3u);
  _HX_tSize size = {};
  ASSERT_EQ(HX_OK, HXVideo_EnumFrameSize(0, &size));
  EXPECT_EQ(size.width, 1280u);
  ASSERT_EQ(HX_OK, HXVideo_EnumFrameSize(2, &size));
  EXPECT_EQ(size.width, 320u);
  EXPECT_EQ(HX_E_FAIL, HXVideo_EnumFrameSize(3, &size));
  // Rates are asked for per size. The camera's range of 5 to 30 is offered as one single rate, 15.
  ASSERT_EQ(HX_OK, HXVideo_GetFrameRateCount(&size, &count));
  EXPECT_EQ(count, 1u);
  float rate = 0;
  ASSERT_EQ(HX_OK, HXVideo_EnumFrameRate(&size, 0, &rate));
  EXPECT_EQ(rate, 15.0f);
  // One of the sizes the camera offers, so it is taken exactly and both the general getter and the
  // one for a source read it back.
  const _HX_tSize cif = {640, 480};
  ASSERT_EQ(HX_OK, HXVideo_SetCaptureFrameSize(&cif));
  ASSERT_EQ(HX_OK, HXVideo_GetCaptureFrameSize(&size));
  EXPECT_EQ(size.width, 640u);
  EXPECT_EQ(size.height, 480u);
  ASSERT_EQ(HX_OK, HXVideoSource_GetFrameSize(source, &size));
  EXPECT_EQ(size.width, 640u);
}

TEST_F(VideoEngine, SwitchingCamerasWhileTheMainLoopMakesHXCallsDoesNotHang) {
  cameras.AddCamera({"Front", CifFormats()});
  cameras.AddCamera({"Desk", CifFormats()});
  tVideoEngine::Register();
  ASSERT_EQ(HX_OK, HX_Init());
  auto* video = static_cast<tVideoEngine*>(hx::Current().engine->GetVideo());
  tCameraSink sink;
  ASSERT_EQ(video->GetVideoSource()->AddSink(&sink, 1, false), 0);
  std::atomic<uint32_t> ticks{0};
  tiMainLoopTimer* mainLoop = MainLoopTimer_Get();
  // Token 0 would mean that nothing was installed. The callback keeps a pointer to ticks, so the
  // timer has to be removed before this function returns.
  const uint64_t token = mainLoop->Install(MediaManagerTick, &ticks, 1);
  ASSERT_NE(token, 0u);
  // Switches between the two cameras while the timer callback runs. The checks below rely on the
  // last switch ending on "1. Desk".
  SwitchCamerasUnderWatchdog("0. Front", "1. Desk", ticks);
  mainLoop->Remove(token);
  // Without a single tick the main loop would have made no calls during the switching, and
  // finishing it would prove nothing.
  EXPECT_GT(ticks.load(), 0u);
  EXPECT_EQ(DefaultName(), "1. Desk");
  ASSERT_TRUE(sink.WaitCamera(1));
  // The sink is a local, so it must leave the source here: TearDown closes the engine only after
  // the sink is gone.
  video->GetVideoSource()->RemoveSink(&sink, 1);
}

// Supplies the pictures of an application camera: 352 × 288 pixels of 3 bytes, 304128 bytes in
// all, each set to 99. There is no camera code in them, so sinks can count these frames but not
// read a number from them.
struct tAppFeed {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(352 * 288 * 3, 99);
  std::atomic<int> calls{0};
  // Hands out a pointer to the feed's own buffer instead of copying into the image. The feed
  // therefore has to outlive the device, and the tests take the callback back before it goes out
  // of scope.
  static void Fill(void* context, _HX_tImage* image) {
    auto* f = static_cast<tAppFeed*>(context);
    ++f->calls;
    image->planes[0] = f->pixels.data();
  }
};

// Keeps what the last hook call reported. The format starts at 99, so the expected value can only
// come from a call.
struct tHookSeen {
  std::atomic<int> frames{0};
  std::atomic<uint64_t> camera{0};
  std::atomic<uint32_t> kind{0}, width{0}, format{99};
  static void Hook(_HX_tVideoDataHookParams* p) {
    auto* self = static_cast<tHookSeen*>(p->user);
    self->kind = p->kind, self->camera = p->channel, self->width = p->image.size.width,
    self->format = p->image.format;
    // Counted after the fields are stored, so a reader who sees a count above 0 also finds the
    // fields filled.
    ++self->frames;
  }
};

TEST_F(VideoEngine, AnApplicationCameraAndTheCaptureHook) {
  cameras.AddCamera({"Front", CifFormats()});
  tVideoEngine::Register();
  ASSERT_EQ(HX_OK, HX_Init());
  tAppFeed feed;
  ASSERT_EQ(HX_OK, HXVideo_SetCaptureDeviceInputCallback("App", &tAppFeed::Fill, &feed));
  uint32_t count = 0;
  ASSERT_EQ(HX_OK, HXVideo_GetDeviceCount(&count));
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(Name(1), "App");             // after the physical cameras
  EXPECT_EQ(DefaultName(), "0. Front");  // never chosen by itself
  tHookSeen hook;
  // The hook is registered before the application camera is chosen, so it is in place when the
  // first frame arrives. The 1 comes back as the kind in the hook's parameters.
  ASSERT_EQ(HX_OK, HXVideo_VideoDataHook_Register(nullptr, 1, &tHookSeen::Hook, &hook));
  ASSERT_EQ(HX_OK, HXVideo_SetCaptureDevice("App"));
  auto* video = static_cast<tVideoEngine*>(hx::Current().engine->GetVideo());
  tCameraSink sink;
  ASSERT_EQ(video->GetVideoSource()->AddSink(&sink, 1, false), 0);
  // The sink and the hook are fed separately, so the wait of up to 10 s goes on until both have
  // had three frames.
  for (int i = 0; i < 1000 && (sink.frames < 3 || hook.frames < 3); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(sink.frames.load(), 3);
  EXPECT_GE(hook.frames.load(), 3);
  EXPECT_EQ(hook.kind.load(), 1u);
  // For the capture hook the channel field carries the handle of the camera, not of a channel.
  EXPECT_EQ(hook.camera.load(), video->GetDefaultHandle());
  EXPECT_EQ(hook.width.load(), 352u);
  EXPECT_EQ(hook.format.load(), 3u);  // BGR24
  EXPECT_GT(feed.calls.load(), 0);
  float rate = 0;
  ASSERT_EQ(HX_OK, HXVideo_GetCaptureFrameRate(&rate));
  EXPECT_GT(rate, 5.0f);
  uint32_t formats[4];
  count = 4;
  ASSERT_EQ(video->GetCaptureManager()->OpenCamera(video->GetDefaultHandle()), 0u);  // reads them
  ASSERT_EQ(HX_OK, HXVideo_EnumFrameFormats(formats, &count));
  EXPECT_EQ(count, 1u);
  ASSERT_EQ(HX_OK, HXVideo_SetCaptureFrameRate(10.0f));
  // New parameters of the application's camera: its formats are read anew.
  count = 4;
  ASSERT_EQ(HX_OK, HXVideo_EnumFrameFormats(formats, &count));
  EXPECT_EQ(count, 0u);
  video->GetVideoSource()->RemoveSink(&sink, 1);
  // Unregistering takes the same four values as registering. The repeat below is refused because
  // the entry is already gone.
  EXPECT_EQ(HX_OK, HXVideo_VideoDataHook_Unregister(nullptr, 1, &tHookSeen::Hook, &hook));
  EXPECT_EQ(HX_E_BAD_ARGUMENT,
            HXVideo_VideoDataHook_Unregister(nullptr, 1, &tHookSeen::Hook, &hook));
  // A null callback under the same name removes the application camera. The hook and the sink were
  // detached first, so nothing points to this test's locals any more.
  ASSERT_EQ(HX_OK, HXVideo_SetCaptureDeviceInputCallback("App", nullptr, nullptr));
  ASSERT_EQ(HX_OK, HXVideo_GetDeviceCount(&count));
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(DefaultName(), "0. Front");  // the application's camera went: the next one
}

TEST_F(VideoEngine, UnpluggingAV4l2CameraWhileCapturingSelectsTheNext) {
  tFakeV4l2Device fake;
  for (uint32_t i = 0; i < 2; ++i) {
    tFakeV4l2Device::tNode node;
    // The nodes become /dev/video0 and /dev/video2, so the number in the path is not the position
    // in the list.
    node.path = "/dev/video" + std::to_string(2 * i);
    node.card = i ? "USB Camera B" : "USB Camera A";
    node.bus = "usb-" + std::to_string(i);
    tCameraFormat f;
    f.pixelFormat = kCameraPixelYUYV, f.width = 352, f.height = 288, f.videoSupportedFrameRateRanges = {{30, 30}};
    node.formats = {f};
    // Captures i by value because the producer runs long after the loop has ended. It draws the
    // camera number and the frame number into the picture and packs it in the node's YUYV format.
    // The sink reads codes from format 0 only, so the frames also have to be converted on their
    // way to it.
    node.producer = [i](const tCameraFormat& format, uint32_t frame) {
      tCameraPatternPicture p;
      CameraPattern_Draw(i, frame, format.width, format.height, &p);
      return CameraPattern_Pack(p, format.pixelFormat, nullptr);
    };
    fake.AddNode(node);
  }
  // Built on the calls of the fake device and declared after it, so it is destroyed first.
  tV4l2CameraSystem v4l2(fake.Calls());
  CameraSystem_Set(&v4l2);
  tVideoEngine::Register();
  ASSERT_EQ(HX_OK, HX_Init());
  tNotes notes;
  ASSERT_EQ(HX_OK, HX_SetNotificationHandler(&tNotes::Note, &notes));
  auto* video = static_cast<tVideoEngine*>(hx::Current().engine->GetVideo());
  EXPECT_EQ(DefaultName(), "0. USB Camera A");
  tCameraSink sink;
  ASSERT_EQ(video->GetVideoSource()->AddSink(&sink, 1, false), 0);
  ASSERT_TRUE(sink.WaitCamera(0));
  const std::string h = std::to_string(video->GetDefaultHandle());
  // No refresh is asked for here. The engine has to notice the loss by itself within the 10 s that
  // WaitCamera allows.
  fake.Unplug("/dev/video0");
  ASSERT_TRUE(sink.WaitCamera(1));
  EXPECT_EQ(DefaultName(), "0. USB Camera B");
  std::vector<std::string> removal;
  for (int i = 0; i < 500 && removal.size() < 3; ++i) {
    removal.clear();
    for (const std::string& seen : notes.Seen())
      if (seen.rfind("6002 " + h, 0) == 0 || seen.rfind("6016 " + h, 0) == 0)
        removal.push_back(seen);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(removal, (std::vector<std::string>{"6002 " + h + " ", "6002 " + h + " 0. USB Camera A",
                                               "6016 " + h + " "}));
  video->GetVideoSource()->RemoveSink(&sink, 1);
  HX_SetNotificationHandler(nullptr, nullptr);
  ASSERT_EQ(HX_OK, HX_Exit());
  // Checked after HX_Exit: neither the unplugged camera nor the one that took over may leave its
  // device file open.
  EXPECT_EQ(fake.OpenFiles(), 0);
}

// A channel that notes the capture-change notices it gets and asks the
// capture for a size when one is set.
struct tNoticeLog {
  std::mutex lock;
  std::vector<std::pair<uint32_t, uint32_t>> notices;  // channel kind, flags
  uint32_t askWidth = 0, askHeight = 0;
  // Moves the notices out and leaves the log empty, so each check sees just those that came since
  // the previous Take.
  std::vector<std::pair<uint32_t, uint32_t>> Take() {
    std::lock_guard<std::mutex> hold(lock);
    return std::move(notices);
  }
};
// Global because the ports are made by a plain function that gets only the engine and an id, with
// no place for a pointer to a log.
tNoticeLog g_notices;

class tNoticePort : public tEngineChannelPort {
 public:
  using tEngineChannelPort::tEngineChannelPort;
  // Answers with the wanted size for video channels and 0 × 0 for others. A size of 0 means that
  // the channel asks for none.
  void GetCaptureSize(uint32_t* width, uint32_t* height) override {
    std::lock_guard<std::mutex> hold(g_notices.lock);
    *width = m_kind & kVideo ? g_notices.askWidth : 0;
    *height = m_kind & kVideo ? g_notices.askHeight : 0;
  }
  // Logged by channel kind, so a notice that reached a voice channel would show up in the
  // comparison.
  void NotifyCaptureChanged(uint32_t flags) override {
    std::lock_guard<std::mutex> hold(g_notices.lock);
    g_notices.notices.push_back({m_kind, flags});
  }
};

// Has the plain function form that SetChannelFactory takes.
tEngineChannelPort* MakeNoticePort(VoiceVideoEngine* engine, uint64_t id) { return new tNoticePort(engine, id); }

TEST_F(VideoEngine, CaptureChangesReachTheVideoChannels) {
  cameras.AddCamera({"Cam", CifFormats()});
  tVideoEngine::Register();
  ASSERT_EQ(HX_OK, HX_Init());
  VoiceVideoEngine* engine = hx::Current().engine;
  // The factory is used when a channel is created, so it must be set before the three channels
  // below are made.
  engine->SetChannelFactory(&MakeNoticePort);
  void *voice = nullptr, *videoA = nullptr, *videoB = nullptr;
  ASSERT_EQ(HX_OK, HXVoice_CreateChannel(&voice));
  ASSERT_EQ(HX_OK, HXVideo_CreateChannel(&videoA));
  ASSERT_EQ(HX_OK, HXVideo_CreateChannel(&videoB));
  // One entry per video channel: kind 2 with flag 16. The voice channel must not appear.
  const std::vector<std::pair<uint32_t, uint32_t>> bothVideo = {{2, 16}, {2, 16}};
  // The engine's own call: video channels only, with the flags as given.
  engine->NotifyCaptureChanged(0x40);
  EXPECT_EQ(g_notices.Take(), (std::vector<std::pair<uint32_t, uint32_t>>{{2, 0x40}, {2, 0x40}}));
  void* source = nullptr;
  ASSERT_EQ(HX_OK, HXVideoSource_GetDefault(&source));
  ASSERT_EQ(HX_OK, HXVideoSource_SetDefault(source));  // opens the default camera
  // Drops the notices that opening the camera may have caused, so that the next check sees the
  // size change alone.
  g_notices.Take();
  // No channel asks for a size: the size the camera takes is told to the
  // video channels (16).
  const _HX_tSize cif = {352, 288};
  ASSERT_EQ(HX_OK, HXVideo_SetCaptureFrameSize(&cif));
  EXPECT_EQ(g_notices.Take(), bothVideo);
  // A channel that asks for a size takes it itself: no notice.
  {
    // The lock is held in a block of its own. Setting the frame size asks the channels through
    // GetCaptureSize, which takes the same mutex, so holding it across that call would block for
    // good.
    std::lock_guard<std::mutex> hold(g_notices.lock);
    g_notices.askWidth = 352, g_notices.askHeight = 288;
  }
  ASSERT_EQ(HX_OK, HXVideo_SetCaptureFrameSize(&cif));
  EXPECT_TRUE(g_notices.Take().empty());
  {
    std::lock_guard<std::mutex> hold(g_notices.lock);
    g_notices.askWidth = g_notices.askHeight = 0;
  }
  // A channel gone before the notice is not called.
  ASSERT_EQ(HX_OK, HXVideo_DeleteChannel(videoB));
  // The same size as in the first call still brings a notice, so the remaining channel's single
  // entry shows that the deleted one was left out.
  ASSERT_EQ(HX_OK, HXVideo_SetCaptureFrameSize(&cif));
  EXPECT_EQ(g_notices.Take(), (std::vector<std::pair<uint32_t, uint32_t>>{{2, 16}}));
  EXPECT_EQ(HX_OK, HXVideo_DeleteChannel(videoA));
  EXPECT_EQ(HX_OK, HXVoice_DeleteChannel(voice));
}

// The capture manager's requests for play video, orientation, the property
// sheet and the capture format, through the engine's manager.
TEST_F(VideoEngine, CaptureManagerRequestsBesideTheCameraOnes) {
  cameras.AddCamera({"Front", CifFormats()});
  cameras.AddCamera({"Desk", CifFormats()});
  cameras.AddCamera({"Room", CifFormats()});
  tVideoEngine::Register();
  ASSERT_EQ(HX_OK, HX_Init());
  auto* video = static_cast<tVideoEngine*>(hx::Current().engine->GetVideo());
  tCaptureManager* manager = video->GetCaptureManager();
  ASSERT_NE(manager, nullptr);
  tAppFeed feed;
  ASSERT_EQ(HX_OK, HXVideo_SetCaptureDeviceInputCallback("App", &tAppFeed::Fill, &feed));
  const uint64_t front = video->GetDefaultHandle();
  ASSERT_NE(front, 0u);
  // A handle that belongs to no object. It separates the answer for an unknown source from the
  // answer for a known one in the wrong state.
  constexpr uint64_t kNothing = 0x7777;
  uint64_t handle = 0;
  // Play video: a record without a file name opens nothing (11), and no
  // source stays registered.
  alignas(8) uint8_t record[256] = {};
  auto* play = reinterpret_cast<_HXPlayVideo_tParams*>(record);
  // The two missing arguments have different answers: 1 for no place to put the handle, 3 for no
  // record.
  EXPECT_EQ(manager->CreatePlayVideo(nullptr, play), 1u);
  EXPECT_EQ(manager->CreatePlayVideo(&handle, nullptr), 3u);
  EXPECT_EQ(manager->CreatePlayVideo(&handle, play), 11u);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(manager->GetPlayVideoParams(front, play), 3u);  // a camera is no play video
  EXPECT_EQ(manager->SetPlayVideoParams(kNothing, play), 3u);
  EXPECT_EQ(manager->SetPlayVideoParams(front, nullptr), 3u);
  // Posted requests answer 0 whatever their handler finds.
  EXPECT_EQ(manager->SetCameraOrientation(kNothing, 90), 0u);
  EXPECT_EQ(manager->SetCameraOrientation(front, 90), 0u);
  EXPECT_EQ(manager->StopVideoSource(kNothing), 0u);
  // The property sheet: only of an open camera.
  tiCapturePropertyDialog* dialog = nullptr;
  // Three cases are told apart: an unknown handle gives 3, a camera that is not open gives 1, and
  // after the camera is opened below the call gives 0 and a dialog.
  EXPECT_EQ(manager->GetPropertyDialogCallback(kNothing, &dialog), 3u);
  EXPECT_EQ(manager->GetPropertyDialogCallback(front, &dialog), 1u);  // not open yet
  EXPECT_EQ(HXVideo_ShowCameraConfigDlg(nullptr), HX_E_FAIL);
  EXPECT_EQ(manager->SetCaptureFrameFormat(kNothing, 0), 1u);
  EXPECT_EQ(manager->SetCaptureFrameFormat(front, 0), 1u);  // not open
  ASSERT_EQ(HX_OK, HXVideo_SetCaptureDevice(""));           // opens it
  ASSERT_EQ(manager->GetPropertyDialogCallback(front, &dialog), 0u);
  ASSERT_NE(dialog, nullptr);
  // The virtual camera's dialog answers 19, and the C call below passes that number on unchanged
  // instead of turning it into one of its own errors.
  EXPECT_EQ(dialog->RunDialog(nullptr), 19u);
  EXPECT_EQ(HXVideo_ShowCameraConfigDlg(nullptr), 19);  // shown without the lock
  // Three cameras and the application's, at most two names.
  char names[2][tCaptureDeviceEnumerator::kNameSize];
  uint32_t count = 0;
  // Four devices are listed but there is room for two names. The count is what was written, not
  // the total.
  ASSERT_EQ(manager->UpdateDevices(names, 2, &count), 0u);
  EXPECT_EQ(count, 2u);
  char all[8][tCaptureDeviceEnumerator::kNameSize];
  ASSERT_EQ(manager->UpdateDevices(all, 8, &count), 0u);
  ASSERT_EQ(count, 4u);
  EXPECT_STREQ(all[3], "App");
  // Flags 0 and no name: the first camera listed.
  const tCaptureDeviceDesc unnamed = {0, nullptr};
  // Creating a camera that is already in the list returns the existing handle, not a second
  // object.
  ASSERT_EQ(manager->CreateCamera(&handle, &unnamed), 0u);
  EXPECT_EQ(handle, front);
  EXPECT_EQ(manager->CreateCamera(nullptr, &unnamed), 3u);
  ASSERT_EQ(HX_OK, HXVideo_SetCaptureDeviceInputCallback("App", nullptr, nullptr));
  ASSERT_EQ(HX_OK, HX_Exit());
  tVirtualCameraSystem none;
  CameraSystem_Set(&none);
  ASSERT_EQ(HX_OK, HX_Init());
  // HX_Init made a new engine, so the pointer has to be fetched again; the earlier one belonged to
  // the engine that was closed.
  video = static_cast<tVideoEngine*>(hx::Current().engine->GetVideo());
  // With an empty list there is no first camera to fall back on, so the same description that
  // worked above fails.
  EXPECT_EQ(video->GetCaptureManager()->CreateCamera(&handle, &unnamed), 1u);
  ASSERT_EQ(HX_OK, HX_Exit());
  CameraSystem_Set(&cameras);
}

TEST_F(VideoEngine, CaptureFormatStatePreprocessingPanTiltZoomAndPreview) {
  tCameraFormat yuyv;
  yuyv.pixelFormat = kCameraPixelYUYV, yuyv.width = 352, yuyv.height = 288, yuyv.videoSupportedFrameRateRanges = {{5, 30}};
  cameras.AddCamera({"Cam", {yuyv}});
  tVideoEngine::Register();
  ASSERT_EQ(HX_OK, HX_Init());
  alignas(8) uint8_t record[256] = {};
  auto* preview = reinterpret_cast<_HXVideo_tPreviewRender*>(record);
  // Capture cannot be switched through this call even though a camera is present. It runs
  // according to the use made of its source.
  EXPECT_EQ(HX_E_NOT_SUPPORTED, HXVideo_SetCaptureState(1));
  void* source = nullptr;
  ASSERT_EQ(HX_OK, HXVideoSource_GetDefault(&source));
  ASSERT_EQ(HX_OK, HXVideoSource_SetDefault(source));  // opened
  uint32_t format = 99;
  ASSERT_EQ(HX_OK, HXVideo_GetCaptureFrameFormat(&format));
  EXPECT_EQ(format, 5u);                                   // YUYV, the camera's
  EXPECT_EQ(HX_E_FAIL, HXVideo_SetCaptureFrameFormat(8));  // no such C format
  EXPECT_EQ(HX_OK, HXVideo_SetCaptureFrameFormat(5));
  EXPECT_EQ(HX_E_BAD_ARGUMENT, HXVideo_GetCaptureFrameFormat(nullptr));

  // Before anything is set the processing is off, the numbers are all 1 and the name is an empty
  // string rather than a null pointer.
  _HXVideo_tImagePreprocessParams p = {};
  ASSERT_EQ(HX_OK, HXVideo_GetImagePreprocessParam(&p));
  EXPECT_EQ(p.enable, 0);
  EXPECT_EQ(std::vector<int32_t>(p.values, p.values + 4), std::vector<int32_t>(4, 1));
  EXPECT_EQ(p.fifth, 1);
  EXPECT_EQ(p.sixth, 1);
  ASSERT_NE(p.name, nullptr);
  EXPECT_STREQ(p.name, "");
  std::string name(1500, 'n');
  _HXVideo_tImagePreprocessParams set = {1, {2, 3, 4, 5}, 6, 7, nullptr};
  // The null name alone makes the record unacceptable: the same values pass once a name is filled
  // in.
  EXPECT_EQ(HX_E_BAD_ARGUMENT, HXVideo_SetImagePreprocessParam(&set));
  set.name = name.c_str();
  ASSERT_EQ(HX_OK, HXVideo_SetImagePreprocessParam(&set));
  ASSERT_EQ(HX_OK, HXVideo_GetImagePreprocessParam(&p));
  EXPECT_EQ(p.enable, 1);
  EXPECT_EQ(std::vector<int32_t>(p.values, p.values + 4), (std::vector<int32_t>{2, 3, 4, 5}));
  EXPECT_EQ(p.sixth, 7);
  EXPECT_NE(p.name, set.name);  // the engine's own copy, cut to 1023
  EXPECT_EQ(std::string(p.name), name.substr(0, 1023));

  EXPECT_EQ(HX_E_FAIL, HXVideo_IsPTZSupported());  // the cameras report none
  EXPECT_EQ(HX_E_FAIL, HXVideo_UpdatePTZ(1, 1, 1));
  // Without the render library no sink can be made; an all-zero record
  // describes the missing preview.
  EXPECT_EQ(HX_OK, HXVideo_SetCaptureRender(nullptr));
  EXPECT_EQ(HX_E_FAIL, HXVideo_SetCaptureRender(preview));
  // Spoils the first byte, so the comparison with zeros below succeeds only if the call really
  // writes the record.
  record[0] = 0xee;
  EXPECT_EQ(HX_OK, HXVideo_GetCaptureRender(preview));
  EXPECT_EQ(std::vector<uint8_t>(record, record + sizeof(_HXVideo_tRenderParams)),
            std::vector<uint8_t>(sizeof(_HXVideo_tRenderParams), 0));

  // The running state, the stop and the deletion of a camera.
  uint8_t running = 9;
  // Handles travel as void pointers, and ToPointer makes one from a number. An unknown source is
  // refused, yet the output is still written: the 9 becomes 0.
  EXPECT_EQ(HX_E_BAD_ARGUMENT, HXVideoSource_IsRunning(hx::ToPointer(0x7777), &running));
  EXPECT_EQ(running, 0u);
  ASSERT_EQ(HX_OK, HXCamera_Start(source));  // the default already: not started
  ASSERT_EQ(HX_OK, HXVideoSource_IsRunning(source, &running));
  EXPECT_EQ(running, 0u);
  auto* video = static_cast<tVideoEngine*>(hx::Current().engine->GetVideo());
  // Started through the manager, because HXCamera_Start leaves the default camera as it is and
  // there would be nothing to stop.
  ASSERT_EQ(video->GetCaptureManager()->StartVideoSource(hx::Handle(source)), 0u);
  ASSERT_EQ(HX_OK, HXVideoSource_IsRunning(source, &running));
  EXPECT_EQ(running, 1u);
  ASSERT_EQ(HX_OK, HXCamera_Stop(source));
  // The stop is carried out after the call has returned, so the running state is polled for up to
  // 5 s.
  for (int i = 0; i < 500 && running; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(HX_OK, HXVideoSource_IsRunning(source, &running));
  }
  EXPECT_EQ(running, 0u);
  tNotes notes;
  ASSERT_EQ(HX_OK, HX_SetNotificationHandler(&tNotes::Note, &notes));
  ASSERT_EQ(HX_OK, HXCamera_Delete(source));
  void* next = nullptr;
  char text[64];
  // The deleted camera was the only one, so a walk from the start finds nothing, and its handle is
  // no longer accepted for a second deletion.
  EXPECT_EQ(HX_E_FAIL, HXCamera_GetNext(&next, text, sizeof text));
  EXPECT_EQ(HX_E_BAD_ARGUMENT, HXCamera_Delete(source));
  // The removal notice that carries the name. The others for this handle are ignored here, so any
  // number of them may come before it.
  const std::string removed = "6002 " + std::to_string(hx::Handle(source)) + " 0. Cam";
  bool seen = false;
  for (int i = 0; i < 500 && !seen; ++i) {
    for (const std::string& n : notes.Seen()) seen = seen || n == removed;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(seen);
  HX_SetNotificationHandler(nullptr, nullptr);

  // Without any camera.
  ASSERT_EQ(HX_OK, HX_Exit());
  tVirtualCameraSystem none;
  CameraSystem_Set(&none);
  ASSERT_EQ(HX_OK, HX_Init());
  // Without a camera these calls answer HX_E_NOT_INITIALIZED, while the same PTZ question gave
  // HX_E_FAIL when a camera was there. The configuration dialog is the exception and answers
  // HX_E_FAIL in both cases.
  EXPECT_EQ(HX_E_NOT_INITIALIZED, HXVideo_GetCaptureFrameFormat(&format));
  EXPECT_EQ(HX_E_NOT_INITIALIZED, HXVideo_SetCaptureFrameFormat(0));
  EXPECT_EQ(HX_E_NOT_INITIALIZED, HXVideo_IsPTZSupported());
  EXPECT_EQ(HX_E_NOT_INITIALIZED, HXVideo_SetCaptureRender(preview));
  EXPECT_EQ(HX_E_NOT_INITIALIZED, HXVideo_GetCaptureRender(preview));
  EXPECT_EQ(HX_E_FAIL, HXVideo_ShowCameraConfigDlg(nullptr));
  ASSERT_EQ(HX_OK, HX_Exit());
  CameraSystem_Set(&cameras);
}

// A channel's video input: a source of its own, on which the encoder side
// (here a frame counter) is a user.
struct tChannelInput {
  // The source is created with a reference that the destructor gives back. The frame counter is
  // added at once, so the input has a user before it is bound to any camera.
  tChannelInput() : input(new tVideoSource("tChannel")) {
    EXPECT_EQ(input->AddSink(&frames, 1, false), 0);
  }
  // Works from the outside in: first the input leaves its upstream source so that no more frames
  // come, then the counter is removed, and only then is the reference released. The counter is a
  // member and must still exist while it is attached.
  ~tChannelInput() {
    Unbind();
    input->RemoveSink(&frames, 1);
    input->Release();
  }
  // GetSource gives the source that currently feeds this input, which may no longer be the one it
  // was first bound to. It is null when unbound, so calling this again does no harm to the
  // destructor's own call.
  void Unbind() {
    if (tVideoSource* upstream = input->GetSource()) upstream->RemoveSink(input, 0);
  }
  tVideoSource* input;
  tCameraSink frames;
};

TEST_F(VideoEngine, ChannelsOnALostCameraFollowTheDefaultSource) {
  cameras.AddCamera({"Front", CifFormats()});
  cameras.AddCamera({"Desk", CifFormats()});
  tVideoEngine::Register();
  ASSERT_EQ(HX_OK, HX_Init());
  auto* video = static_cast<tVideoEngine*>(hx::Current().engine->GetVideo());
  tNotes notes;
  ASSERT_EQ(HX_OK, HX_SetNotificationHandler(&tNotes::Note, &notes));
  tChannelInput onDefault, onDesk, onFront;
  ASSERT_EQ(video->GetVideoSource()->AddSink(onDefault.input, 0, false), 0);
  void* desk = nullptr;
  char text[64];
  // The walk starts from a null handle and moves on one camera per call, so the second call gives
  // Desk.
  ASSERT_EQ(HX_OK, HXCamera_GetNext(&desk, text, sizeof text));
  ASSERT_EQ(HX_OK, HXCamera_GetNext(&desk, text, sizeof text));
  ASSERT_STREQ(text, "1. Desk");
  tObjectRef ref;
  ASSERT_TRUE(hx::Current().engine->GetRegistry()->Find(hx::Handle(desk), &ref, kObjectCamera));
  ASSERT_EQ(ref.As<tCameraObject>()->GetName(), "1. Desk");
  tVideoSource* deskSource = ref.As<tCameraObject>()->GetDevice()->GetVideoSource();
  // Gives the reference back before the unplugging, so the test does not keep the camera object
  // alive itself. The block for Front below ends for the same reason.
  ref.Reset(nullptr);
  ASSERT_EQ(deskSource->AddSink(onDesk.input, 0, false), 0);
  tVideoSource* frontSource = nullptr;
  {
    tObjectRef front;
    ASSERT_TRUE(hx::Current().engine->GetRegistry()->Find(video->GetDefaultHandle(), &front,
                                                          kObjectCamera));
    frontSource = front.As<tCameraObject>()->GetDevice()->GetVideoSource();
  }
  ASSERT_EQ(frontSource->AddSink(onFront.input, 0, false), 0);
  std::vector<tiVideoSink*> inputs = {onDefault.input, onDesk.input, onFront.input};
  // The engine calls this to visit the inputs of the channels. The lambda refers to the local
  // list, so it is taken away again before the test ends.
  video->SetChannelInputs([&](const std::function<void(tiVideoSink*)>& visit) {
    for (tiVideoSink* input : inputs) visit(input);
  });
  ASSERT_TRUE(onDesk.frames.WaitCamera(1));
  ASSERT_TRUE(onDefault.frames.WaitCamera(0));

  cameras.Unplug(1);
  // The inputs are checked right after this call without polling, so the lost camera's sinks must
  // have been moved to the default source by the time it returns.
  ASSERT_TRUE(video->RefreshDevices());
  EXPECT_EQ(onDesk.input->GetSource(), video->GetVideoSource());
  EXPECT_EQ(onFront.input->GetSource(), frontSource);  // still listed: left alone
  EXPECT_EQ(onDefault.input->GetSource(), video->GetVideoSource());
  // Reset so that the wait needs a frame that arrives from now on; an earlier value cannot satisfy
  // it.
  onDesk.frames.last = -1;
  EXPECT_TRUE(onDesk.frames.WaitCamera(0));  // the default camera's frames
  const std::string h = std::to_string(hx::Handle(desk));
  std::vector<std::string> removal;
  for (const std::string& s : notes.Seen())
    if (s.rfind("6002 " + h, 0) == 0 || s.rfind("6016 " + h, 0) == 0) removal.push_back(s);
  EXPECT_EQ(removal, (std::vector<std::string>{"6002 " + h + " ", "6002 " + h + " 1. Desk",
                                               "6016 " + h + " "}));
  // Without auto change a lost default camera leaves no default source and
  // the channels where they are.
  ASSERT_EQ(HX_OK, HXVideoSource_SetAutoChange(0));
  // Desk is plugged in again first, so there is a camera that could take over. That none is chosen
  // after Front goes is then due to the setting and not to an empty list.
  cameras.Plug(1);
  ASSERT_TRUE(video->RefreshDevices());
  cameras.Unplug(0);
  ASSERT_TRUE(video->RefreshDevices());
  EXPECT_EQ(DefaultName(), "error 2");
  EXPECT_EQ(onFront.input->GetSource(), frontSource);
  video->SetChannelInputs(nullptr);
  // Unbound while the engine and its sources still exist. The destructors then find no upstream
  // source to call.
  for (tChannelInput* c : {&onDefault, &onDesk, &onFront}) c->Unbind();
  HX_SetNotificationHandler(nullptr, nullptr);
  ASSERT_EQ(HX_OK, HX_Exit());  // no delivery to the notes after this
}

// With the video engine present: the video sources walk with their names,
// the codec list is the video engine's, a video channel's payload map takes
// the video codec names, and its decoder settings are kept and read back.
TEST_F(VideoEngine, SourcesCodecsPayloadNamesAndDecoderSettings) {
  cameras.AddCamera({"Front", {}});
  cameras.AddCamera({"Desk", {}});
  tVideoEngine::Register();
  ASSERT_EQ(HX_OK, HX_Init());
  std::vector<std::string> names;
  // A null handle starts the walk, and the call that fails at the end sets it back to null, so the
  // variable is ready for another walk.
  void* source = nullptr;
  char text[64];
  while (HXVideoSource_GetNext(&source, text, sizeof text) == HX_OK) names.push_back(text);
  EXPECT_EQ(names, (std::vector<std::string>{"0. Front", "1. Desk"}));
  EXPECT_EQ(source, nullptr);
  void* nothing = reinterpret_cast<void*>(uintptr_t(0x7777));
  ASSERT_EQ(HX_OK, HXVideoSource_GetNext(&nothing, text, 4));
  EXPECT_STREQ(text, "0. ");  // from the first, cut to the buffer

  uint32_t count = 0;
  ASSERT_EQ(HX_OK, HXVideo_GetCodecsCount(&count));
  std::vector<std::string> codecs;
  // Collects the names by index. The check below asks only that certain codecs are present, so
  // further ones or another order do not matter.
  for (uint32_t i = 0; i < count; ++i) {
    _HXVideo_tCodecParams c{};
    ASSERT_EQ(HX_OK, HXVideo_GetCodecParams(i, &c)) << i;
    ASSERT_NE(c.name, nullptr);
    codecs.push_back(c.name);
  }
  for (const char* want : {"NORVAN H.263+", "NORVAN H.264", "NORVAN H.264#1", "NORVAN H.264#2", "NORVAN H.264#3",
                           "NORVAN H.264#4", "VP8"})
    EXPECT_NE(std::find(codecs.begin(), codecs.end(), want), codecs.end()) << want;
  _HXVideo_tCodecParams past{};
  // The count itself is the first index past the end.
  EXPECT_EQ(HX_E_FAIL, HXVideo_GetCodecParams(count, &past));

  void* channel = nullptr;
  ASSERT_EQ(HX_OK, HXVideo_CreateChannel(&channel));
  // Local entries are read back through the in array and remote ones through the out array. The
  // four names cover two video codecs and two others that a video channel also accepts.
  const _HX_tRTPMapEntry local[] = {
      {"NORVAN H.264#2", 104, 90000}, {"VP8", 107, 90000}, {"norvan-ars", 124, 1000}, {"norvan-fec", 125, 90000}};
  // Odd capitals on purpose: names are matched without regard to case and read back in the codec's
  // own spelling, "NORVAN H.264#2".
  const _HX_tRTPMapEntry remote[] = {{"nORVAN h.264#2", 99, 90000}};
  ASSERT_EQ(HX_OK, HXVideo_SetRTPPayloadMapping(channel, local, 4, remote, 1));
  _HX_tRTPMapEntry in[16], out[16];
  // Capacities on the way in, numbers of entries on the way out.
  uint32_t inCount = 16, outCount = 16;
  ASSERT_EQ(HX_OK, HXVideo_GetRTPPayloadMapping(channel, in, &inCount, out, &outCount));
  ASSERT_EQ(inCount, 4u);
  ASSERT_EQ(outCount, 1u);
  EXPECT_STREQ(out[0].name, "NORVAN H.264#2");
  EXPECT_EQ(out[0].payloadType, 99);
  std::vector<std::string> inNames;
  for (uint32_t i = 0; i < inCount; ++i) inNames.push_back(std::to_string(in[i].payloadType) + " " + in[i].name);
  // Sorted because this check does not depend on the order in which the entries are read back.
  std::sort(inNames.begin(), inNames.end());
  EXPECT_EQ(inNames, (std::vector<std::string>{"104 NORVAN H.264#2", "107 VP8", "124 norvan-ars", "125 norvan-fec"}));
  // A voice codec's name, or one nobody has, is refused and changes nothing.
  for (const char* name : {"PCMU", "H999"}) {
    // The valid entry comes first, so an implementation that stored entries as it went would leave
    // payload type 96 behind. The whole list has to be refused.
    const _HX_tRTPMapEntry bad[] = {{"VP8", 96, 90000}, {name, 0, 8000}};
    EXPECT_EQ(HX_E_BAD_ARGUMENT, HXVideo_SetRTPPayloadMapping(channel, bad, 2, remote, 1)) << name;
  }
  // The earlier read left 4 and 1 here, which would now be taken as the capacities.
  inCount = outCount = 16;
  ASSERT_EQ(HX_OK, HXVideo_GetRTPPayloadMapping(channel, in, &inCount, out, &outCount));
  EXPECT_EQ(inCount, 4u);

  // Each row works on the state the rows before it left. The mask chooses which fields are set,
  // and flagMask which flag bits are touched: flags 9 with flag 0 under mask 8 become 1, then flag
  // 2 under mask 2 makes 3. The mask read back is 0xF0 until flags have been set once, then 0xF1.
  struct {
    _HXVideo_tDecodeSettings set;
    _HXVideo_tDecodeSettings read;
  } steps[] = {
      // The channel's own: jitter buffer 10..2000 ms, retransmission 1000 and 2000 ms.
      {{0, 0, 0, 0, 0, 0, 0}, {0xF0, 0, 0, 10, 2000, 1000, 2000}},
      // As a stream starts: flags deblocking and no freeze.
      {{241, 9, 15, 10, 3000, 500, 1000}, {0xF1, 9, 15, 10, 3000, 500, 1000}},
      // One flag changed, the others kept.
      {{1, 0, 8, 0, 0, 0, 0}, {0xF1, 1, 15, 10, 3000, 500, 1000}},
      {{1, 2, 2, 0, 0, 0, 0}, {0xF1, 3, 15, 10, 3000, 500, 1000}},
      // The retransmission pair alone.
      {{0xC0, 0, 0, 0, 0, 700, 1500}, {0xF1, 3, 15, 10, 3000, 700, 1500}},
  };
  for (const auto& step : steps) {
    // The first row has an empty mask, so nothing is set and the channel's own starting values are
    // read.
    if (step.set.mask) ASSERT_EQ(HX_OK, HXVideo_SetDecodeSettings(channel, 0, &step.set));
    _HXVideo_tDecodeSettings got{};
    // The mask goes in as the request for the fields wanted, here every bit, and comes back with
    // those that were filled in.
    got.mask = 0xFF;
    ASSERT_EQ(HX_OK, HXVideo_GetDecodeSettings(channel, 0, &got));
    EXPECT_EQ(got.mask, step.read.mask);
    EXPECT_EQ(got.flags, step.read.flags);
    EXPECT_EQ(got.flagMask, step.read.flagMask);
    EXPECT_EQ(got.jbMinSize, step.read.jbMinSize);
    EXPECT_EQ(got.jbMaxSize, step.read.jbMaxSize);
    EXPECT_EQ(got.rtxJbDelay, step.read.rtxJbDelay);
    EXPECT_EQ(got.rtxTime, step.read.rtxTime);
  }
  const _HXVideo_tDecodeSettings one{0x40, 0, 0, 0, 0, 800, 0};
  EXPECT_EQ(HX_RESULT(16), HXVideo_SetDecodeSettings(channel, 5, &one));  // no such participant
  EXPECT_EQ(HX_OK, HXVideo_DeleteChannel(channel));
}

}  // namespace
