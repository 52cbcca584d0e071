/*
 * Reduces every delivered picture to a small record inside the callback, appends it under one
 * mutex and wakes a test thread that waits for frames or for a loss. Pixels are read only during
 * the callback and not kept, so records outlive the picture's memory. The frame hook is read
 * without the lock, which is why it has to be in place before capture starts.
 */
#pragma once

// A camera-object callback that keeps what each frame carried: format, size,
// planes and the code strip read from its luma.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/avfoundation/av_capture_wrapper.h"
#include "platform/avfoundation/camera_pattern.h"

struct tSeenFrame {
  int32_t format = 0;
  uint32_t width = 0, height = 0;
  uint32_t pitch0 = 0;
  bool secondPlane = false;
  size_t mjpegBytes = 0;
  // The camera and frame numbers count only when this is true. MJPEG is not decoded here, so its
  // records keep false and zeros.
  bool coded = false;
  uint32_t camera = 0, frame = 0;
};

class tFrameRecorder : public IAVCaptureCallback {
 public:
  void OnRawFrame(const tCameraPicture* p) override {
    tSeenFrame s;
    s.format = p->format, s.width = p->width, s.height = p->height, s.pitch0 = p->pitch[0];
    s.secondPlane = p->plane[1] != nullptr;
    // For MJPEG the two plane pointers mark the start and end of the compressed bytes, so
    // secondPlane is true for it as well.
    if (p->format == 21) s.mjpegBytes = size_t(p->plane[1] - p->plane[0]);
    // Luma of the packed formats, taken out to read the code.
    std::vector<uint8_t> luma(size_t(p->width) * p->height);
    // Packed 4:2:2 has luma in every second byte: pixel 3 is byte 6 in format 12 and byte 7 in
    // format 13.
    const uint32_t step = p->format == 12 || p->format == 13 ? 2 : 1;
    const uint32_t offset = p->format == 13 ? 1 : 0;
    if (p->format == 15 || p->format == 12 || p->format == 13) {
      for (uint32_t y = 0; y < p->height; ++y)
        for (uint32_t x = 0; x < p->width; ++x)
          luma[size_t(y) * p->width + x] = p->plane[0][size_t(y) * p->pitch[0] + x * step + offset];
      s.coded =
          CameraPattern_ReadCode(luma.data(), p->width, p->width, p->height, &s.camera, &s.frame);
    } else if (p->format == 8) {
      for (uint32_t y = 0; y < p->height; ++y)
        for (uint32_t x = 0; x < p->width; ++x) {
          const uint8_t* q = &p->plane[0][size_t(y) * p->pitch[0] + 4 * x];
          // Integer BGR to video-range luma: white gives 16 + (220 * 255 + 128) / 256 = 235.
          luma[size_t(y) * p->width + x] =
              uint8_t(16 + (66 * q[2] + 129 * q[1] + 25 * q[0] + 128) / 256);
        }
      s.coded =
          CameraPattern_ReadCode(luma.data(), p->width, p->width, p->height, &s.camera, &s.frame);
    }
    // Runs before the lock is taken, so the hook may call this recorder's own methods without
    // deadlock.
    if (onFrame) onFrame();
    std::lock_guard<std::mutex> hold(lock_);
    frames_.push_back(s);
    wake_.notify_all();
  }
  void OnCameraLost() override {
    std::lock_guard<std::mutex> hold(lock_);
    ++lost_;
    wake_.notify_all();
  }
  // Waits up to 10 s for the count; answers whether it came.
  bool WaitFrames(size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    // The count is the total since the last Clear, so frames that came earlier satisfy the wait at
    // once.
    return wake_.wait_for(hold, std::chrono::seconds(10), [&] { return frames_.size() >= count; });
  }
  bool WaitLost() {
    std::unique_lock<std::mutex> hold(lock_);
    return wake_.wait_for(hold, std::chrono::seconds(10), [&] { return lost_ > 0; });
  }
  std::vector<tSeenFrame> Frames() {
    std::lock_guard<std::mutex> hold(lock_);
    return frames_;
  }
  int Lost() {
    std::lock_guard<std::mutex> hold(lock_);
    return lost_;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    frames_.clear();
  }

  std::function<void()> onFrame;  // set before capture starts

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<tSeenFrame> frames_;
  int lost_ = 0;
};
