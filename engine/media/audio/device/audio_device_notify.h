#pragma once

// What the audio devices tell the audio thread: blocks to take or fill, and
// device events.

#include <stdint.h>

class tiAudioDeviceNotify {
 public:
  // One block of count 16-bit mono capture samples, its first sample
  // captured at captureUs (capture clock; 0: the block's length ago); 0 or
  // an I/O error.
  virtual int OnCaptureData(const int16_t* samples, uint32_t count, int32_t delayMs, int32_t skew,
                            uint64_t captureUs) = 0;
  // Fill one block of count 16-bit mono render samples; 0 or an I/O error.
  virtual int OnRenderData(int16_t* samples, uint32_t count) = 0;
  virtual void OnDefaultDeviceChange() = 0;
  virtual void OnDeviceListChange() = 0;
  virtual void OnDeviceGone(bool isCapture) = 0;
  virtual void OnIOInterruption(bool flag) = 0;
  // A device's period went through its ring (on the device's I/O thread):
  // the audio thread's turn may refill the output or take the capture now
  // rather than at its next tick.
  virtual void OnDeviceTurn() {}

 protected:
  ~tiAudioDeviceNotify() {}
};

class tHalAudioDevice;

// The device set as the HAL devices use it.
class tiHalDeviceSet {
 public:
  // No id and no name: the system default of that direction.
  virtual bool FindDevice(bool isInput, const char* name, uint32_t id, uint32_t* idOut, char* displayName256) = 0;
  virtual int EnumDeviceNames(bool isInput, int maxNames, char (*names)[256], int skip) = 0;
  virtual void NotificationDefaultDeviceChanged(tHalAudioDevice* device, bool isInput) = 0;
  virtual void NotificationDeviceVolumeChanged(tHalAudioDevice* device, bool isInput) = 0;
  virtual uint32_t GetClockMs() = 0;

 protected:
  ~tiHalDeviceSet() {}
};
