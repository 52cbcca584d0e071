#pragma once

// The capture behind a camera that the application feeds: a thread
// "HX:V:CC" wakes every 10 ms, has the application's callback fill the
// images that are due (at most 10 a wake-up) and delivers each as a pool
// picture through the device's source.

#include <stdint.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/media/core/hx.h"
#include "engine/media/video/capture/capture_device.h"

typedef void (*tCaptureInputCallback)(void* context, _HX_tImage* image);

class tCaptureCallbackImpl : public tiCapture {
 public:
  enum : uint32_t { kWakeMs = 10, kMaxFramesPerWake = 10 };

  tCaptureCallbackImpl(tElapsedTimer* clock, tLog* log, tiVideoSourceOwner* owner,
                       tiCaptureEvents* events, tNotificationControl* timers, tPictureQueue* pool,
                       uint64_t handle, tFrameSource* callbacks);
  ~tCaptureCallbackImpl() override;

  uint32_t Open(const tCaptureDeviceEntry* entry) override;
  uint32_t Close() override;
  uint32_t Start() override;
  uint32_t Stop() override;
  bool IsRunning() override;
  bool IsOpen() override { return true; }
  bool IsValid() override;
  bool IsCallbackCapture() const override { return true; }
  uint32_t CloseOnDeviceLoss() { return 1; }
  uint32_t SetInputCallback(void* context, tCaptureInputCallback callback);
  uint32_t SetImageFormat(const tVideoFrameFormatEx& format) override;
  uint32_t SetFrameRate(uint32_t numerator, uint32_t denominator) override;
  void GetImageFormat(tVideoFrameFormatEx* format) override;
  uint32_t EnumFrameSizes(const tVideoFrameFormatEx& filter, tVideoFrameFormatEx* list,
                          uint32_t capacity, uint32_t* count) override;
  uint32_t EnumFrameRates(const tVideoFrameFormatEx& size, float* list, uint32_t capacity,
                          uint32_t* count) override;
  uint32_t GetCameraProperty() override;
  uint32_t SetCameraProperty() override;
  uint32_t RunDialog(void* parent = nullptr) override;

 private:
  void Loop(uint32_t start);
  // One wake-up: delivers the frames due since start; false when the pool
  // gave no picture (the loop ends).
  bool Deliver(uint32_t now, uint32_t* start, uint32_t* carry, uint32_t n, uint32_t d);
  bool WaitStop(uint32_t ms);

  std::recursive_mutex m_openLock;
  std::recursive_mutex m_stateLock;
  std::mutex m_stopLock;
  std::condition_variable m_stopWake;
  bool m_stop = false;
  bool m_capturing = false;
  int32_t m_format = 5;
  uint32_t m_width = 352, m_height = 288;
  uint32_t m_rateNumerator = 15, m_rateDenominator = 1;
  void* m_context = nullptr;
  tCaptureInputCallback m_callback = nullptr;
  std::thread m_thread;
};
