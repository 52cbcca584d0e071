/*
 * Runs queued requests one by one on a single worker thread. Post appends under the lock and wakes
 * Loop, while Run posts a request and waits for it to finish. Close refuses new requests and lets
 * the queue drain before joining.
 */
#include "platform/avfoundation/camera_thread.h"

#include <pthread.h>

tCameraThread::tCameraThread() {
  thread_ = std::thread([this] { Loop(); });
  std::lock_guard<std::mutex> hold(lock_);
  id_ = thread_.get_id();
}

tCameraThread::~tCameraThread() {
  Close();
  if (thread_.joinable()) thread_.detach();  // closed from its own thread: it ends by itself
}

void tCameraThread::Loop() {
  pthread_setname_np(pthread_self(), "HX:V:CAM");
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    wake_.wait(hold, [&] { return closed_ || !queue_.empty(); });
    if (queue_.empty()) return;  // closed and drained
    std::function<void()> request = std::move(queue_.front());
    queue_.pop_front();
    // Unlocked while the request runs, so the request can itself call Post, Run or Close without
    // deadlock.
    hold.unlock();
    request();
    hold.lock();
  }
}

bool tCameraThread::IsCurrent() const {
  std::lock_guard<std::mutex> hold(lock_);
  return std::this_thread::get_id() == id_;
}

bool tCameraThread::Post(std::function<void()> request) {
  std::lock_guard<std::mutex> hold(lock_);
  if (closed_) return false;
  queue_.push_back(std::move(request));
  wake_.notify_all();
  return true;
}

bool tCameraThread::Run(const std::function<void()>& request) {
  // Queued from this thread, the request could not start while the call waited for it.
  if (IsCurrent()) {
    request();
    return true;
  }
  std::mutex doneLock;
  std::condition_variable doneWake;
  bool done = false;
  const bool queued = Post([&] {
    request();
    std::lock_guard<std::mutex> hold(doneLock);
    done = true;
    // Notified while doneLock is held, so the waiter cannot return and destroy doneWake before
    // notify_all is finished.
    doneWake.notify_all();
  });
  if (!queued) return false;
  std::unique_lock<std::mutex> hold(doneLock);
  doneWake.wait(hold, [&] { return done; });
  return true;
}

void tCameraThread::Close() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    closed_ = true;
    wake_.notify_all();
    if (std::this_thread::get_id() == id_) return;
  }
  if (thread_.joinable()) thread_.join();
}
