// A camera of the machine's own, when it has one: the first V4L2 capture
// node streams frames of the size and format it was set to. Machines without
// a capture device report the test as skipped.

#include <gtest/gtest.h>

#include "platform/avfoundation/av_capture_wrapper.h"
#include "platform/avfoundation/v4l2_camera_system.h"
#include "tests/platform/avfoundation/camera_test_support.h"

TEST(V4l2RealCamera, TheFirstCaptureDeviceStreamsFrames) {
  tV4l2CameraSystem system;
  const auto devices = system.devicesWithMediaType();
  if (devices.empty()) GTEST_SKIP() << "no V4L2 capture device on this machine (/dev/video*)";

  tFrameRecorder recorder;
  AVCaptureWrapper camera(&recorder, &system);
  const std::string name = "0. " + devices[0]->LocalizedName();
  ASSERT_TRUE(camera.openCamera(name.c_str()));
  std::vector<tVideoFrameFormatEx> formats;
  camera.EnumFormats(&formats);
  ASSERT_FALSE(formats.empty());
  const tVideoFrameFormatEx chosen = formats[0];
  uint32_t w = chosen.width, h = chosen.height;
  ASSERT_TRUE(camera.setFrameFormat(chosen.format, &w, &h));
  ASSERT_TRUE(camera.start());
  ASSERT_TRUE(recorder.WaitFrames(5));
  camera.close();
  for (const tSeenFrame& f : recorder.Frames()) {
    EXPECT_EQ(f.format, chosen.format);
    EXPECT_EQ(f.width, w);
    EXPECT_EQ(f.height, h);
  }
}
