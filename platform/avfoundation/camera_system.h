#pragma once

// The camera layer's back-end interface: the cameras a system offers, their
// formats with frame-rate ranges, and capture that delivers buffers on a
// thread of the device's own. Back-ends: V4L2 and virtual cameras.

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

constexpr uint32_t CameraFourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
         uint32_t(uint8_t(d)) << 24;
}

// Pixel formats, as V4L2 codes them.
enum : uint32_t {
  kCameraPixelNV12 = CameraFourCC('N', 'V', '1', '2'),
  kCameraPixelUYVY = CameraFourCC('U', 'Y', 'V', 'Y'),
  kCameraPixelYUYV = CameraFourCC('Y', 'U', 'Y', 'V'),
  kCameraPixelMJPG = CameraFourCC('M', 'J', 'P', 'G'),
  kCameraPixelXR24 = CameraFourCC('X', 'R', '2', '4'),  // bytes B, G, R, X
  kCameraPixelBGRA = CameraFourCC('B', 'G', 'R', 'A'),  // bytes B, G, R, A
};

struct tCameraRateRange {
  double minRate = 0;
  double maxRate = 0;
  // Seconds a frame at the range's highest rate (0 for no rate).
  double minFrameDuration() const { return maxRate > 0 ? 1.0 / maxRate : 0; }
};

struct tCameraFormat {
  uint32_t pixelFormat = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<tCameraRateRange> videoSupportedFrameRateRanges;
};

// One captured buffer, valid only during the call that hands it on. MJPEG
// buffers have one plane of dataSize bytes.
struct tCameraBuffer {
  uint32_t pixelFormat = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t planeCount = 0;
  const uint8_t* plane[3] = {nullptr, nullptr, nullptr};
  uint32_t bytesPerRow[3] = {0, 0, 0};
  size_t dataSize = 0;
  // When the picture was taken, in milliseconds of CLOCK_MONOTONIC (the
  // engine's clock); 0 when the device does not say.
  uint32_t captureTime = 0;
};

class tiCameraBufferSink {
 public:
  virtual ~tiCameraBufferSink() {}
  // On the device's delivery thread.
  virtual void captureOutput(const tCameraBuffer& sampleBuffer) = 0;
  // The device went away while capturing; no buffer follows.
  virtual void OnCameraLost() = 0;
};

enum class tCameraPosition { kUnspecified = 0, kBack = 1, kFront = 2 };

class tiCameraDevice {
 public:
  virtual ~tiCameraDevice() {}
  virtual std::string uniqueID() const = 0;
  virtual std::string LocalizedName() const = 0;
  virtual std::string modelID() const = 0;
  virtual tCameraPosition Position() const { return tCameraPosition::kUnspecified; }
  virtual std::vector<tCameraFormat> Formats() = 0;
  // Opens the device for capture; false when it is gone or busy.
  virtual bool Open() = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // Chooses one of Formats() and a rate within one of its ranges.
  virtual bool Configure(const tCameraFormat& format, double rate) = 0;
  virtual tCameraFormat activeFormat() const = 0;
  virtual double ActiveRate() const = 0;

  // Settings asked between these two are kept, and made by the capture
  // session's commitConfiguration. Locking fails on a closed device.
  bool lockForConfiguration();
  void unlockForConfiguration() { configuring_ = false; }
  void setActiveFormat(const tCameraFormat& format);
  // Frame durations in seconds; the rate made is one over the shortest.
  void setActiveVideoMinFrameDuration(double seconds);
  void setActiveVideoMaxFrameDuration(double seconds);
  // Makes the settings asked while locked; false when the device refuses.
  bool ApplyConfiguration();
  // Buffers go to the sink on a thread of the device's own until Stop,
  // which returns once no delivery runs.
  virtual bool Start(tiCameraBufferSink* sink) = 0;
  virtual void Stop() = 0;
  virtual bool IsRunning() const = 0;

 private:
  bool configuring_ = false;
  bool pending_ = false;
  tCameraFormat format_;
  double minDuration_ = 0, maxDuration_ = 0;
};

class tiCameraSystem {
 public:
  virtual ~tiCameraSystem() {}
  // The cameras (the system's only devices of video) present now, in the
  // system's order.
  virtual std::vector<std::shared_ptr<tiCameraDevice>> devicesWithMediaType() = 0;
  // The first of them; null for none.
  std::shared_ptr<tiCameraDevice> defaultDeviceWithMediaType();
};

// The process's camera system: PARLAVO_VIDEO=virtual[:N] gives N virtual
// cameras (1 by default), anything else V4L2. Made on first use.
tiCameraSystem* CameraSystem_Default();
// Replaces the process's camera system (tests); null restores the default.
void CameraSystem_Set(tiCameraSystem* system);
