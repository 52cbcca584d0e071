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
  virtual HX_RESULT EnumCaptureDevices(uint32_t index, char* text, uint32_t length, uint32_t* copied) = 0;
  virtual HX_RESULT GetCaptureDevice(char* text, uint32_t length, uint32_t* copied) = 0;
  virtual HX_RESULT SetCaptureDevice(const char* name) = 0;
  virtual HX_RESULT GetCaptureState(uint8_t* on) = 0;
  virtual HX_RESULT StartCamera(uint64_t handle) = 0;
};

typedef tiVideoEnginePort* (*tVideoEngineFactory)(VoiceVideoEngine* engine);

// Engines made from now on get their video member from this factory.
void VideoEngine_SetFactory(tVideoEngineFactory factory);
tVideoEngineFactory VideoEngine_GetFactory();
