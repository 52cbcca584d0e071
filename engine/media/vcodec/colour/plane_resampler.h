#pragma once

// Separable resampler of one plane of 8-bit samples; the filter widens with
// the reduction so that every source sample counts when shrinking.

#include <stdint.h>

extern "C" {

struct ColorFormats_tFilter {
  double (*Weight)(double x);
  double Support;
};

double ColorFormats_TentFilter(double x);
extern const ColorFormats_tFilter ColorFormats_Tent;

// Returns the taps per output sample (0 on failure); the caller frees both
// arrays with free().
int ColorFormats_ComputeFilterWeights(int srcLength, int dstLength, const ColorFormats_tFilter* filter,
                                      int32_t** startsAndCounts, double** weights);
bool ColorFormats_ResampleRows(const uint8_t* src, uint8_t* dst, int srcWidth, int rows, int srcPitch,
                               int dstWidth, int dstPitch, const ColorFormats_tFilter* filter);
bool ColorFormats_ResampleColumns(const uint8_t* src, uint8_t* dst, int srcHeight, int srcPitch, int columns,
                                  int dstHeight, int dstPitch, const ColorFormats_tFilter* filter);
bool ColorFormats_ScaleYUV420Planes(const uint8_t* src, uint8_t* dst, int srcWidth, int srcHeight, int srcPitch,
                                    int dstWidth, int dstHeight, int dstPitch);
}

// The same with a chosen kernel: 0 plain C, 1 SSE2, 2 AVX2, 3 AVX-512BW (the
// last two only where the processor has them); all give the same bytes.
bool ColorFormats_ResampleRowsWith(int kernel, const uint8_t* src, uint8_t* dst, int srcWidth, int rows, int srcPitch,
                                   int dstWidth, int dstPitch, const ColorFormats_tFilter* filter);
bool ColorFormats_ResampleColumnsWith(int kernel, const uint8_t* src, uint8_t* dst, int srcHeight, int srcPitch,
                                      int columns, int dstHeight, int dstPitch, const ColorFormats_tFilter* filter);
bool ColorFormats_ScalePlaneWith(int kernel, const uint8_t* src, uint8_t* dst, int srcWidth, int srcHeight,
                                 int srcPitch, int dstWidth, int dstHeight, int dstPitch);
// The fastest kernel this processor runs.
int ColorFormats_BestPlaneKernel();
