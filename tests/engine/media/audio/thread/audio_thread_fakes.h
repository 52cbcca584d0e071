#pragma once

// What an audio thread under test needs around it: an engine clock the test
// moves and a notification sink that takes every record.

#include <stdint.h>

#include <atomic>

#include "engine/base/elapsed_timer.h"
#include "engine/media/audio/thread/audio_thread.h"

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

}  // namespace audio_test
