// Without the avatar library "3d.enabled" gives 3 and B keeps receiving the
// camera picture.
#include "tests/engine/media/manager/avatar/avatar_fixture.h"

namespace avtest {
namespace {

TEST_F(AvatarTest, MissingLibraryGivesThreeAndTheCameraPicture) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_EQ(a->SetOption(nullptr, "3d.frf", "face.frf"), 0u);
    EXPECT_EQ(a->SetOption(nullptr, "3d.enabled", "1"), 3u);
    EXPECT_EQ(Get(a, "3d.enabled"), "0");
    EXPECT_EQ(Get(a, "3d.version"), "");
    decodedB.ResetCounts();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::lock_guard<std::mutex> hold(decodedB.lock);
    EXPECT_GT(decodedB.cameraFrames, 15);
    EXPECT_EQ(decodedB.otherFrames, 0);
}

}  // namespace
}  // namespace avtest
