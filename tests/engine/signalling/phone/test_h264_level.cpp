#include "engine/signalling/phone/h264_level.h"

#include <gtest/gtest.h>

namespace {

struct LevelCase {
    int levelIdc, maxMbps, maxFs, maxBr;
    int bitrate, width, height;
    float frameRate;
};

class H264Level : public ::testing::TestWithParam<LevelCase> {};

TEST_P(H264Level, LimitsGiveSizeRateAndBitrate) {
    const LevelCase& c = GetParam();
    int bitrate = -1, width = -1, height = -1;
    float fps = -1;
    EXPECT_TRUE(Norvan::GetH264BitrateWidthHeightFromLevel(c.levelIdc, c.maxMbps, c.maxFs, c.maxBr, bitrate, width,
                                                           height, fps));
    EXPECT_EQ(c.bitrate, bitrate);
    EXPECT_EQ(c.width, width);
    EXPECT_EQ(c.height, height);
    EXPECT_FLOAT_EQ(c.frameRate, fps);
}

INSTANTIATE_TEST_SUITE_P(Table, H264Level,
                         ::testing::Values(
                             // level 3.1 alone
                             LevelCase{31, 0, 0, 0, 14000, 1280, 720, 30.0f},
                             // max-mbps lifts 3.1 to the limits of 4.1
                             LevelCase{31, 245760, 8160, 0, 50000, 1920, 1080, 30.0f},
                             // level 1: 1485 / 99 frames per second
                             LevelCase{10, 0, 0, 0, 64, 176, 144, 15.0f},
                             // max-br 20000 gives 4.0's macroblock rate, which in turn gives 4.1's bit rate
                             LevelCase{30, 0, 0, 20000, 50000, 1920, 1080, 30.0f},
                             // max-fs alone at 3.0 with 3.0's macroblock rate
                             LevelCase{30, 0, 3600, 0, 14000, 1280, 720, 30.0f},
                             // level 5.2 at the largest size
                             LevelCase{52, 0, 0, 0, 240000, 4096, 2304, 30.0f}));

TEST(H264Level, NoSizeFitsLeavesSizeAlone) {
    // levelIdc above 52 changes nothing; no frame size given: only the bit rate.
    int bitrate = -1, width = 7, height = 8;
    float fps = 9;
    EXPECT_TRUE(Norvan::GetH264BitrateWidthHeightFromLevel(60, 0, 0, 0, bitrate, width, height, fps));
    EXPECT_EQ(0, bitrate);
    EXPECT_EQ(7, width);
    EXPECT_EQ(8, height);
    EXPECT_FLOAT_EQ(9.0f, fps);
}

TEST(H264Level, MaxBrAtTopChangesNothingByItself) {
    int bitrate = 0, width = 0, height = 0;
    float fps = 0;
    Norvan::GetH264BitrateWidthHeightFromLevel(60, 0, 0, 300000, bitrate, width, height, fps);
    EXPECT_EQ(300000, bitrate);
    EXPECT_EQ(0, width);
}

}  // namespace
