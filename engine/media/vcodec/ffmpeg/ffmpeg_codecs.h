#pragma once

// libavcodec adapters: H.264 and H.263 decoding, H.263 and H.263+ encoding.

#include <stdint.h>

#include "engine/media/vcodec/codec/vc_types.h"

extern "C" {
struct NORVAN_VC_SMpegSlice {
  uint32_t X0, Y0, X1, Y1;
};
struct NORVAN_VC_SMpegVideoEncoderParams {
  uint32_t ExtensionValue1;
  uint32_t ExtensionValue2;
  uint32_t SliceCount;
  uint32_t RectangularSlices;
  uint32_t ArbitrarySliceOrder;
  NORVAN_VC_SMpegSlice Slices[64];
};
}

extern const NORVAN_VC_SVideoDecoderOps kFfmpegH264DecoderOps;
extern const NORVAN_VC_SVideoDecoderOps kFfmpegH263DecoderOps;
extern const NORVAN_VC_SVideoEncoderOps kFfmpegH263EncoderOps;
extern const NORVAN_VC_SVideoEncoderOps kFfmpegH263PlusEncoderOps;

// Checks a slice table for a picture of mbW x mbH macroblocks and writes
// the slices in coding order; false when they overlap, leave gaps or fall
// outside the picture.
bool vcCheckSlices(const NORVAN_VC_SMpegVideoEncoderParams& p, uint32_t mbW, uint32_t mbH,
                   NORVAN_VC_SMpegSlice* ordered);

// H.263 source format of a picture size: 1..5 for the standard sizes, 7
// for any other.
uint32_t vcH263SourceFormat(uint32_t width, uint32_t height);

// Rate-control values the H.263 encoders are given for a parameter set.
struct vcH263Rate {
  int64_t bitRate, tolerance, maxRate, minRate, bufferSize, initialOccupancy;
};
vcH263Rate vcH263RateFor(const NORVAN_VC_SVideoEncoderParam& p);
