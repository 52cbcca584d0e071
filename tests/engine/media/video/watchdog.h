#pragma once

// Runs a body on a thread of its own; when it has not ended within the limit
// the state line is printed and the process ends, so that a hang fails the
// test at once instead of holding the stage.

#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

inline void RunUnderWatchdog(const std::function<void()>& body, std::chrono::seconds limit,
                             const std::function<std::string()>& state) {
  std::promise<void> finished;
  std::thread runner([&] {
    body();
    finished.set_value();
  });
  if (finished.get_future().wait_for(limit) != std::future_status::ready) {
    fprintf(stderr, "hung: %s\n", state().c_str());
    _exit(1);
  }
  runner.join();
}

// The same, with the waiting thread running pump until the body ends (a
// main loop that the body's work needs).
inline void RunUnderWatchdog(const std::function<void()>& body, std::chrono::seconds limit,
                             const std::function<std::string()>& state,
                             const std::function<void()>& pump) {
  std::promise<void> finished;
  std::future<void> done = finished.get_future();
  std::thread runner([&] {
    body();
    finished.set_value();
  });
  const auto end = std::chrono::steady_clock::now() + limit;
  while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    if (std::chrono::steady_clock::now() > end) {
      fprintf(stderr, "hung: %s\n", state().c_str());
      _exit(1);
    }
    pump();
  }
  runner.join();
}
