// The camera object over virtual cameras: naming, format and rate choice,
// frames in every format, pause, unplug and plug, and stopping while a
// delivery waits.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/avfoundation/av_capture_wrapper.h"
#include "platform/avfoundation/virtual_camera_system.h"
#include "tests/platform/avfoundation/camera_test_support.h"

namespace {

// Takes whole ranges as {lowest, highest}, so a format can offer a span such as 5 to 30 or, with
// equal ends, one fixed rate.
tCameraFormat Format(uint32_t pixel, uint32_t w, uint32_t h, std::vector<tCameraRateRange> rates) {
  tCameraFormat f;
  f.pixelFormat = pixel, f.width = w, f.height = h, f.videoSupportedFrameRateRanges = std::move(rates);
  return f;
}

// Number and name must both match. The number counts from 0 while the names count from 1, so "1.
// Virtual Camera 2" is a match. "2. Virtual Camera 2" has a known name at the wrong position and
// falls back to camera 0, as does a name without a number.
TEST(VirtualCameras, NumberedNamesPickTheCameraAndOthersTheDefault) {
  tVirtualCameraSystem cameras(2);
  struct {
    const char* name;
    uint32_t camera;
  } cases[] = {{"0. Virtual Camera 1", 0},
               {"1. Virtual Camera 2", 1},
               {"2. Virtual Camera 2", 0},
               {"Nothing", 0}};
  for (const auto& c : cases) {
    tFrameRecorder recorder;
    AVCaptureWrapper camera(&recorder, &cameras);
    ASSERT_TRUE(camera.openCamera(c.name)) << c.name;
    uint32_t w = 320, h = 240;
    ASSERT_TRUE(camera.setFrameFormat(15, &w, &h));
    ASSERT_TRUE(camera.start());
    ASSERT_TRUE(recorder.WaitFrames(1));
    camera.close();
    // The camera number comes from the code strip in the picture, so it proves which camera
    // delivered the frame and not merely which name was accepted.
    const tSeenFrame f = recorder.Frames().front();
    ASSERT_TRUE(f.coded);
    EXPECT_EQ(f.camera, c.camera) << c.name;
  }
  tFrameRecorder recorder;
  AVCaptureWrapper camera(&recorder, &cameras);
  // A null name is refused even with cameras present, whereas an unknown name opens the default.
  // With no cameras at all there is no default, so a well-formed name fails too.
  EXPECT_FALSE(camera.openCamera(nullptr));
  tVirtualCameraSystem none;
  AVCaptureWrapper nothing(&recorder, &none);
  EXPECT_FALSE(nothing.openCamera("0. Virtual Camera 1"));
  // A 300-letter name with its number in front must come out cut to 254 characters.
  EXPECT_EQ(AVCaptureWrapper::DeviceName(3, std::string(300, 'x')).size(), 254u);
}

TEST(VirtualCameras, NearestSizeAndRateUpTo30) {
  tVirtualCameraSystem cameras;
  cameras.AddCamera({"Sizes",
                     {Format(kCameraPixelNV12, 800, 600, {{5, 30}}),
                      Format(kCameraPixelNV12, 640, 360, {{5, 30}}),
                      Format(kCameraPixelYUYV, 640, 480, {{5, 30}})}});
  // The wider range comes first, so taking the top of the first range unchecked would give 60
  // instead of the expected 30. The next camera offers just 24, which must be kept and not raised
  // to 30.
  cameras.AddCamera({"Fast", {Format(kCameraPixelNV12, 640, 480, {{5, 60}, {5, 30}})}});
  cameras.AddCamera({"Film", {Format(kCameraPixelNV12, 640, 480, {{24, 24}})}});
  tFrameRecorder recorder;
  AVCaptureWrapper camera(&recorder, &cameras);
  ASSERT_TRUE(camera.openCamera("0. Sizes"));
  std::vector<tVideoFrameFormatEx> formats;
  camera.EnumFormats(&formats);
  ASSERT_EQ(formats.size(), 3u);
  EXPECT_EQ(formats[2].format, 12);
  uint32_t w = 640, h = 480;
  // The distance is the width difference plus the height difference: 0 + 120 against 160 + 120.
  // The exact 640×480 exists only as YUYV and must not win, because the pixel format asked for
  // comes first.
  ASSERT_TRUE(camera.setFrameFormat(15, &w, &h));  // 640×360 is 120 away, 800×600 280
  EXPECT_EQ(w, 640u);
  EXPECT_EQ(h, 360u);
  tVideoFrameFormatEx active;
  // The active format can be read once it is set, before any start.
  ASSERT_TRUE(camera.GetActiveFormat(&active));
  EXPECT_EQ(active.format, 15);
  EXPECT_EQ(active.height, 360u);
  EXPECT_FALSE(camera.setFrameFormat(13, &w, &h));  // no UYVY
  struct {
    const char* name;
    double rate;
  } rates[] = {{"1. Fast", 30}, {"2. Film", 24}};
  for (const auto& r : rates) {
    // Opens another camera on an object that is already open, without a close between, so
    // openCamera has to replace the old one.
    ASSERT_TRUE(camera.openCamera(r.name));
    // setFrameFormat writes the chosen size back, so the wish must be restored: after the first
    // camera h is 360.
    w = 640, h = 480;
    ASSERT_TRUE(camera.setFrameFormat(15, &w, &h));
    EXPECT_DOUBLE_EQ(camera.activeRate(), r.rate) << r.name;
  }
}

TEST(VirtualCameras, EveryFormatArrivesWithItsCodeAndRisingFrames) {
  tVirtualCameraSystem cameras(1);
  struct {
    int32_t code;
    // Pitch is the first plane's bytes per row: 640 * 1 for NV12 (15), 320 * 2 for UYVY (13), 1280
    // * 2 for YUYV (12) and 320 * 4 for BGRA (8). MJPEG (21) has none, but its second plane
    // pointer is set, as it marks the end of the data.
    uint32_t width, height, pitch;
    bool secondPlane;
  } cases[] = {{15, 640, 480, 640, true},
               {13, 320, 240, 640, false},
               {12, 1280, 720, 2560, false},
               {8, 320, 240, 1280, false},
               {21, 640, 480, 0, true}};
  for (const auto& c : cases) {
    tFrameRecorder recorder;
    AVCaptureWrapper camera(&recorder, &cameras);
    ASSERT_TRUE(camera.openCamera("0. Virtual Camera 1"));
    uint32_t w = c.width, h = c.height;
    ASSERT_TRUE(camera.setFrameFormat(c.code, &w, &h)) << c.code;
    ASSERT_TRUE(camera.start());
    ASSERT_TRUE(recorder.WaitFrames(3)) << c.code;
    camera.stop();
    const std::vector<tSeenFrame> frames = recorder.Frames();
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i].format, c.code);
      EXPECT_EQ(frames[i].width, c.width);
      EXPECT_EQ(frames[i].height, c.height);
      EXPECT_EQ(frames[i].pitch0, c.pitch);
      EXPECT_EQ(frames[i].secondPlane, c.secondPlane);
      if (c.code == 21) {
        EXPECT_GT(frames[i].mjpegBytes, 1000u);
        // The recorder reads no code from MJPEG, so the checks below do not apply to it.
        continue;
      }
      ASSERT_TRUE(frames[i].coded) << c.code;
      if (i) {
        // Stricter than rising: consecutive records must carry consecutive numbers, so one dropped
        // or repeated frame fails here.
        EXPECT_EQ(frames[i].frame, frames[i - 1].frame + 1) << c.code;
      }
    }
  }
}

TEST(VirtualCameras, PauseUnplugAndPlug) {
  tVirtualCameraSystem cameras(2);
  tFrameRecorder recorder;
  AVCaptureWrapper camera(&recorder, &cameras);
  ASSERT_TRUE(camera.openCamera("1. Virtual Camera 2"));
  uint32_t w = 320, h = 240;
  ASSERT_TRUE(camera.setFrameFormat(15, &w, &h));
  ASSERT_TRUE(camera.start());
  ASSERT_TRUE(recorder.WaitFrames(2));
  cameras.Pause(1, true);
  // Lets a frame already on its way arrive before the count is taken; otherwise it would look like
  // a frame sent during the pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const size_t paused = recorder.Frames().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(recorder.Frames().size(), paused);  // open, running, silent
  cameras.Pause(1, false);
  // The count is a running total, so paused + 2 asks for two new frames after the pause ends.
  ASSERT_TRUE(recorder.WaitFrames(paused + 2));

  cameras.Unplug(1);
  ASSERT_TRUE(recorder.WaitLost());
  EXPECT_EQ(recorder.Lost(), 1);
  ASSERT_EQ(cameras.devicesWithMediaType().size(), 1u);
  EXPECT_EQ(cameras.devicesWithMediaType()[0]->LocalizedName(), "Virtual Camera 1");
  camera.close();
  // The name now belongs to no camera: the default one opens.
  recorder.Clear();
  ASSERT_TRUE(camera.openCamera("1. Virtual Camera 2"));
  ASSERT_TRUE(camera.setFrameFormat(15, &w, &h));
  ASSERT_TRUE(camera.start());
  ASSERT_TRUE(recorder.WaitFrames(1));
  // The code strip shows that the first camera is streaming, although the name asked for the
  // second.
  EXPECT_EQ(recorder.Frames()[0].camera, 0u);
  camera.close();

  // Takes the same index as Unplug. The camera returns to position 1, so its numbered name matches
  // again.
  cameras.Plug(1);
  ASSERT_EQ(cameras.devicesWithMediaType().size(), 2u);
  recorder.Clear();
  ASSERT_TRUE(camera.openCamera("1. Virtual Camera 2"));
  ASSERT_TRUE(camera.setFrameFormat(15, &w, &h));
  ASSERT_TRUE(camera.start());
  ASSERT_TRUE(recorder.WaitFrames(1));
  // The test ends with the camera open. It is declared last and so destroyed first, while the
  // recorder and the camera system it points to still exist.
  EXPECT_EQ(recorder.Frames()[0].camera, 1u);
}

// A stop while a frame waits for the object: the frame is dropped and stop
// returns; after it no frame arrives.
TEST(VirtualCameras, StopReturnsWhileADeliveryWaitsAndNoFrameFollows) {
  tVirtualCameraSystem cameras(1);
  tFrameRecorder recorder;
  AVCaptureWrapper camera(&recorder, &cameras);
  // Atomic because the test thread sets it while the hook reads it during a delivery.
  std::atomic<bool> stopped{false};
  std::atomic<int> late{0};
  recorder.onFrame = [&] {
    if (stopped) ++late;
  };
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(camera.openCamera("0. Virtual Camera 1"));
    uint32_t w = 320, h = 240;
    ASSERT_TRUE(camera.setFrameFormat(15, &w, &h));
    // Reset before the start, or the new round's first frames would be counted as late.
    stopped = false;
    ASSERT_TRUE(camera.start());
    ASSERT_TRUE(recorder.WaitFrames(size_t(round) + 1));
    // Configuration calls hold the object, so frames wait meanwhile.
    std::vector<tVideoFrameFormatEx> formats;
    for (int i = 0; i < 50; ++i) camera.EnumFormats(&formats);
    camera.stop();
    // Set only once stop has returned: a delivery that finishes during stop is allowed, one after
    // it is not.
    stopped = true;
    // Leaves time for a late delivery to reach the hook before close.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    camera.close();
  }
  EXPECT_EQ(late.load(), 0);
  EXPECT_FALSE(camera.isOpened());
}

}  // namespace
