#pragma once

// A thread switching the default camera between two names while a main
// loop runs the media manager's HX calls: the rounds under a watchdog.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "engine/media/core/hx.h"
#include "tests/engine/media/video/watchdog.h"

// What the media manager does on the main thread: HX calls, each taking
// the interface's lock.
inline void MediaManagerTick(void* calls) {
  uint32_t count = 0;
  uint8_t on = 0;
  char name[64];
  HXVideo_GetDeviceCount(&count);
  HXVideo_GetCaptureState(&on);
  HXVideo_GetCaptureDevice(name, sizeof name, &count);
  void* source = nullptr;
  if (HXVideoSource_GetDefault(&source) == HX_OK) HXVideoSource_IsRunning(source, &on);
  ++*static_cast<std::atomic<uint32_t>*>(calls);
}

// Ends with second as the default; pump, when given, runs the main loop on
// the waiting thread.
inline void SwitchCamerasUnderWatchdog(const std::string& first, const std::string& second,
                                       const std::atomic<uint32_t>& ticks,
                                       const std::function<void()>& pump = {}) {
  constexpr int kRounds = 1000;
  std::atomic<int> rounds{0};
  auto body = [&] {
    for (int i = 0; i < kRounds; ++i) {
      EXPECT_EQ(HX_OK, HXVideo_SetCaptureDevice((i % 2 ? second : first).c_str())) << i;
      ++rounds;
    }
  };
  auto state = [&] {
    return std::to_string(rounds.load()) + " switches, " + std::to_string(ticks.load()) +
           " main-loop ticks";
  };
  if (pump)
    RunUnderWatchdog(body, std::chrono::seconds(240), state, pump);
  else
    RunUnderWatchdog(body, std::chrono::seconds(240), state);
  EXPECT_EQ(rounds.load(), kRounds);
}
