// The H.264 camera mode without a compatible camera: it does not start, says
// so, and the engine's own capture carries the camera video.
#include "tests/engine/media/manager/gst/gst_camera_fixture.h"

using namespace gsttest;

namespace {

const bool g_environment = (::testing::AddGlobalTestEnvironment(new tGstEnvironment("0")), true);

TEST_F(GstCameraTest, NoDeviceLeavesTheEnginesCaptureOn) {
    ASSERT_NO_FATAL_FAILURE(Connect("{320; 240}", "15"));
    EXPECT_TRUE(Adapter().ok());
    EXPECT_FALSE(Adapter().active());
    EXPECT_TRUE(Logged("MM: h264 rtp-streaming failed: compatible hardware not found")) << logA->Text();
    EXPECT_TRUE(Adapter().device_names().empty());
    // The engine's channel sends and B decodes its pictures.
    ASSERT_TRUE(WaitFor([&] { return decodedB.Count() >= 10; }, 15000)) << Incoming();
    EXPECT_GT(sentA.Total(), 10);
}

}  // namespace
