#pragma once

// Conversion of call recordings (BRTP files of the audio, video and shared
// screen channels) into one AVI or MP4 file.

#include <stdint.h>

struct _HX_tBRTPConverterMapEntry {
  const char* name;  // SDP encoding name or the engine's codec name
  uint8_t payloadType;
  int32_t value;
};

struct _HX_tBRTPConverterProgress {
  int32_t stop;       // set non-zero by the callback to end the job
  int32_t wallMs;     // since Run began
  int32_t sessionMs;
  float percent;      // 0 in follow mode
};

struct _HX_tBRTPConverterPicture {
  uint8_t* plane[3];
  uint32_t pitch[3];
  uint32_t width, height;
  uint32_t frameTime;
  uint32_t captureTs;
};

struct _HX_tBRTPConverterRect {
  int32_t left, top, right, bottom;
};

struct _HX_tBRTPConverterLayout {
  _HX_tBRTPConverterRect rects[16];
  int32_t count;
  uint8_t valid;
};

typedef void (*HX_BRTPConverterProgressFn)(void* context, _HX_tBRTPConverterProgress* progress);
typedef void (*HX_BRTPConverterFrameBeginFn)(void* context, _HX_tBRTPConverterLayout* layout,
                                             _HX_tBRTPConverterPicture* picture, uint32_t mediaType);
typedef void (*HX_BRTPConverterFrameEndFn)(void* context, _HX_tBRTPConverterPicture* picture, uint32_t mediaType);
typedef void (*HX_BRTPConverterPerInputFn)(void* context, _HX_tBRTPConverterPicture* picture, uint32_t ssrc,
                                           const _HX_tBRTPConverterRect* rect, uint32_t mediaType);

struct _HX_tBRTPConverterParams {
  uint32_t format;  // 1 MP4, 2 AVI
  const char* output;
  const char* report;
  uint8_t noLipSync;
  uint8_t noSyncStart;
  uint8_t follow;
  uint32_t timeout;  // ms
  uint8_t confControl;
  void* context;
  HX_BRTPConverterProgressFn progress;
  HX_BRTPConverterFrameBeginFn frameBegin;
  HX_BRTPConverterFrameEndFn frameEnd;
  HX_BRTPConverterPerInputFn perInput;
  const char* audio;
  uint32_t audioShift;
  const _HX_tBRTPConverterMapEntry* audioMap;
  uint32_t audioMapCount;
  const char* audioCodec;
  uint32_t audioBitRate;
  const char* video;
  const char* sharing;
  uint32_t videoShift;
  const _HX_tBRTPConverterMapEntry* videoMap;
  uint32_t videoMapCount;
  const char* videoCodec;
  uint32_t videoBitRate;
  uint32_t keyPeriod;  // ms
  float frameRate;
  uint32_t width;
  uint32_t height;
  uint32_t reserved;
  uint32_t slotsMin;
  uint32_t slotsMax;
  uint32_t slotGap;
  float slotAspect;
  uint8_t keepAspect;
  uint8_t externalLayout;
};

// Result codes of a conversion.
enum : int {
  kConvOk = 0,
  kConvFailed = 1,
  kConvBadArgument = 3,
  kConvInvalidValue = 5,
  kConvNoMemory = 6,
  kConvNotImplemented = 7,
  kConvFileError = 11,
  kConvStopped = 25,
};

// Runs one conversion on the caller's thread; returns when the file is done.
int BrtpConverter_Execute(const _HX_tBRTPConverterParams* params);

// The size past which AVI output goes on in a new file (0: the default of
// 2,000,000,000 bytes). For tests.
void BrtpConverter_SetFileSizeLimit(uint64_t bytes);
