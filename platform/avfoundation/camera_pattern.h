#pragma once

// The virtual cameras' picture: colour bars, a block that moves with the
// frame number, a band coloured after the camera, and a code strip along the
// top that carries the camera and frame number. Tests regenerate a picture
// from the code they read and compare.

#include <stddef.h>
#include <stdint.h>

#include <vector>

// A planar 4:2:0 picture, video range, tightly packed (even sizes only).
struct tCameraPatternPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> y, u, v;  // width × height, and half that each way
};

constexpr uint32_t kCameraPatternCodeRows = 16;
constexpr uint32_t kCameraPatternCodeCells = 32;  // 8 bits camera, 24 bits frame

void CameraPattern_Draw(uint32_t camera, uint32_t frame, uint32_t width, uint32_t height,
                        tCameraPatternPicture* out);
// Reads the code strip of a luma plane; false when the strip is unreadable.
bool CameraPattern_ReadCode(const uint8_t* luma, uint32_t pitch, uint32_t width, uint32_t height,
                            uint32_t* camera, uint32_t* frame);

// The picture in a camera pixel format (camera_system.h codes): NV12, YUYV,
// UYVY, BGRA and XR24 (BT.601 video range), MJPG (JPEG of the 4:2:0 planes
// as they are). Answers the bytes; empty for another format. bytesPerRow
// gets plane 0's row length (0 for MJPG).
std::vector<uint8_t> CameraPattern_Pack(const tCameraPatternPicture& picture, uint32_t pixelFormat,
                                        uint32_t* bytesPerRow);
