#pragma once
// The engine port's devices: the camera preview in a window of the client,
// and the engine's report when the local video fails.

#include <QtGlobal>

class EngineDevicesEvents {
 public:
  virtual ~EngineDevicesEvents() = default;
  // The local video (the camera preview) failed: the engine's result, not 0.
  virtual void onLocalVideoFailed(int) {}
};

class EngineDevicesPort {
 public:
  virtual ~EngineDevicesPort() = default;
  // Shows the local camera in the native window `window` (an X window id);
  // 0 ends the preview.
  virtual int showLocalVideo(quint64 window) = 0;
};
