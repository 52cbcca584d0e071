#pragma once

// The one door through which cameras are created, opened, started, stopped,
// closed and deleted: every request runs on the camera thread (inline when
// made there), waiting ones answer their handler's result, stopping is
// posted. Handlers never take the C interface's lock or the video engine's.

#include <stdint.h>

#include <functional>
#include <memory>

#include "engine/media/core/object_registry.h"
#include "engine/media/video/capture/capture_device_enumerator.h"
#include "engine/media/video/capture/capture_requests.h"
#include "engine/media/video/engine/camera_object.h"

class tLog;

class tCaptureManager {
 public:
  // What the handlers need of the engine.
  struct tEngineSide {
    tObjectRegistry* registry = nullptr;
    tLog* log = nullptr;
    tCameraObject::tPoster poster;
    tCameraObject::tDeviceFactory factory;
    tCameraObject::tLostHandler onLost;
    // The largest capture size the channels ask for; null: none.
    std::function<void(uint32_t* width, uint32_t* height)> maxCaptureSize;
    // Tells the video channels that the capture changed; null: none.
    std::function<void(uint32_t flags)> captureChanged;
    // The handle of the default video source; 0: none.
    std::function<uint64_t()> defaultSource;
    // Makes a play-video source; null: none can be made (1).
    std::function<uint32_t(uint64_t* handle, const _HXPlayVideo_tParams* params)> createPlayVideo;
    // Reads (set false) or writes a play-video source's parameters; null: 1.
    std::function<uint32_t(tRegisteredObject* source, _HXPlayVideo_tParams* params, bool set)>
        playVideoParams;
  };

  tCaptureManager(tEngineSide engine, tiCameraSystem* cameras);
  ~tCaptureManager();

  uint32_t Open();  // 0, 6 when the camera thread cannot be made
  void Close();

  uint32_t CreateCamera(uint64_t* handle, const tCaptureDeviceDesc* desc);
  uint32_t OpenCamera(uint64_t handle);
  uint32_t CreatePlayVideo(uint64_t* handle, const _HXPlayVideo_tParams* params);
  uint32_t StartVideoSource(uint64_t handle);
  uint32_t StopVideoSource(uint64_t handle);  // posted: answers 0
  uint32_t CloseVideoSource(uint64_t handle);
  uint32_t DeleteVideoSource(uint64_t handle);
  uint32_t UpdateDevices(char (*names)[tCaptureDeviceEnumerator::kNameSize], uint32_t maximum,
                         uint32_t* count);
  uint32_t ClearSources();
  uint32_t SetCaptureDevice(uint64_t handle);
  uint32_t SetCaptureFrameSize(uint64_t handle, const _HX_tSize* size);
  uint32_t GetCameraParams(uint64_t handle, tCaptureParams* params);
  uint32_t SetCameraParams(uint64_t handle, const tCaptureParams* params);
  uint32_t SetCameraOrientation(uint64_t handle, uint32_t value);  // posted: answers 0
  uint32_t SetPlayVideoParams(uint64_t handle, const _HXPlayVideo_tParams* params);
  uint32_t GetPlayVideoParams(uint64_t handle, _HXPlayVideo_tParams* params);
  uint32_t GetPropertyDialogCallback(uint64_t handle, tiCapturePropertyDialog** dialog);
  uint32_t SetCaptureFrameFormat(uint64_t handle, int32_t format);
  // Re-applies the largest size the channels ask for to the default camera.
  uint32_t UpdateCaptureSize();

 private:
  uint32_t OnCreateCamera(uint64_t* handle, const tCaptureDeviceDesc* desc);
  uint32_t OnOpenCamera(uint64_t handle);
  uint32_t OnUpdateCaptureSize();
  uint32_t OnPlayVideoParams(uint64_t handle, _HXPlayVideo_tParams* params, bool set);
  bool FindCamera(uint64_t handle, tObjectRef* ref, uint64_t mask = kObjectCamera);

  tEngineSide m_engine;
  tCaptureDeviceEnumerator m_enumerator;  // camera thread only
  tCaptureRequests m_requests;
};
