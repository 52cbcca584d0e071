#pragma once
// Writes files on a thread of its own, so that the agent's thread never
// waits for the disk. A job is the latest content of one file: a newer job
// for the same file replaces one not yet run, and one file is written at
// most every `spacingMs` (flush() runs what is waiting at once).

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

class BackgroundWriter {
 public:
  explicit BackgroundWriter(int spacingMs = 250);
  ~BackgroundWriter();  // runs what is waiting, then ends the thread

  // `write` runs on the writer's thread; false is reported as a warning.
  void post(const std::string& file, std::function<bool()> write);
  // Returns once every job posted before has run.
  void flush();

  // Jobs run so far.
  int written() const;

 private:
  void run();

  const int spacingMs_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::map<std::string, std::function<bool()>> jobs_;
  std::map<std::string, std::chrono::steady_clock::time_point> lastWrite_;
  int running_ = 0;
  int flushing_ = 0;
  int written_ = 0;
  bool stop_ = false;
  std::thread thread_;
};
