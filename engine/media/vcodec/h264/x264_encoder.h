#pragma once

// H.264 encoding over x264 for real-time calls.

#include <stdint.h>

#include "engine/media/vcodec/codec/vc_types.h"

extern "C" {

struct NORVAN_VC_SVideoEncoder;

struct NORVAN_VC_SH264EncoderParams {
  int32_t FMO_SliceGroupsCount;
  int32_t FMO_SliceGroupMapType;
  void* FMO_SliceGroupMapData;
  int32_t FMO_SliceGroupMapDataSize;
  void* FMO_SliceGroupRedundantCopyCount;
  int32_t PLC_KeyFrameDistance;
  int32_t PLC_GOPSize;
  int32_t H264_MaxSliceSize;
  int32_t H264_MaxBFramesAllowed;
  uint32_t H264_ProfileFlags;
  int32_t H264_PerformancePreset;
  int32_t H264_SourceTypePreset[10];
};
}

extern const NORVAN_VC_SVideoEncoderOps kX264EncoderOps;

// The tune list x264 is given for a source-type list: fastdecode and
// zerolatency always, of the others only the first. Empty when none.
void vcX264TuneString(const int32_t list[10], char* out, uint32_t size);
// Fills an x264_param_t (passed as void*) exactly as an encoder with these
// settings and parameters would open x264; false when x264 refuses them.
bool vcX264ParamsFor(const NORVAN_VC_SVideoEncoderSettings* s, const NORVAN_VC_SVideoEncoderParam* p, void* out);
// The x264 parameters an open H.264 encoder handle runs with, as x264 reports
// them (an x264_param_t passed as void*); false when the handle is not an
// open H.264 encoder.
bool vcX264EncoderParams(NORVAN_VC_SVideoEncoder* handle, void* out);
// The same for the encoder instance of such a handle.
bool vcX264InstanceParams(void* instance, void* out);
// Macroblock bounds of the largest H.264 level.
bool vcX264FrameFits(int32_t width, int32_t height);
