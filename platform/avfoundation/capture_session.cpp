/*
 * Ties the camera's open state to the life of its input and its streaming to the life of the
 * session, whose destructor stops the camera before input_ is released and closes it.
 */
#include "platform/avfoundation/capture_session.h"

std::unique_ptr<tCaptureDeviceInput> tCaptureDeviceInput::deviceInputWithDevice(
    std::shared_ptr<tiCameraDevice> device) {
  if (!device || !device->Open()) return nullptr;
  return std::unique_ptr<tCaptureDeviceInput>(new tCaptureDeviceInput(std::move(device)));
}

tCaptureDeviceInput::~tCaptureDeviceInput() { device_->Close(); }

tCaptureSession::~tCaptureSession() { stopRunning(); }

bool tCaptureSession::commitConfiguration() {
  if (!configuring_) return true;
  // Cleared before the attempt, so a refused commit also ends the configuration.
  configuring_ = false;
  return !input_ || input_->device()->ApplyConfiguration();
}

bool tCaptureSession::startRunning() {
  return input_ && delegate_ && input_->device()->Start(delegate_);
}

void tCaptureSession::stopRunning() {
  if (isRunning()) input_->device()->Stop();
}

bool tCaptureSession::isRunning() const { return input_ && input_->device()->IsRunning(); }
