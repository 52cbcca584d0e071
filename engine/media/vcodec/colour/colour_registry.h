/*
 * Declares the picture record, the step signatures, the registry entry and the converter interface
 * shared by callers and step functions. A caller lays out pictures over its own buffers, creates a
 * converter for a source and destination pair, runs it per frame and finally destroys it. Registry
 * entries tie a step function to the formats and operations it handles, and their Mode says which
 * of the three signatures applies.
 */
#pragma once

// The colour-format library: pictures in its own format numbering, a
// registry of named conversion steps with costs, and converters that plan
// the cheapest chain of steps once and then run it for every frame.

#include <stddef.h>
#include <stdint.h>

extern "C" {

// Describes a picture without owning it: copying the struct copies only the pointers, and the
// pixel memory must outlive its use. Unused planes are null with pitch 0 when SetImageBuffer fills
// it.
struct ColorFormats_tImage {
  uint8_t* Plane[3];
  int32_t Pitch[3];
  int32_t Width;
  int32_t Height;
  int32_t Format;
};

// These numbers are matched against SrcFormat and DstFormat in the table and select the plane
// layout, so changing one means changing both. The layout and size functions also accept 9, 11 and
// 15, which have no name here.
enum : int32_t {
  CF_I420 = 0, CF_I422 = 1, CF_I444 = 2, CF_I411 = 4, CF_RGB24 = 5, CF_RGB24B = 6, CF_ARGB = 7, CF_RGB565 = 8,
  CF_I400 = 10, CF_YUYV = 12, CF_UYVY = 13, CF_YV12 = 14, CF_NV21 = 16, CF_NV12 = 17,
};

// Mode 0: reads one picture and writes another, always whole. Convert does not look at the
// returned pointer.
typedef void* (*ColorFormats_tStep0)(const ColorFormats_tImage* src, ColorFormats_tImage* dst);
// Mode 1: edits the picture in place, so its source and destination formats are the same in the
// table.
typedef int (*ColorFormats_tStep1)(ColorFormats_tImage* picture);
// Mode 2: takes a source rectangle and the operation codes, and a nonzero result stops the chain.
typedef int (*ColorFormats_tStep2)(const ColorFormats_tImage* src, ColorFormats_tImage* dst, int x, int y,
                                   int width, int height, int rotation, int mirror, int scale);

// Serves three roles: a table entry, a request and a planned step. In the table the masks list
// every code an entry can handle, such as 15 for rotations 1, 2, 4 and 8; in a request or a
// planned step each holds just one code.
struct ColorFormats_tConversionEntry {
  uint32_t ScaleMask, MirrorMask, RotateMask;
  int32_t SrcFormat, DstFormat;
  int32_t Kind;
  // Indexed by the result of ColorFormats_SimdLevel, 0 to 4; lower is preferred.
  uint32_t Cost[5];
  // Must be cast back to the signature that Mode names before it is called.
  void* Function;
  const char* Name;
  int32_t Mode;
};

// Searches start at index 1, because entry 0 is a placeholder with formats of -1.
extern const ColorFormats_tConversionEntry ColorFormats_ConversionTable[];
extern const uint32_t ColorFormats_ConversionTableCount;

// Context is passed back unchanged to both callbacks. Alloc reports failure by returning null,
// which makes converter creation fail with 1.
struct ColorFormats_tAllocator {
  void* Context;
  void* (*Alloc)(size_t bytes, void* context);
  void (*Free)(void* buffer, void* context);
};

// Declared early because the C functions below take pointers to it before the class is defined.
class ColorFormats_tConverter;

ColorFormats_tImage* ColorFormats_SetImageBuffer(ColorFormats_tImage* picture, uint8_t* buffer, int32_t width,
                                                 int32_t height, int32_t format);
uint32_t ColorFormats_GetImageBufferSize(int32_t format, int32_t width, int32_t height);

// On success the caller owns *out and must hand it to ColorFormats_DestroyConverter. The src and
// dst pictures supply only sizes and formats here; their pixels are not touched.
int ColorFormats_CreateConverter(const ColorFormats_tImage* src, const ColorFormats_tImage* dst, int rotation,
                                 int mirror, int scale, int reserved, const ColorFormats_tAllocator* allocator,
                                 ColorFormats_tConverter** out);
int ColorFormats_DestroyConverter(ColorFormats_tConverter* converter);
int ColorFormats_Convert(const ColorFormats_tImage* src, ColorFormats_tImage* dst, ColorFormats_tConverter* c);
// The rectangle is in source coordinates and reaches only a first step of Mode 2;
// ColorFormats_Convert is the same call with the full source size.
int ColorFormats_ConvertRect(const ColorFormats_tImage* src, ColorFormats_tImage* dst, ColorFormats_tConverter* c,
                             int x, int y, int width, int height);
int ColorFormats_GetConverterName(ColorFormats_tConverter* converter, char* buffer, int length);

// Registry step functions: own kernels and the libyuv bridges.
void* ConvertRGB32ToYUV420i(const ColorFormats_tImage* src, ColorFormats_tImage* dst);
void* ConvertRGB32ToYVU420i(const ColorFormats_tImage* src, ColorFormats_tImage* dst);
int MirrorYUV420i_AroundHor_Inplace(ColorFormats_tImage* p);
int MirrorYUV420i_AroundVert_Inplace(ColorFormats_tImage* p);
int ColorFormats_FlipVertical(ColorFormats_tImage* p);
void* ColorFormats_Rotate90(const ColorFormats_tImage* src, ColorFormats_tImage* dst);
void* ColorFormats_Rotate90_YUV420i(const ColorFormats_tImage* src, ColorFormats_tImage* dst);
void* ColorFormats_Rotate180_YUV420i(const ColorFormats_tImage* src, ColorFormats_tImage* dst);
void* ColorFormats_Rotate270_YUV420i(const ColorFormats_tImage* src, ColorFormats_tImage* dst);
void* ColorFormats_Rotate90_YUV420i_to_YUV420_x2(const ColorFormats_tImage* src, ColorFormats_tImage* dst);
void* ColorFormats_Rotate90_YVU420i_to_YUV420_x2(const ColorFormats_tImage* src, ColorFormats_tImage* dst);
void* ColorFormats_Rotate180_YUV420i_to_YUV420_x2(const ColorFormats_tImage* src, ColorFormats_tImage* dst);
void* ColorFormats_Rotate180_YVU420i_to_YUV420_x2(const ColorFormats_tImage* src, ColorFormats_tImage* dst);
void* ColorFormats_Rotate270_YUV420i_to_YUV420_x2(const ColorFormats_tImage* src, ColorFormats_tImage* dst);
void* ColorFormats_Rotate270_YVU420i_to_YUV420_x2(const ColorFormats_tImage* src, ColorFormats_tImage* dst);
void* ColorFormats_Rotate270_YUV420i_to_YUV420_x4(const ColorFormats_tImage* src, ColorFormats_tImage* dst);
void* ColorFormats_Rotate270_YVU420i_to_YUV420_x4(const ColorFormats_tImage* src, ColorFormats_tImage* dst);
void* ColorFormats_Rotate90_YUYVi_to_YUV420_x2(const ColorFormats_tImage* src, ColorFormats_tImage* dst);
void* ColorFormats_Rotate90_YUYVi_to_YUV420_x4(const ColorFormats_tImage* src, ColorFormats_tImage* dst);
void* ColorFormats_Rotate180_YUYVi_to_YUV420_x2(const ColorFormats_tImage* src, ColorFormats_tImage* dst);
void* ColorFormats_Rotate270_YUYVi_to_YUV420_x2(const ColorFormats_tImage* src, ColorFormats_tImage* dst);
int Convert_LibY(const ColorFormats_tImage* src, ColorFormats_tImage* dst, int x, int y, int width, int height,
                 int rotation, int mirror, int scale);
int Scale_LibY(const ColorFormats_tImage* src, ColorFormats_tImage* dst, int x, int y, int width, int height,
               int rotation, int mirror, int scale);
int Rotate_LibY(const ColorFormats_tImage* src, ColorFormats_tImage* dst, int x, int y, int width, int height,
                int rotation, int mirror, int scale);
}

// Init has to succeed before Convert is called. The destructor is virtual because converters are
// deleted through this base type.
class ColorFormats_tConverter {
 public:
  ColorFormats_tConverter() = default;
  virtual ~ColorFormats_tConverter() = default;
  virtual int Init(const ColorFormats_tImage* src, const ColorFormats_tImage* dst,
                   const ColorFormats_tConversionEntry* request, int reserved,
                   const ColorFormats_tAllocator* allocator) = 0;
  virtual int Convert(const ColorFormats_tImage* src, ColorFormats_tImage* dst, int x, int y, int width,
                      int height) = 0;
  virtual void GetName(char* buffer, int length) = 0;
};
