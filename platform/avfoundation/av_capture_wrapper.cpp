/*
 * Runs one camera session at a time under a single recursive monitor. openCamera builds the
 * session and caches the device's formats, setFrameFormat picks from that cache, start and stop
 * run the session, and close undoes openCamera. Frames come the other way: captureOutput turns a
 * device buffer into a picture, takes the monitor through LockForDelivery and calls the callback.
 * m_SkipFrame links the two directions, so that a waiting delivery gives up while stop holds the
 * monitor.
 */
#include "platform/avfoundation/av_capture_wrapper.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "engine/base/system/system_layer.h"

namespace {

// Packs four characters with the first in the top byte: '4','2','0','v' gives 0x34323076. The
// uint8_t casts keep a negative char from spreading its sign over the higher bytes, and constexpr
// lets the result serve as a case label.
constexpr uint32_t OSType(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 |
         uint32_t(uint8_t(d));
}

}  // namespace

AVCaptureWrapper::AVCaptureWrapper(IAVCaptureCallback* callback, tiCameraSystem* system)
    : system_(system ? system : CameraSystem_Default()),
      m_pCaptureCallback(callback),
      m_SetPixelFormat(OSType('4', '2', '0', 'v')) {}

// Closing here stops the session while the members that captureOutput uses still exist.
AVCaptureWrapper::~AVCaptureWrapper() { close(); }

// Position 0 and "Camera" give "0. Camera". The cut counts bytes, and openCamera compares names
// built by this same function, so a shortened name still finds its device.
std::string AVCaptureWrapper::DeviceName(uint32_t position, const std::string& localizedName) {
  std::string name = std::to_string(position) + ". " + localizedName;
  if (name.size() > 254) name.resize(254);
  return name;
}

// Several source codes share one result: '420f' and '420v' both give 15, so the difference between
// them is lost to the caller.
int32_t AVCaptureWrapper::AppleFrameFormat2NorvanFrameFormat(uint32_t f) {
  switch (f) {
    case 24:
      return 6;
    case OSType('2', '4', 'B', 'G'):
      return 5;
    case OSType('2', 'v', 'u', 'y'):
      return 13;
    case OSType('4', '2', '0', 'f'):
    case OSType('4', '2', '0', 'v'):
      return 15;
    case OSType('B', 'G', 'R', 'A'):
      return 8;
    case OSType('R', 'G', 'B', 'A'):
      return 7;
    case OSType('d', 'm', 'b', '1'):
      return 21;
    case OSType('y', '4', '2', '0'):
      return 0;
    case OSType('y', 'u', 'v', 's'):
      return 12;
    // The same formats as V4L2 names them.
    case kCameraPixelNV12:
      return 15;
    case kCameraPixelUYVY:
      return 13;
    case kCameraPixelYUYV:
      return 12;
    case kCameraPixelMJPG:
      return 21;
    case kCameraPixelXR24:
    case kCameraPixelBGRA:
      return 8;
  }
  return kCameraNoEngineFormat;
}

bool AVCaptureWrapper::openCamera(const char* name) {
  // Any earlier session ends first, even when the name then turns out to be null.
  close();
  std::lock_guard<std::recursive_mutex> hold(monitor_);
  if (!name || m_IsCaptureSessionInit) return false;
  const std::vector<std::shared_ptr<tiCameraDevice>> devices = system_->devicesWithMediaType();
  std::shared_ptr<tiCameraDevice> device;
  for (size_t i = 0; i < devices.size() && !device; ++i)
    if (DeviceName(uint32_t(i), devices[i]->LocalizedName()) == name) device = devices[i];
  // A name that matches nothing falls back to the default device instead of failing.
  if (!device) device = system_->defaultDeviceWithMediaType();
  std::unique_ptr<tCaptureDeviceInput> input = tCaptureDeviceInput::deviceInputWithDevice(device);
  if (!input) return false;
  m_IsFaceCamera = device->Position() == tCameraPosition::kFront;
  m_CaptureSession.reset(new tCaptureSession);
  m_CaptureSession->addInput(std::move(input));
  m_CaptureSession->setSampleBufferDelegate(this);
  // A plain pointer, which close clears together with the session.
  device_ = device.get();
  formats_ = device->Formats();
  activeSet_ = false;
  rate_ = 0;
  m_IsCaptureSessionInit = true;
  return true;
}

void AVCaptureWrapper::EnumFormats(std::vector<tVideoFrameFormatEx>* list) {
  std::lock_guard<std::recursive_mutex> hold(monitor_);
  list->clear();
  if (!device_) return;
  // Formats without an engine code are listed too, as kCameraNoEngineFormat, so list positions
  // match those in formats_.
  for (const tCameraFormat& f : formats_)
    list->push_back(
        {AppleFrameFormat2NorvanFrameFormat(f.pixelFormat), f.width, f.height, {0, 0, 0}});
}

bool AVCaptureWrapper::GetActiveFormat(tVideoFrameFormatEx* out) {
  std::lock_guard<std::recursive_mutex> hold(monitor_);
  if (!device_ || !out) return false;
  // Before a format is set, the device's own: the first it lists.
  const tCameraFormat f = activeSet_         ? active_
                          : formats_.empty() ? device_->activeFormat()
                                             : formats_.front();
  *out = {AppleFrameFormat2NorvanFrameFormat(f.pixelFormat), f.width, f.height, {0, 0, 0}};
  return true;
}

bool AVCaptureWrapper::setFrameFormat(int32_t format, uint32_t* width, uint32_t* height) {
  std::lock_guard<std::recursive_mutex> hold(monitor_);
  if (!m_IsCaptureSessionInit || !device_ || !width || !height) return false;
  const tCameraFormat* chosen = nullptr;
  int64_t best = 0;
  for (const tCameraFormat& f : formats_) {
    if (AppleFrameFormat2NorvanFrameFormat(f.pixelFormat) != format) continue;
    // Widened to 64 bits so the differences can go below zero. For a wish of 1280 x 700, 1280 x
    // 720 scores 20 and 640 x 480 scores 860, so the first wins; on a tie the earlier format
    // stays.
    const int64_t d =
        std::llabs(int64_t(f.width) - *width) + std::llabs(int64_t(f.height) - *height);
    if (!chosen || d < best) chosen = &f, best = d;
  }
  if (!chosen) return false;
  // The first range with the largest whole maximum not above 30.
  const std::vector<tCameraRateRange>& ranges = chosen->videoSupportedFrameRateRanges;
  const tCameraRateRange* range = nullptr;
  double rate = 0;
  for (const tCameraRateRange& r : ranges) {
    // The small addend lifts a rate such as 29.9999999 to 30 before the fraction is cut. 29.97
    // counts as 29, and 60 is passed over by the test below.
    const double whole = double(int64_t(r.maxRate + 1e-6));
    if (whole <= 30 && whole > rate) rate = whole, range = &r;
  }
  // With nothing usable up to 30, say a lone 60/s range, the first range is taken; rate stays 0,
  // which selects that range's own minFrameDuration below.
  if (!range && !ranges.empty()) range = &ranges.front();
  if (!device_->lockForConfiguration()) return false;
  m_CaptureSession->beginConfiguration();
  device_->setActiveFormat(*chosen);
  if (range) {
    // A range reaching past its whole rate is held to that rate.
    const double duration = range->maxRate > rate && rate > 0 ? 1.0 / rate : range->minFrameDuration();
    // Equal minimum and maximum durations pin the rate instead of letting it float within the
    // range.
    device_->setActiveVideoMinFrameDuration(duration);
    device_->setActiveVideoMaxFrameDuration(duration);
  }
  // The result is kept until the device is unlocked, so both outcomes release it. On failure
  // active_, rate_ and the caller's size stay as they were.
  const bool made = m_CaptureSession->commitConfiguration();
  device_->unlockForConfiguration();
  if (!made) return false;
  // Read back from the device, so the caller gets the size the device reports.
  active_ = device_->activeFormat();
  activeSet_ = true;
  rate_ = device_->ActiveRate();
  *width = active_.width;
  *height = active_.height;
  return true;
}

bool AVCaptureWrapper::start() {
  std::lock_guard<std::recursive_mutex> hold(monitor_);
  if (!m_IsCaptureSessionInit || !device_ || !device_->lockForConfiguration()) return false;
  // Cleared before the session runs, so the first frames are not skipped.
  m_SkipFrame = false;
  const bool running = m_CaptureSession->startRunning();
  device_->unlockForConfiguration();
  return running;
}

void AVCaptureWrapper::stop() {
  std::lock_guard<std::recursive_mutex> hold(monitor_);
  if (!m_CaptureSession || !m_CaptureSession->isRunning()) return;
  // A delivery waiting for the monitor gives up while this stops.
  m_SkipFrame = true;
  // Runs with the monitor held; the flag is lowered again afterwards so that later deliveries can
  // pass.
  m_CaptureSession->stopRunning();
  m_SkipFrame = false;
}

void AVCaptureWrapper::close() {
  std::lock_guard<std::recursive_mutex> hold(monitor_);
  if (!m_IsCaptureSessionInit) return;
  // The monitor is recursive, so stop can take it again here. It comes before the reset so that
  // the session is halted before it is destroyed.
  stop();
  m_CaptureSession.reset();  // closes the camera
  device_ = nullptr;
  formats_.clear();
  activeSet_ = false;
  m_IsCaptureSessionInit = false;
}

bool AVCaptureWrapper::isOpened() {
  std::lock_guard<std::recursive_mutex> hold(monitor_);
  return m_IsCaptureSessionInit;
}

bool AVCaptureWrapper::isFaceCamera() {
  std::lock_guard<std::recursive_mutex> hold(monitor_);
  return m_IsFaceCamera;
}

double AVCaptureWrapper::activeRate() {
  std::lock_guard<std::recursive_mutex> hold(monitor_);
  return rate_;
}

bool AVCaptureWrapper::LockForDelivery() {
  // Tried rather than waited for: a stop holds the monitor while it waits
  // for this thread to end.
  while (!m_SkipFrame) {
    if (monitor_.try_lock()) {
      // Looked at again because stop may have raised the flag between the loop's test and the
      // lock. On true the caller owns the monitor and must unlock it.
      if (!m_SkipFrame) return true;
      monitor_.unlock();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

void AVCaptureWrapper::captureOutput(const tCameraBuffer& b) {
  // The monitor is not held yet; up to LockForDelivery the work is on the buffer and a local
  // picture.
  if (m_SkipFrame || m_InRotation) return;
  tCameraPicture p = {};
  p.format = AppleFrameFormat2NorvanFrameFormat(b.pixelFormat);
  // Other codes are dropped without a call, for example 7 from 'RGBA' and 0 from 'y420'.
  if (p.format != 15 && p.format != 13 && p.format != 12 && p.format != 8 && p.format != 21) return;
  p.width = b.width;
  p.height = b.height;
  for (uint32_t i = 0; i < b.planeCount && i < 2; ++i) {
    p.plane[i] = const_cast<uint8_t*>(b.plane[i]);
    p.pitch[i] = b.bytesPerRow[i];
  }
  if (p.format == 21) {
    p.plane[1] = p.plane[0] + b.dataSize;
    p.pitch[0] = p.pitch[1] = 0;
  }
  // A device's own capture time, where it has one, keeps the delivery
  // thread's lateness out of the picture's time.
  p.captureTime = b.captureTime ? b.captureTime : Time_GetMillisecond();
  // 90 ticks a millisecond, so 1000 ms becomes 90000. The 32-bit product wraps after about 13.3
  // hours of captureTime.
  p.timestamp = p.captureTime * 90;
  if (!LockForDelivery()) return;
  // The monitor stays held during the callback, so a configuration call on another thread waits
  // until it returns.
  if (m_pCaptureCallback) m_pCaptureCallback->OnRawFrame(&p);
  monitor_.unlock();
}

void AVCaptureWrapper::OnCameraLost() {
  // Passed on without taking the monitor here, unlike a frame.
  if (m_pCaptureCallback) m_pCaptureCallback->OnCameraLost();
}
