/*
 * Owns the camera thread and hands requests to it. Run and Post copy the shared pointer under the
 * lock and use the copy after releasing it, so Close can take the thread away while a request is
 * under way. Without a thread Run answers 2, while Post drops the handler.
 */
#include "engine/media/video/capture/capture_requests.h"

#include <thread>

#include "platform/avfoundation/camera_thread.h"

namespace {

constexpr uint32_t kNotDispatched = 2;

}  // namespace

tCaptureRequests::tCaptureRequests() = default;
tCaptureRequests::~tCaptureRequests() { Close(); }

uint32_t tCaptureRequests::Open() {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_thread) return 0;
  try {
    m_thread = std::make_shared<tCameraThread>();
  } catch (...) {
    return 6;
  }
  return 0;
}

void tCaptureRequests::Close() {
  std::shared_ptr<tCameraThread> thread;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    // Only the swap happens under the lock. Closing while holding it could deadlock, because a
    // queued handler that makes another request needs the same lock.
    thread.swap(m_thread);
  }
  if (!thread) return;
  if (thread->IsCurrent()) {
    // From a request: the thread cannot end itself; another one waits.
    thread->Close();
    std::thread([t = std::move(thread)]() mutable { t.reset(); }).detach();
    return;
  }
  thread->Close();
}

uint32_t tCaptureRequests::Run(const std::function<uint32_t()>& handler) {
  std::shared_ptr<tCameraThread> thread;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    thread = m_thread;
  }
  uint32_t result = kNotDispatched;
  if (!thread || !handler || !thread->Run([&] { result = handler(); })) return kNotDispatched;
  return result;
}

uint32_t tCaptureRequests::Post(std::function<void()> handler) {
  std::shared_ptr<tCameraThread> thread;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    thread = m_thread;
  }
  if (thread && handler) thread->Post(std::move(handler));
  return 0;
}

bool tCaptureRequests::IsCameraThread() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_thread && m_thread->IsCurrent();
}
