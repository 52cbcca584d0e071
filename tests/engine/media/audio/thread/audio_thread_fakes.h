#pragma once

// What an audio thread under test needs around it: an engine clock the test
// moves and a notification sink that takes every record.

#include <stdint.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "engine/base/elapsed_timer.h"
#include "engine/media/audio/thread/audio_thread.h"
#include "platform/coreaudio/virtual_audio_hardware.h"

namespace audio_test {

class tFakeClock : public tElapsedTimer {
 public:
  uint32_t GetElapsedMs() override { return ms.load(); }
  std::atomic<uint32_t> ms{1000};
};

class tQuietSink : public tiAudioNotificationSink {
 public:
  int Post(const void*) override { return 1; }
};

// A virtual device at 16 kHz exchanging 10 ms periods.
inline AudioDeviceID AddDevice(tVirtualAudioHardware& hw, const char* name, bool input) {
  tVirtualAudioHardware::tDeviceSpec spec;
  spec.name = name;
  spec.input = input;
  spec.nominalRate = 16000;
  AudioDeviceID id = hw.AddDevice(spec);
  hw.SetPeriodFrames(id, 160);
  return id;
}

// An audio thread over virtual hardware of the test's own.
class tVirtualThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { previous = AudioHardware_SetBackend(&hw); }
  void TearDown() override {
    thread.reset();
    AudioHardware_SetBackend(previous);
  }
  AudioDeviceID Add(const char* name, bool input) { return AddDevice(hw, name, input); }
  void Make() { thread.reset(new tAudioThread(&clock, &sink, nullptr)); }

  tVirtualAudioHardware hw;
  tiAudioHardware* previous = nullptr;
  tFakeClock clock;
  tQuietSink sink;
  std::unique_ptr<tAudioThread> thread;
};

}  // namespace audio_test
