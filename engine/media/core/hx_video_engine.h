#pragma once

// The engine object's video member as the C interface reaches it. The video
// library (engine/media/video) makes it; without that library the engine
// has none and the video functions answer 2.

#include <stdint.h>

#include "engine/media/core/hx.h"

class VoiceVideoEngine;

class tiVideoEnginePort {
 public:
  virtual ~tiVideoEnginePort() = default;
  // Counted initialisation and its end (Open with flag 2, Close).
  virtual HX_RESULT Init() = 0;
  virtual void Exit() = 0;
  virtual void SetLogLevel(uint32_t level) = 0;
  virtual HX_RESULT GetDeviceCount(uint32_t* count) = 0;
  virtual HX_RESULT EnumCaptureDevices(uint32_t index, char* text, uint32_t length,
                                       uint32_t* copied) = 0;
  virtual HX_RESULT GetCaptureDevice(char* text, uint32_t length, uint32_t* copied) = 0;
  virtual HX_RESULT SetCaptureDevice(const char* name) = 0;
  // The capture runs by its sources' users: not set from outside.
  virtual HX_RESULT SetCaptureState(uint8_t on) = 0;
  virtual HX_RESULT GetCaptureState(uint8_t* on) = 0;
  virtual HX_RESULT StartCamera(uint64_t handle) = 0;
  // The default camera's formats (engine codes), sizes and rates.
  virtual HX_RESULT GetFrameFormatCount(uint32_t* count) = 0;
  virtual HX_RESULT EnumFrameFormat(uint32_t index, int32_t* format) = 0;
  virtual HX_RESULT GetFrameSizeCount(uint32_t* count) = 0;
  virtual HX_RESULT EnumFrameSize(uint32_t index, _HX_tSize* size) = 0;
  virtual HX_RESULT GetFrameRateCount(const _HX_tSize* size, uint32_t* count) = 0;
  virtual HX_RESULT EnumFrameRate(const _HX_tSize* size, uint32_t index, float* rate) = 0;
  // The given source (0: the default one).
  virtual HX_RESULT GetCaptureFrameSize(_HX_tSize* size, uint64_t handle) = 0;
  virtual HX_RESULT SetCaptureFrameSize(const _HX_tSize* size, uint64_t handle) = 0;
  virtual HX_RESULT SetDefaultSource(uint64_t handle) = 0;
  virtual HX_RESULT GetDefaultSource(uint64_t* handle) = 0;
  virtual HX_RESULT GetCaptureFrameRate(float* rate) = 0;
  virtual HX_RESULT SetCaptureFrameRate(float rate) = 0;
  // A camera fed by the application under that name; a null callback removes it.
  virtual HX_RESULT SetCaptureDeviceInputCallback(const char* name,
                                                  void (*callback)(void*, _HX_tImage*),
                                                  void* context) = 0;
  // The application's hooks on every captured frame (data hook kind 1).
  virtual HX_RESULT AddCaptureHook(HX_VideoDataHook hook, void* user) = 0;
  virtual HX_RESULT RemoveCaptureHook(HX_VideoDataHook hook, void* user) = 0;
  // The codec list: its length, and entry `index` (1 past the end).
  virtual HX_RESULT GetCodecsCount(uint32_t* count) = 0;
  virtual HX_RESULT GetCodecParams(uint32_t index, _HXVideo_tCodecParams* params) = 0;
};

typedef tiVideoEnginePort* (*tVideoEngineFactory)(VoiceVideoEngine* engine);

// Engines made from now on get their video member from this factory.
void VideoEngine_SetFactory(tVideoEngineFactory factory);
tVideoEngineFactory VideoEngine_GetFactory();
