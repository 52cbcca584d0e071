#pragma once
// The engine port's devices and video: the camera in a window of the
// client (the settings' preview, a call's own picture), a call's remote
// video and a conference party's own place, and the engine's reports on
// the local video.

#include <QRect>
#include <QtGlobal>

class EngineDevicesEvents {
 public:
  virtual ~EngineDevicesEvents() = default;
  // The local video (the camera preview) failed: the engine's result, not 0.
  virtual void onLocalVideoFailed(int) {}
  // The local video's renderer runs.
  virtual void onLocalVideoStarted() {}
};

class EngineDevicesPort {
 public:
  virtual ~EngineDevicesPort() = default;
  // Shows the local camera in the native window `window` (an X window id);
  // 0 ends the preview.
  virtual int showLocalVideo(quint64 window) = 0;
  // Shows the call's remote video in `window`; 0 takes it out.
  virtual int showRemoteVideo(unsigned /*call*/, quint64 /*window*/) { return 1; }
  // A party's place in the call's remote video, in the renderer's pixels.
  virtual int participantRect(unsigned /*call*/, unsigned /*party*/, QRect& /*out*/) { return 1; }
  // Gives a party of the call its own renderer in `window`.
  virtual int showParticipant(unsigned /*call*/, unsigned /*party*/, quint64 /*window*/) { return 1; }
};
