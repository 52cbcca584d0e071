#pragma once

// The camera object of a camera capture: opens a camera by its numbered
// name, lists its formats, picks the nearest native size and a rate up to
// 30/s, and hands every frame to its callback on the device's delivery
// thread under the object's lock, so that no frame arrives while a
// configuration call runs.

#include <stdint.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/avfoundation/capture_session.h"

// Laid out as the engine's picture with its two time stamps. MJPEG
// pictures have plane[0] at the data and plane[1] just past its end.
struct tCameraPicture {
  int32_t format;
  uint32_t width;
  uint32_t height;
  uint32_t pitch[3];
  uint8_t* plane[3];
  uint32_t captureTime;
  uint32_t timestamp;
};

struct tVideoFrameFormatEx {
  int32_t format;
  uint32_t width;
  uint32_t height;
  uint32_t reserved[3];
};

enum : int32_t { kCameraNoEngineFormat = 0xFFFF };

class IAVCaptureCallback {
 public:
  virtual ~IAVCaptureCallback() {}
  // Copies what it needs before returning.
  virtual void OnRawFrame(const tCameraPicture* picture) = 0;
  // The camera went away while capturing.
  virtual void OnCameraLost() {}
};

class AVCaptureWrapper : private tiCameraBufferSink {
 public:
  // initWithCallback:. A null system means the process's default.
  explicit AVCaptureWrapper(IAVCaptureCallback* callback, tiCameraSystem* system = nullptr);
  ~AVCaptureWrapper() override;
  AVCaptureWrapper(const AVCaptureWrapper&) = delete;
  AVCaptureWrapper& operator=(const AVCaptureWrapper&) = delete;

  // "N. " and the camera's name, cut to 254 characters.
  static std::string DeviceName(uint32_t position, const std::string& localizedName);
  static int32_t AppleFrameFormat2NorvanFrameFormat(uint32_t pixelFormat);

  bool openCamera(const char* name);
  void EnumFormats(std::vector<tVideoFrameFormatEx>* list);
  bool GetActiveFormat(tVideoFrameFormatEx* out);
  // Nearest format of that code by |Δw| + |Δh|; the size becomes its own.
  bool setFrameFormat(int32_t format, uint32_t* width, uint32_t* height);
  bool start();
  void stop();
  void close();
  bool isOpened();
  bool isFaceCamera();
  // The rate the camera was set to (0 before setFrameFormat).
  double activeRate();

 private:
  void captureOutput(const tCameraBuffer& sampleBuffer) override;
  void OnCameraLost() override;
  // Takes the monitor for a delivery; false when frames are being skipped.
  bool LockForDelivery();

  tiCameraSystem* system_;
  IAVCaptureCallback* m_pCaptureCallback;
  std::recursive_mutex monitor_;
  std::atomic<bool> m_SkipFrame{false};
  bool m_InRotation = false;
  bool m_IsCaptureSessionInit = false;
  bool m_IsFaceCamera = false;
  uint32_t m_SetPixelFormat;
  std::unique_ptr<tCaptureSession> m_CaptureSession;
  // The session's camera, while there is a session.
  tiCameraDevice* device_ = nullptr;
  std::vector<tCameraFormat> formats_;
  tCameraFormat active_;
  bool activeSet_ = false;
  double rate_ = 0;
};
