#pragma once

// The camera capture behind a registered camera: opens a camera of the
// camera layer, runs it, converts every frame to a planar 4:2:0 pool picture
// of the stored size and delivers it through its capture source. It measures
// the frame rate and reports a capture that froze (no frame for 3001 ms).

#include <stdint.h>

#include <mutex>
#include <vector>

#include "engine/media/core/hx_video_capture.h"
#include "engine/media/core/notification_control.h"
#include "engine/media/vcodec/colour/duck_converter.h"
#include "engine/media/vcodec/colour/picture_queue.h"
#include "engine/media/video/capture/capture_device_enumerator.h"
#include "engine/media/video/source/frame_rate_meter.h"
#include "engine/media/video/source/video_source.h"
#include "platform/avfoundation/av_capture_wrapper.h"

class tElapsedTimer;
class tLog;

enum : uint32_t {
  kCaptureParamFormat = 1,
  kCaptureParamRate = 2,
  kCaptureParamMeasuredRate = 4,
  kCaptureParamCrop = 8,
  kCaptureParamOption = 16,
};

struct tCaptureParams {
  uint32_t flags;
  uint32_t rateNumerator;
  uint32_t rateDenominator;
  tVideoFrameFormatEx format;
  uint8_t crop;
  uint8_t option;
};

// Capture-layer results as engine codes.
uint32_t Capture_ToEngineResult(uint32_t code);

// The camera object's side: posts a record adding the camera's handle and
// name, and hears that the device went away.
class tiCaptureEvents {
 public:
  virtual void PostCaptureNotification(uint32_t type, uint32_t size) = 0;
  virtual void OnCaptureDeviceLost() = 0;

 protected:
  virtual ~tiCaptureEvents() = default;
};

// What both capture kinds share: the parameters, the frame-rate meter, the
// freeze monitor, the format-change notice and the device's video source.
class tiCapture : public tiCapturePropertyDialog, private tiNotifyTimerCallback {
 public:
  tiCapture(tElapsedTimer* clock, tLog* log, tiVideoSourceOwner* owner, tiCaptureEvents* events,
               tNotificationControl* timers, tPictureQueue* pool, uint64_t handle,
               tFrameSource* callbacks);
  virtual ~tiCapture();
  tiCapture(const tiCapture&) = delete;
  tiCapture& operator=(const tiCapture&) = delete;

  virtual uint32_t Open(const tCaptureDeviceEntry* entry) = 0;
  virtual uint32_t Close() = 0;
  virtual uint32_t Start() = 0;
  virtual uint32_t Stop() = 0;
  virtual bool IsRunning() = 0;
  virtual bool IsOpen() = 0;
  virtual bool IsValid() { return true; }
  virtual bool IsCallbackCapture() const = 0;
  // Fill list (capacity entries) and set count; callers start count at 0.
  virtual uint32_t EnumFrameSizes(const tVideoFrameFormatEx& filter, tVideoFrameFormatEx* list,
                                  uint32_t capacity, uint32_t* count) = 0;
  virtual uint32_t EnumFrameRates(const tVideoFrameFormatEx& size, float* list, uint32_t capacity,
                                  uint32_t* count) = 0;
  virtual uint32_t SetImageFormat(const tVideoFrameFormatEx& format) = 0;
  virtual uint32_t SetFrameRate(uint32_t numerator, uint32_t denominator) = 0;
  virtual void GetImageFormat(tVideoFrameFormatEx* format);
  // Camera properties: the camera has none to give (2).
  virtual uint32_t GetCameraProperty() { return 2; }
  virtual uint32_t SetCameraProperty() { return 2; }
  // Neither kind turns its pictures: stored nowhere, answers 0.
  uint32_t SetOrientation(uint32_t) { return 0; }
  tiCapturePropertyDialog* GetDialogInterface() { return this; }
  void GetFrameRate(uint32_t* numerator, uint32_t* denominator);

  uint32_t GetParams(tCaptureParams* params);
  uint32_t SetParams(const tCaptureParams* params);
  tVideoSource* GetVideoSource() { return m_source; }
  uint32_t GetMeasuredFrameRate(float* rate);
  bool CheckFreeze();
  bool OnFrame(tFrameRef* frame);

 protected:
  void StartFreezeMonitor();  // under the frame lock
  void StopFreezeMonitor();
  // Marks the next frame's format as new.
  void ResetFormat();
  // Stop the freeze monitor and the source before members go.
  void Shutdown();

  tElapsedTimer* m_clock;
  tLog* m_log;
  tPictureQueue* m_pool;
  std::recursive_mutex m_deviceLock;
  tCaptureParams m_params;
  std::recursive_mutex m_frameLock;
  tFrameRateMeter m_meter;  // under the frame lock

 private:
  bool OnTimer(uint64_t) override { return CheckFreeze(); }

  tCaptureSource* m_source;
  tiCaptureEvents* m_events;
  tNotificationControl* m_timers;
  bool m_formatReset = true;
  tPictureFormat m_lastFormat;
  uint32_t m_lastFrameTime = 0;
  bool m_frozen = false;
  uint64_t m_freezeTimer = 0;
};

class tCaptureImpl : public tiCapture, private IAVCaptureCallback {
 public:
  // A null camera system means the process's.
  tCaptureImpl(tElapsedTimer* clock, tLog* log, tiVideoSourceOwner* owner, tiCaptureEvents* events,
               tNotificationControl* timers, tPictureQueue* pool, uint64_t handle,
               tFrameSource* callbacks, tiCameraSystem* cameras = nullptr);
  ~tCaptureImpl() override;

  uint32_t Open(const tCaptureDeviceEntry* entry) override;
  uint32_t Close() override;
  uint32_t Start() override;
  uint32_t Stop() override;
  bool IsRunning() override;
  bool IsOpen() override { return m_camera.isOpened(); }
  bool IsCallbackCapture() const override { return false; }
  bool IsFrontCamera() const { return m_front; }
  uint32_t CloseOnDeviceLoss() { return Close(); }
  uint32_t EnumFrameSizes(const tVideoFrameFormatEx& filter, tVideoFrameFormatEx* list,
                          uint32_t capacity, uint32_t* count) override;
  uint32_t EnumFrameRates(const tVideoFrameFormatEx& size, float* list, uint32_t capacity,
                          uint32_t* count) override;
  uint32_t SetImageFormat(const tVideoFrameFormatEx& format) override;
  uint32_t SetFrameRate(uint32_t numerator, uint32_t denominator) override;
  uint32_t RunDialog(void* parent = nullptr) override;

 private:
  void OnRawFrame(const tCameraPicture* picture) override;
  void OnCameraLost() override;
  bool InternalSetFrameSize();
  // False for a frame the asked rate has no room for; a kept one is restamped.
  bool Pace(tPicture* picture);

  tiCaptureEvents* m_lostEvents;
  tDuckConverter m_converter;
  tVideoFrameFormatEx m_outputFormat;  // the stored size, for the delivery thread
  bool m_front = false;
  bool m_running = false;
  std::vector<tVideoFrameFormatEx> m_formats;
  // Pacing, under the frame lock: the asked and the camera's own rate, the
  // time the next frame is due (ms) and the last stamp (90 kHz).
  double m_paceRate = 0, m_cameraRate = 0;
  bool m_paceStarted = false;
  double m_nextDue = 0, m_stamp = 0;
  AVCaptureWrapper m_camera;  // last: its delivery ends before the rest goes
};
