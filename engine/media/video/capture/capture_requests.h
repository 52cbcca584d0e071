#pragma once

// The capture manager's door to the cameras: every camera and play-video
// request runs on the camera layer's thread (inline when made there), never
// on the application's main thread, so an HX caller holding the global lock
// and the video engine's lock waits for nothing that waits for those locks.
// Handlers run there must not take the global lock.

#include <stdint.h>

#include <functional>
#include <memory>
#include <mutex>

class tCameraThread;

class tCaptureRequests {
 public:
  tCaptureRequests();
  ~tCaptureRequests();
  tCaptureRequests(const tCaptureRequests&) = delete;
  tCaptureRequests& operator=(const tCaptureRequests&) = delete;

  // 0, or 6 when the thread cannot be made.
  uint32_t Open();
  // Runs what is queued; later requests are not dispatched.
  void Close();
  // Waits for the handler's result; 2 when it was not dispatched.
  uint32_t Run(const std::function<uint32_t()>& handler);
  // Stop and orientation requests: queued, answer 0 (nothing is reported).
  uint32_t Post(std::function<void()> handler);
  bool IsCameraThread();

 private:
  std::mutex m_lock;
  std::shared_ptr<tCameraThread> m_thread;
};
