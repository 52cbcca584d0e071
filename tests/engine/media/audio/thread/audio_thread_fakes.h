#pragma once

// What an audio thread under test needs around it: an engine clock the test
// moves and a notification sink that takes every record.

#include <stdint.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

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
  tFakeElapsedTimer clock;
  tFakeAudioNotificationSink sink;
  std::unique_ptr<tAudioThread> thread;
};

}  // namespace audio_test
