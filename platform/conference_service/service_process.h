#pragma once

// What the conference service's two programs share as processes: the stop
// flag SIGTERM and SIGINT set, the first line of a file, and log lines on
// standard error under the time of day (to the millisecond) and the
// program's name.

#include <signal.h>
#include <sys/time.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>

namespace service_process {

inline std::atomic<bool>& StopFlag() {
  static std::atomic<bool> stop{false};
  return stop;
}

inline void OnStopSignal(int) { StopFlag() = true; }

// SIGTERM and SIGINT set the stop flag.
inline void CatchStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

inline std::string ReadLine(const std::string& path) {
  std::ifstream f(path);
  std::string line;
  std::getline(f, line);
  return line;
}

inline void Log(const char* program, const std::string& text) {
  timeval now{};
  gettimeofday(&now, nullptr);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  std::fprintf(stderr, "%02d:%02d:%02d.%03d %s: %s\n", local.tm_hour, local.tm_min, local.tm_sec,
               int(now.tv_usec / 1000), program, text.c_str());
  std::fflush(stderr);
}

}  // namespace service_process
