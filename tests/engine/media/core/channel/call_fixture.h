#pragma once
// Two engines on one virtual hardware, each with an audio channel, over
// UDP on loopback, for the channel call tests.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "tests/engine/media/core/channel/channel_fixture.h"

namespace channel_test {

// Participants a channel reports as added (1) or gone (0).
struct tSources {
  std::mutex lock;
  std::vector<std::pair<uint64_t, int>> seen;
  static void Take(void* self, uint64_t, uint64_t participant, int added) {
    auto* s = static_cast<tSources*>(self);
    std::lock_guard<std::mutex> hold(s->lock);
    s->seen.push_back({participant, added});
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(lock);
    return seen.size();
  }
};

// The built codec of this type, or one with no name.
inline tCodec Named(uint32_t type) {
  for (const tCodec& c : BuiltCodecs())
    if (c.type == type) return c;
  return {};
}

class ChannelCall : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = AudioHardware_SetBackend(&hw_);
    engineA_.reset(new tTestEngine(&hw_, "A", kToneA));
    engineB_.reset(new tTestEngine(&hw_, "B", kToneB));
    pump_.reset(new tHardwarePump(&hw_));
    for (int i = 0; i < 30; ++i) key_[i] = uint8_t(i * 29 + 7);
  }
  void TearDown() override {
    a_.reset();
    b_.reset();
    pump_.reset();
    engineA_.reset();
    engineB_.reset();
    AudioHardware_SetBackend(previous_);
  }
  void Connect(const tCodec& codec, bool srtp) {
    a_.reset(new tEnd(engineA_.get(), 1));
    b_.reset(new tEnd(engineB_.get(), 1));
    ASSERT_EQ(a_->Prepare(codec), MC_OK) << codec.name;
    ASSERT_EQ(b_->Prepare(codec), MC_OK) << codec.name;
    if (srtp) {
      tsChannelSrtpParams k = TestKey(key_);
      for (int kind : {0, 1}) {
        ASSERT_EQ(a_->channel->SetSRTPParams(&k, &k, kind), MC_OK);
        ASSERT_EQ(b_->channel->SetSRTPParams(&k, &k, kind), MC_OK);
      }
    }
  }
  void StartBoth(uint32_t secure) {
    ASSERT_EQ(a_->channel->Start(a_->StartTo(*b_, secure)), MC_OK);
    ASSERT_EQ(b_->channel->Start(b_->StartTo(*a_, secure)), MC_OK);
  }
  bool BothHear() { return engineB_->Hears(kToneA, kToneB) && engineA_->Hears(kToneB, kToneA); }

  tVirtualAudioHardware hw_;
  tiAudioHardware* previous_ = nullptr;
  std::unique_ptr<tTestEngine> engineA_, engineB_;
  std::unique_ptr<tHardwarePump> pump_;
  std::unique_ptr<tEnd> a_, b_;
  tSources sources_;  // outlives the channels that call it
  uint8_t key_[30];
};

}  // namespace channel_test
