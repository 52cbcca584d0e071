#pragma once

// What an audio thread under test needs around it: an engine clock the test
// moves and a notification sink that takes every record.

#include <stdint.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/base/system/fake_elapsed_timer.h"
#include "engine/media/audio/device/fake_audio_notification_sink.h"
#include "engine/media/audio/thread/audio_thread.h"
#include "platform/coreaudio/virtual_audio_hardware.h"

namespace audio_test {

// A virtual device at `rate` (16 kHz unless given) exchanging 10 ms periods.
inline AudioDeviceID AddDevice(tVirtualAudioHardware& hw, const char* name, bool input, double rate = 16000) {
  tVirtualAudioHardware::tDeviceSpec spec;
  spec.name = name;
  spec.input = input;
  spec.nominalRate = rate;
  AudioDeviceID id = hw.AddDevice(spec);
  hw.SetPeriodFrames(id, uint32_t(rate / 100));
  return id;
}

// Keeps every block handed to a hook point, as floats, and counts them.
struct tHookBlocks {
  std::atomic<size_t> count{0};
  std::mutex lock;
  std::vector<float> samples;
  static void Take(_HX_tAudioDataHookParams* p) {
    tHookBlocks* self = static_cast<tHookBlocks*>(p->userData);
    {
      std::lock_guard<std::mutex> hold(self->lock);
      const int16_t* s = static_cast<const int16_t*>(p->samples);
      for (uint32_t i = 0; i < p->count; ++i) self->samples.push_back(s[i] / 32767.0f);
    }
    self->count.fetch_add(1);
  }
  std::vector<float> Samples() {
    std::lock_guard<std::mutex> hold(lock);
    return samples;
  }
};

// Polls for up to 20 s.
inline bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 100000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return done();
}

// Virtual hardware of the test's own as the back-end, and what an audio
// thread is made with; Base is the GoogleTest fixture kind.
template <class Base = ::testing::Test>
class tVirtualHardwareTest : public Base {
 protected:
  void SetUp() override { previous = AudioHardware_SetBackend(&hw); }
  void TearDown() override { AudioHardware_SetBackend(previous); }

  tVirtualAudioHardware hw;
  tiAudioHardware* previous = nullptr;
  tFakeElapsedTimer clock;
  tFakeAudioNotificationSink sink;
};

// An audio thread over virtual hardware of the test's own.
class tVirtualThreadTest : public tVirtualHardwareTest<> {
 protected:
  void TearDown() override {
    thread.reset();
    tVirtualHardwareTest<>::TearDown();
  }
  AudioDeviceID Add(const char* name, bool input) { return AddDevice(hw, name, input); }
  void Make() { thread.reset(new tAudioThread(&clock, &sink, nullptr)); }

  std::unique_ptr<tAudioThread> thread;
};

}  // namespace audio_test
