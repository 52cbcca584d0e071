#include "platform/agent/background_writer.h"

#include <QtGlobal>

BackgroundWriter::BackgroundWriter(int spacingMs)
    : spacingMs_(spacingMs), thread_([this] { run(); }) {}

BackgroundWriter::~BackgroundWriter() {
  flush();
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void BackgroundWriter::post(const std::string& file, std::function<bool()> write) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    jobs_[file] = std::move(write);
  }
  wake_.notify_all();
}

void BackgroundWriter::flush() {
  std::unique_lock<std::mutex> hold(lock_);
  ++flushing_;
  wake_.notify_all();
  done_.wait(hold, [this] { return jobs_.empty() && running_ == 0; });
  --flushing_;
}

int BackgroundWriter::written() const {
  std::lock_guard<std::mutex> hold(lock_);
  return written_;
}

void BackgroundWriter::run() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    // The first job whose file may be written now; else wait for the
    // earliest one that may, a new job or a flush.
    const auto now = std::chrono::steady_clock::now();
    auto next = jobs_.end();
    auto wakeAt = std::chrono::steady_clock::time_point::max();
    for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
      auto last = lastWrite_.find(it->first);
      const auto ready =
          last == lastWrite_.end() ? now : last->second + std::chrono::milliseconds(spacingMs_);
      if (ready <= now || flushing_ > 0 || stop_) {
        next = it;
        break;
      }
      if (ready < wakeAt) wakeAt = ready;
    }
    if (next == jobs_.end()) {
      if (stop_) return;
      if (wakeAt == std::chrono::steady_clock::time_point::max())
        wake_.wait(hold);
      else
        wake_.wait_until(hold, wakeAt);
      continue;
    }
    const std::string file = next->first;
    std::function<bool()> write = std::move(next->second);
    jobs_.erase(next);
    ++running_;
    hold.unlock();
    const bool ok = write();
    if (!ok) qWarning("agent: cannot write %s", file.c_str());
    hold.lock();
    --running_;
    ++written_;
    lastWrite_[file] = std::chrono::steady_clock::now();
    if (jobs_.empty() && running_ == 0) done_.notify_all();
  }
}
