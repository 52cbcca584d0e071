#pragma once

// Uncompressed pictures of the engine: format codes, layouts and the
// functions that create, attach, copy, measure and destroy them.

#include <stdint.h>

extern "C" {

struct tPictureFormat {
  int32_t format;
  uint32_t width;
  uint32_t height;
  uint32_t pitch[3];
};

// Frames of the video pipeline also carry their capture time (ms) and
// media timestamp (90 kHz); the functions here never touch them.
struct tPicture : tPictureFormat {
  uint8_t* plane[3];
  uint32_t captureTime;
  uint32_t timestamp;
};

enum : int32_t { kPictureNoFormat = 0xFFFF };

uint32_t ColorFormats_GetBitsPerPixel(int32_t format);
uint32_t ColorFormats_GetPlaneBitsPerPixel(int32_t format, uint32_t plane);
uint32_t ColorFormats_BitsToAlignedBytes(uint32_t bits, uint32_t alignment);
uint32_t ColorFormats_GetPlanePitch(int32_t format, uint32_t width, uint32_t plane, uint32_t alignment);
uint32_t ColorFormats_GetPictureBufferSize(int32_t format, uint32_t width, uint32_t height, uint32_t alignment);
uint32_t ColorFormats_GetPlaneOffset(const tPicture* picture, uint32_t plane, uint32_t x, uint32_t y);

tPicture* ColorFormats_AttachPictureBuffer(tPicture* picture, uint8_t* buffer, int32_t format, uint32_t width,
                                           uint32_t height, uint32_t alignment);
tPicture* ColorFormats_CreatePicture(int32_t format, uint32_t width, uint32_t height, uint32_t alignment);
bool ColorFormats_AllocPictureBuffer(tPicture* picture, int32_t format, uint32_t width, uint32_t height,
                                     uint32_t alignment);
void ColorFormats_FreePictureBuffer(tPicture* picture);
void ColorFormats_DestroyPicture(tPicture** picture);
bool ColorFormats_CopyPicture(tPicture* destination, const tPicture* source);

// The layout as the video pipeline asks for it: the same rules as above.
uint32_t ColorFormats_GetPictureSize(int32_t format, uint32_t width, uint32_t height, uint32_t alignment);
tPicture* ColorFormats_InitPicture(tPicture* picture, uint8_t* buffer, int32_t format, uint32_t width,
                                   uint32_t height, uint32_t alignment);

bool ColorFormats_IsSamePictureFormat(const tPictureFormat* a, const tPictureFormat* b);
bool ColorFormats_IsSameFrameRate(uint32_t num1, uint32_t den1, uint32_t num2, uint32_t den2);
char* ColorFormats_GetFormatName(char* text, int32_t format);
uint32_t ColorFormats_GetFormatClass(int32_t format);

uint32_t ColorFormats_GetStandardWidth(uint32_t index);
uint32_t ColorFormats_GetStandardHeight(uint32_t index);
uint32_t ColorFormats_GetStandardSizeIndex(uint32_t width, uint32_t height);
uint32_t ColorFormats_GetNearestStandardSize(uint32_t width, uint32_t height);
}
