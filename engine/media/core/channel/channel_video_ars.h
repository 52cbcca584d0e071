#pragma once
// The video rate search of a video channel: the channel's encoder stage,
// output queue, remote limit and notifications as the video rate-search
// client sees them, and the client itself, in the engine's rate group while
// the video runs.
//
// Locks: the engine's rate-search lock (shared with the channel's audio
// search) is taken first; the channel lock inside it.

#include <cstdint>
#include <memory>

#include "engine/media/core/ars/ars_video_channel.h"
#include "engine/media/core/ars/ars_video_client.h"

class tEngineChannel;
struct tChannelArsShared;

class tChannelVideoArs : private tiArsVideoChannel {
 public:
  explicit tChannelVideoArs(tEngineChannel* channel);
  ~tChannelVideoArs() override;
  tChannelVideoArs(const tChannelVideoArs&) = delete;
  tChannelVideoArs& operator=(const tChannelVideoArs&) = delete;

  int SetParams(const tsArsVideoSearchParams& p) { return client_->SetArsParams(p); }
  int GetParams(tsArsVideoSearchParams* p) { return client_->GetArsParams(p); }
  int Start() { return client_->StartArs(); }
  void Stop() { client_->StopArs(); }
  bool Enabled();
  bool Running();
  // A codec variant's rate-search profile: the stored record with it.
  int SetProfile(uint32_t profile);
  // The send thread's look at the stage's size (at most every 100 ms).
  void Tick(uint32_t tc);
  // The stream's entry in its rate group; the caller holds the rate-search
  // lock. Null while no search runs.
  tArsRegistry::tEntry* Entry() const { return client_->Entry(); }
  // The client's owner slots, for tests that hand it decisions.
  tVideoArsClient& Client() { return *client_; }
  tCriticalSection& Lock();

 private:
  // tiArsVideoChannel
  uint32_t NowMs() override;
  const char* Name() override;
  void Log(int level, const char* text) override;
  bool ReadEncoderSize(tsArsVideoEncoderSize* out) override;
  bool PresetCodec(uint32_t codecType) override;
  bool SetEncoder(const tsArsVideoEncoderSettings& s) override;
  void LimitRemoteBitrate(uint32_t total, uint32_t* payload) override;
  void SetQueueMaxDelay(uint32_t ms) override;
  void SetQueueMaxBitrate(uint32_t bps) override;
  bool GetQueueRates(uint32_t* payload, uint32_t* overhead) override;
  bool GetSendCounts(tsArsVideoSendCounts* out) override;
  const char* CodecName(uint32_t codecType) override;
  void Notify(const tsArsVideoNotification& n) override;

  tEngineChannel* channel_;
  std::shared_ptr<tChannelArsShared> shared_;
  std::unique_ptr<tVideoArsClient> client_;
  uint32_t lastSize_ = 0;  // send thread only
};
