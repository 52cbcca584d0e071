#pragma once

// A capture session over one camera: its input opens the camera, its output
// hands the camera's buffers to a delegate; configuration asked of the
// camera between beginConfiguration and commitConfiguration is made at the
// commit, and running is the camera's streaming.

#include <memory>

#include "platform/avfoundation/camera_system.h"

class tCaptureDeviceInput {
 public:
  // Opens the device; null when it is gone or busy.
  static std::unique_ptr<tCaptureDeviceInput> deviceInputWithDevice(
      std::shared_ptr<tiCameraDevice> device);
  ~tCaptureDeviceInput();
  tiCameraDevice* device() const { return device_.get(); }

 private:
  explicit tCaptureDeviceInput(std::shared_ptr<tiCameraDevice> device)
      : device_(std::move(device)) {}
  std::shared_ptr<tiCameraDevice> device_;
};

class tCaptureSession {
 public:
  ~tCaptureSession();
  void addInput(std::unique_ptr<tCaptureDeviceInput> input) { input_ = std::move(input); }
  tCaptureDeviceInput* input() const { return input_.get(); }
  // The output's sample-buffer delegate, called on the camera's thread.
  void setSampleBufferDelegate(tiCameraBufferSink* delegate) { delegate_ = delegate; }

  void beginConfiguration() { configuring_ = true; }
  // False when the camera refused what was asked.
  bool commitConfiguration();

  bool startRunning();
  // Returns once no buffer is being delivered.
  void stopRunning();
  bool isRunning() const;

 private:
  std::unique_ptr<tCaptureDeviceInput> input_;
  tiCameraBufferSink* delegate_ = nullptr;
  bool configuring_ = false;
};
