#pragma once

// Conversions between the C interface's values and the engine's own; each
// answers false for a value it does not convert.

#include <stdint.h>

#include "engine/media/core/hx.h"

bool AudioInterfaceType_FromApi(uint32_t api, uint32_t* internal);
bool AudioInterfaceType_ToApi(uint32_t internal, uint32_t* api);
bool ControlDirection_Check(uint32_t in, uint32_t* out);
bool ThreeState_Check(uint32_t in, uint32_t* out);
bool AecMode_FromApi(uint32_t api, uint32_t* internal);
bool AecMode_ToApi(uint32_t internal, uint32_t* api);
bool EchoPath_FromApi(uint32_t api, uint32_t* internal);
bool EchoPath_ToApi(uint32_t internal, uint32_t* api);
// 1..13 copied; anything else writes 0 and fails.
bool SampleRateCode_Check(uint32_t in, uint32_t* out);
bool FECParams_Convert(const _HX_tFECParams* in, _HX_tFECParams* out);
bool LogLevel_Convert(uint32_t in, uint32_t* out);
// Bits 0 and 1 exchanged, bit 2 kept, higher bits dropped.
uint32_t CodecOptionBits_Convert(uint32_t bits);

// The engine's alarm thresholds: -1 for a threshold not set.
struct tsAlarmParams {
  int64_t values[3];
};
bool AlarmParams_FromApi(const _HX_tAlarmParams* in, tsAlarmParams* out);
bool AlarmParams_ToApi(const tsAlarmParams* in, _HX_tAlarmParams* out);

// The engine's video encoder parameters (same mask bits as the C record).
struct tsVideoEncoderParams {
  uint32_t mask;
  uint32_t bitrate;
  uint32_t rateNum, rateDen;
  uint32_t keyInterval;
  uint32_t width, height;
  int32_t quantiser;
  int32_t VEQProfile;
  int32_t VEQFactor;
  uint32_t flags, flagMask;
};
bool VideoEncoderParams_FromApi(const _HXVideo_tEncoderParams* in, tsVideoEncoderParams* out);
bool VideoEncoderParams_ToApi(const tsVideoEncoderParams* in, _HXVideo_tEncoderParams* out);

// Drawing period of a renderer in ms for its largest frame rate.
uint32_t RenderPeriodMs(float maxFrameRate);
// First row pitch of an image of the format and width.
uint32_t ImageRowPitch(uint32_t format, uint32_t width);
// "%u+%u%s" or "none".
const char* FECParams_ToString(const _HX_tFECParams* params, char* buffer, uint32_t size);
