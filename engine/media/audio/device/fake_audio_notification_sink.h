#pragma once

// A notification sink for tests: queues every record and, built keeping,
// keeps each as its 32-bit words.

#include <stdint.h>

#include <mutex>
#include <vector>

#include "engine/media/audio/device/core_audio_device_set.h"

class tFakeAudioNotificationSink : public tiAudioNotificationSink {
 public:
  enum tKeep { kDrop, kKeep };

  explicit tFakeAudioNotificationSink(tKeep keep = kDrop) : keep_(keep == kKeep) {}

  int Post(const void* record) override {
    if (!keep_) return 1;
    const uint32_t* w = static_cast<const uint32_t*>(record);
    std::lock_guard<std::mutex> hold(lock);
    records.emplace_back(w, w + w[0] / 4);
    return 1;
  }
  // How many kept records equal r.
  int Count(const std::vector<uint32_t>& r) {
    std::lock_guard<std::mutex> hold(lock);
    int n = 0;
    for (auto& x : records) n += x == r;
    return n;
  }

  std::mutex lock;
  std::vector<std::vector<uint32_t>> records;

 private:
  bool keep_;
};
