#pragma once

// The camera layer's own thread: camera requests run there one at a time,
// in the order made, inline when made on it. Our cameras have no
// main-thread rule, so a caller that holds engine locks waits only for this
// thread, which runs nothing but camera work.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class tCameraThread {
 public:
  tCameraThread();
  ~tCameraThread();  // Close
  tCameraThread(const tCameraThread&) = delete;
  tCameraThread& operator=(const tCameraThread&) = delete;

  // Runs the request and answers once it ran; false when the thread is
  // closed and nothing ran.
  bool Run(const std::function<void()>& request);
  // Queues the request; false when closed.
  bool Post(std::function<void()> request);
  bool IsCurrent() const;
  // Runs what is queued, ends the thread; later requests answer false.
  // From the thread itself it only refuses later requests.
  void Close();

 private:
  void Loop();

  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool closed_ = false;
  std::thread::id id_;
  std::thread thread_;
};
