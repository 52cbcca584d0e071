/*
 * Turns an H.264 level and the optional limits sent with it into a bit rate, a picture size and a
 * frame rate. A given limit pulls the others up to the table row it reaches, then the level raises
 * all three to its own row. The resulting frame-size limit picks the picture, and the macroblock
 * rate gives the frame rate for it.
 */
#include "engine/signalling/phone/h264_level.h"

#include <algorithm>

namespace Norvan {

namespace {

struct tsH264Level {
    int levelIdc;
    int maxMbps;
    int maxFs;
    int maxBr;  // 1000 bit/s
};

// Level limits (level 1b left out).
const tsH264Level H264_LevelTable[16] = {
    {10, 1485, 99, 64},          {11, 3000, 396, 192},        {12, 6000, 396, 384},
    {13, 11880, 396, 768},       {20, 11880, 396, 2000},      {21, 19800, 792, 4000},
    {22, 20250, 1620, 4000},     {30, 40500, 1620, 10000},    {31, 108000, 3600, 14000},
    {32, 216000, 5120, 20000},   {40, 245760, 8192, 20000},   {41, 245760, 8192, 50000},
    {42, 522240, 8704, 50000},   {50, 589824, 22080, 135000}, {51, 983040, 36864, 240000},
    {52, 2073600, 36864, 240000},
};

struct tsResolution {
    int width;
    int height;
    int macroblocks;
};

// Sorted by falling macroblock count, so the first entry that fits is the largest one; a new size
// must keep that order.
const tsResolution h264_resolutions[24] = {
    {4096, 2304, 36864}, {4096, 2048, 32768}, {3672, 1536, 22080}, {2560, 1920, 19200},
    {2048, 1536, 12288}, {1920, 1080, 8160},  {1600, 1200, 7500},  {1408, 1152, 6336},
    {1600, 900, 5625},   {1280, 1024, 5120},  {1280, 960, 4800},   {1366, 768, 4098},
    {1280, 720, 3600},   {1024, 768, 3072},   {960, 540, 2025},    {800, 600, 1900},
    {720, 576, 1620},    {704, 576, 1584},    {640, 480, 1200},    {640, 360, 900},
    {352, 288, 396},     {320, 240, 300},     {176, 144, 99},      {128, 96, 48},
};

void Raise(int& x, int y) { x = std::max(x, y); }

// The first row i (0..14) whose next row's field exceeds value, or -1.
template <typename Field>
int RowBelow(int value, Field field) {
    // Equal neighbours are passed over: 11880 macroblocks per second gives row 4 (level 20), not
    // row 3. A value below the first row still gives row 0.
    for (int i = 0; i < 15; ++i)
        if (H264_LevelTable[i + 1].*field > value) return i;
    return -1;
}

}  // namespace

bool GetH264BitrateWidthHeightFromLevel(int levelIdc, int maxMbps, int maxFs, int maxBr, int& bitrate,
                                        int& width, int& height, float& frameRate) {
    if (maxBr) {
        int i = RowBelow(maxBr, &tsH264Level::maxBr);
        if (i >= 0) {
            Raise(maxFs, H264_LevelTable[i].maxFs);
            Raise(maxMbps, H264_LevelTable[i].maxMbps);
        }
    }
    // maxMbps may just have been raised from maxBr, so a lone bit rate goes through this lookup as
    // well.
    if (maxMbps) {
        int i = RowBelow(maxMbps, &tsH264Level::maxMbps);
        if (i >= 0) {
            Raise(maxFs, H264_LevelTable[i].maxFs);
            Raise(maxBr, H264_LevelTable[i].maxBr);
        }
    }
    if (maxFs) {
        int i = RowBelow(maxFs, &tsH264Level::maxFs);
        if (i >= 0) {
            Raise(maxMbps, H264_LevelTable[i].maxMbps);
            Raise(maxBr, H264_LevelTable[i].maxBr);
        }
    }
    for (const auto& row : H264_LevelTable) {
        // Takes the lowest row at or above the level; a level above 52 finds none and leaves the
        // limits as they are.
        if (row.levelIdc >= levelIdc) {
            Raise(maxFs, row.maxFs);
            Raise(maxMbps, row.maxMbps);
            Raise(maxBr, row.maxBr);
            break;
        }
    }
    for (const auto& r : h264_resolutions) {
        if (r.macroblocks <= maxFs) {
            width = r.width;
            height = r.height;
            // Level 22 without other limits gives 720x576 at 20250 / 1620 = 12.5 frames per
            // second; level 31 gives 1280x720 at 108000 / 3600 = 30.
            frameRate = std::min(30.0f, float(maxMbps) / float(r.macroblocks));
            break;
        }
    }
    bitrate = maxBr;
    return true;
}

}  // namespace Norvan
