// V4L2 cameras over the fake driver: capture nodes only, formats from the
// enumerations, mmap streaming of YUYV and MJPEG, and an unplug while
// capturing.

#include <gtest/gtest.h>

#include <thread>

#include "platform/avfoundation/av_capture_wrapper.h"
#include "platform/avfoundation/camera_pattern.h"
#include "platform/avfoundation/fake_v4l2_device.h"
#include "platform/avfoundation/v4l2_camera_system.h"
#include "tests/platform/avfoundation/camera_test_support.h"

namespace {

// Turns each rate into a range whose ends are equal, that is, one discrete rate. An empty list
// gives a format without any rate ranges.
tCameraFormat Format(uint32_t pixel, uint32_t w, uint32_t h, std::vector<double> rates) {
  tCameraFormat f;
  f.pixelFormat = pixel, f.width = w, f.height = h;
  for (double r : rates) f.videoSupportedFrameRateRanges.push_back({r, r});
  return f;
}

// A usual USB camera: YUYV up to 640×480, MJPEG up to 1280×720, and its
// metadata node.
void AddUsbCamera(tFakeV4l2Device* fake, const std::string& path, const std::string& card,
                  const std::string& bus) {
  tFakeV4l2Device::tNode node;
  node.path = path, node.card = card, node.bus = bus;
  // The order matters, because the tests index the enumerated list: entry 0 is the large YUYV
  // format and entry 2 the large MJPEG one with its two rates.
  node.formats = {
      Format(kCameraPixelYUYV, 640, 480, {30, 15}), Format(kCameraPixelYUYV, 320, 240, {30}),
      Format(kCameraPixelMJPG, 1280, 720, {60, 30}), Format(kCameraPixelMJPG, 640, 480, {30})};
  fake->AddNode(node);
  tFakeV4l2Device::tNode meta;
  // The metadata node shares card and bus with its camera, so the capture flag is what must keep
  // it out of the listing. Two such cameras make four nodes but two devices.
  meta.path = path + "m";
  meta.card = card, meta.bus = bus, meta.capture = false;
  fake->AddNode(meta);
}

TEST(V4l2Cameras, CaptureNodesWithTheirFormats) {
  tFakeV4l2Device fake;
  AddUsbCamera(&fake, "/dev/video0", "USB Camera A", "usb-0000:00:14.0-1");
  AddUsbCamera(&fake, "/dev/video2", "USB Camera B", "usb-0000:00:14.0-2");
  tV4l2CameraSystem system(fake.Calls());
  auto devices = system.devicesWithMediaType();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0]->LocalizedName(), "USB Camera A");
  EXPECT_EQ(devices[1]->LocalizedName(), "USB Camera B");
  EXPECT_EQ(devices[0]->modelID(), "fakecam");
  EXPECT_NE(devices[0]->uniqueID(), devices[1]->uniqueID());
  // Compares the pointers, not the contents: a second listing must hand back the existing device
  // object.
  EXPECT_EQ(system.devicesWithMediaType()[0], devices[0]);  // the same object while it stays
  const auto formats = devices[0]->Formats();
  ASSERT_EQ(formats.size(), 4u);
  EXPECT_EQ(formats[2].pixelFormat, kCameraPixelMJPG);
  EXPECT_EQ(formats[2].width, 1280u);
  ASSERT_EQ(formats[2].videoSupportedFrameRateRanges.size(), 2u);
  EXPECT_DOUBLE_EQ(formats[2].videoSupportedFrameRateRanges[0].maxRate, 60);
  EXPECT_EQ(fake.OpenFiles(), 0);  // listing leaves nothing open

  tFrameRecorder recorder;
  AVCaptureWrapper camera(&recorder, &system);
  // The number in front is the zero-based position in the listing, so "1. " goes with the second
  // camera.
  ASSERT_TRUE(camera.openCamera("1. USB Camera B"));
  std::vector<tVideoFrameFormatEx> engine;
  camera.EnumFormats(&engine);
  ASSERT_EQ(engine.size(), 4u);
  // The engine's list keeps the driver's order with its own codes: 12 for YUYV and 21 for MJPEG.
  EXPECT_EQ(engine[0].format, 12);
  EXPECT_EQ(engine[2].format, 21);
  uint32_t w = 1280, h = 720;
  ASSERT_TRUE(camera.setFrameFormat(21, &w, &h));
  EXPECT_DOUBLE_EQ(camera.activeRate(), 30);  // 60 is above 30
  camera.close();
  EXPECT_EQ(fake.OpenFiles(), 0);
}

TEST(V4l2Cameras, StreamsYuyvAndMjpegFrames) {
  tFakeV4l2Device fake;
  AddUsbCamera(&fake, "/dev/video0", "USB Camera", "usb-1");
  tV4l2CameraSystem system(fake.Calls());
  struct {
    int32_t code;
    // The pitch is in bytes: a YUYV row of 640 pixels takes 1280. Compressed MJPEG has no rows, so
    // 0 is expected.
    uint32_t width, height, pitch;
  } cases[] = {{12, 640, 480, 1280}, {21, 1280, 720, 0}};
  // Each case gets a new recorder and camera object but shares the fake driver, so a file or
  // mapping left by the first case would also show in the second.
  for (const auto& c : cases) {
    tFrameRecorder recorder;
    AVCaptureWrapper camera(&recorder, &system);
    ASSERT_TRUE(camera.openCamera("0. USB Camera"));
    uint32_t w = c.width, h = c.height;
    ASSERT_TRUE(camera.setFrameFormat(c.code, &w, &h));
    ASSERT_EQ(w, c.width);
    ASSERT_TRUE(camera.start());
    ASSERT_TRUE(recorder.WaitFrames(5)) << c.code;
    camera.stop();
    // Stopping must already give the mapped buffers back. The open file is checked only after
    // close.
    EXPECT_EQ(fake.Mappings(), 0);
    for (const tSeenFrame& f : recorder.Frames()) {
      EXPECT_EQ(f.format, c.code);
      EXPECT_EQ(f.width, c.width);
      EXPECT_EQ(f.height, c.height);
      EXPECT_EQ(f.pitch0, c.pitch);
      if (c.code == 12) {
        EXPECT_TRUE(f.coded);
      } else {
        EXPECT_GT(f.mjpegBytes, 1000u);
      }
    }
    const auto frames = recorder.Frames();
    // Runs for YUYV only, since the recorder reads no frame number from MJPEG. Numbers must rise
    // but may skip, so a dropped frame does not fail the test.
    for (size_t i = 1; c.code == 12 && i < frames.size(); ++i)
      EXPECT_GT(frames[i].frame, frames[i - 1].frame);
    // Started again, the same object streams again.
    recorder.Clear();
    // No format is set again: the one chosen before the stop must still hold.
    ASSERT_TRUE(camera.start());
    ASSERT_TRUE(recorder.WaitFrames(2));
    // Closes while frames are still streaming, so close itself has to end the capture and release
    // both the mappings and the file.
    camera.close();
    EXPECT_EQ(fake.OpenFiles(), 0);
    EXPECT_EQ(fake.Mappings(), 0);
  }
}

TEST(V4l2Cameras, UnplugWhileCapturingIsReportedOnce) {
  tFakeV4l2Device fake;
  AddUsbCamera(&fake, "/dev/video0", "First", "usb-1");
  AddUsbCamera(&fake, "/dev/video2", "Second", "usb-2");
  tV4l2CameraSystem system(fake.Calls());
  tFrameRecorder recorder;
  AVCaptureWrapper camera(&recorder, &system);
  ASSERT_TRUE(camera.openCamera("0. First"));
  uint32_t w = 320, h = 240;
  ASSERT_TRUE(camera.setFrameFormat(12, &w, &h));
  ASSERT_TRUE(camera.start());
  ASSERT_TRUE(recorder.WaitFrames(2));
  fake.Unplug("/dev/video0");
  ASSERT_TRUE(recorder.WaitLost());
  // Taken after the loss was reported. The 200 ms that follow would fit about six frames at this
  // format's 30 per second, enough for a stray frame or a second report to show.
  const size_t seen = recorder.Frames().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(recorder.Lost(), 1);
  EXPECT_EQ(recorder.Frames().size(), seen);
  auto devices = system.devicesWithMediaType();
  // The unplugged camera must leave the listing even though the object that used it has not been
  // closed yet.
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0]->LocalizedName(), "Second");
  camera.close();
  EXPECT_EQ(fake.OpenFiles(), 0);
  // "0. " is now the second camera.
  ASSERT_TRUE(camera.openCamera("0. Second"));
  ASSERT_TRUE(camera.setFrameFormat(12, &w, &h));
  // Without this the frames of the first camera would satisfy the wait below at once. Clear leaves
  // the loss count as it is.
  recorder.Clear();
  ASSERT_TRUE(camera.start());
  ASSERT_TRUE(recorder.WaitFrames(1));
  camera.close();
}

// A driver that refuses the rate still streams at its own.
TEST(V4l2Cameras, FormatWithoutIntervalsStreams) {
  tFakeV4l2Device fake;
  tFakeV4l2Device::tNode node;
  node.path = "/dev/video0", node.card = "Plain", node.bus = "platform:plain";
  // The empty rate list stands for a driver that enumerates no frame intervals.
  node.formats = {Format(kCameraPixelNV12, 352, 288, {})};
  fake.AddNode(node);
  tV4l2CameraSystem system(fake.Calls());
  tFrameRecorder recorder;
  AVCaptureWrapper camera(&recorder, &system);
  ASSERT_TRUE(camera.openCamera("0. Plain"));
  // The sizes go in as a wish and come back as the choice: with a single NV12 format, 640×480
  // becomes 352×288.
  uint32_t w = 640, h = 480;
  ASSERT_TRUE(camera.setFrameFormat(15, &w, &h));
  EXPECT_EQ(w, 352u);
  EXPECT_EQ(h, 288u);
  ASSERT_TRUE(camera.start());
  ASSERT_TRUE(recorder.WaitFrames(2));
  camera.close();
  // Copies the record, because the vector returned by Frames() is gone at the end of the
  // statement.
  const tSeenFrame f = recorder.Frames()[0];
  EXPECT_EQ(f.format, 15);
  EXPECT_TRUE(f.secondPlane);
  EXPECT_TRUE(f.coded);
}

}  // namespace
