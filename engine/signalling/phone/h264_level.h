#pragma once

// Bit rate, picture size and frame rate allowed by an H.264 level and the
// optional limits a peer announces with it (0 = absent).

namespace Norvan {

// Always true; width, height and frameRate are written only when a listed
// picture size fits the frame-size limit.
bool GetH264BitrateWidthHeightFromLevel(int levelIdc, int maxMbps, int maxFs, int maxBr, int& bitrate,
                                        int& width, int& height, float& frameRate);

}  // namespace Norvan
