#pragma once
// The engine port's devices: the camera preview in a window of the client.

#include <QtGlobal>

class EngineDevicesPort {
 public:
  virtual ~EngineDevicesPort() = default;
  // Shows the local camera in the native window `window` (an X window id);
  // 0 ends the preview.
  virtual int showLocalVideo(quint64 window) = 0;
};
