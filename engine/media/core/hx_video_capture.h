#pragma once

// The capture side of the engine's video member beyond its device list: the
// image preprocessing record, capture formats and state, the camera's
// property sheet, pan/tilt/zoom and the local preview. The video library's
// engine offers it beside tiVideoEnginePort.

#include <stdint.h>

#include "engine/media/core/hx.h"
#include "engine/media/core/object_registry.h"

// Stored and handed back; the engine gives the values no meaning.
struct _HXVideo_tImagePreprocessParams {
  uint8_t enable;
  int32_t values[4];
  int32_t fifth;
  int32_t sixth;
  const char* name;  // at most 1023 characters
};

// A camera's property sheet: its one operation shows it over a parent window.
class tiCapturePropertyDialog {
 public:
  virtual uint32_t RunDialog(void* parent = nullptr) = 0;

 protected:
  virtual ~tiCapturePropertyDialog() = default;
};

class tiVideoCapturePort {
 public:
  // C image format of the given source (0: the default one).
  virtual HX_RESULT GetCaptureFrameFormat(uint32_t* format, uint64_t handle) = 0;
  virtual HX_RESULT SetCaptureMediaFormat(uint32_t format, uint64_t handle) = 0;
  virtual HX_RESULT SetImagePreprocessParam(const _HXVideo_tImagePreprocessParams* params) = 0;
  virtual HX_RESULT GetImagePreprocessParam(_HXVideo_tImagePreprocessParams* params) = 0;
  virtual HX_RESULT IsPTZSupported() = 0;
  virtual HX_RESULT UpdatePTZ(int32_t pan, int32_t tilt, int32_t zoom) = 0;
  virtual HX_RESULT GetCaptureRender(_HXVideo_tPreviewRender* render) = 0;
  virtual HX_RESULT SetCaptureRender(const _HXVideo_tPreviewRender* render) = 0;
  // The render of a video source, or the kept one of a video channel.
  virtual HX_RESULT SetVideoRender(const _HXVideo_tRenderParams* render, uint64_t handle) = 0;
  virtual HX_RESULT GetVideoRender(_HXVideo_tRenderParams* render, uint64_t handle) = 0;
  // The default camera's property sheet, or null; keep holds the camera
  // while the sheet is shown without the interface's lock.
  virtual tiCapturePropertyDialog* ShowCameraConfigDlg(tObjectRef* keep) = 0;
  virtual HX_RESULT SetVideoSourceAutoChange(bool on) = 0;
  virtual HX_RESULT IsSourceRunning(uint64_t handle, uint8_t* running) = 0;
  virtual HX_RESULT StopCamera(uint64_t handle) = 0;
  virtual HX_RESULT DeleteCamera(uint64_t handle) = 0;

 protected:
  virtual ~tiVideoCapturePort() = default;
};
