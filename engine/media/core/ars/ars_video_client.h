#pragma once

// The channel video's side of the rate search: keeps the video ARS
// parameters, owns the stream's video profile, attaches it to its rate group
// while the video runs and turns the group's decisions into encoder stage
// and output queue settings, with notification 22 when the rate moves.
//
// Locks: SetArsParams, GetArsParams, StartArs, StopArs and UpdateArsVideoSize
// take the engine's rate-search lock; the owner slots run under it, on the
// thread that steps the group.

#include <stdint.h>

#include "engine/media/core/ars/ars_registry.h"
#include "engine/media/core/ars/ars_video_channel.h"
#include "engine/media/core/ars/ars_video_profile.h"

class tCriticalSection;

// The video ARS parameters of the C interface.
struct tsArsVideoSearchParams {
  uint8_t enable = 1;
  uint8_t autofec = 1;
  int32_t profile = 1;
  uintptr_t group = 0;
  uint32_t bitrate = 300000;
  uint32_t maxBitrate = 10000000;
  uint32_t minBitrate = 32000;
  float maxFps = 30.0f;
  float minFps = 5.0f;
  uint8_t flags = 0;      // passed to the profile: the picture size adapts
  uint32_t decrease = 0;  // percent taken off the decided payload rate
};

// Result codes, as the engine's.
enum : int {
  ARS_VIDEO_OK = 0,
  ARS_VIDEO_BAD_ARGUMENT = 3,
  ARS_VIDEO_BAD_VALUE = 5,
  ARS_VIDEO_NOT_ALLOWED = 17,
};

class tVideoArsClient : public tiArsVideoOwner {
 public:
  tVideoArsClient(tiArsVideoChannel* channel, tArsRegistry* registry, tCriticalSection* lock);
  ~tVideoArsClient() override;
  tVideoArsClient(const tVideoArsClient&) = delete;
  tVideoArsClient& operator=(const tVideoArsClient&) = delete;

  int SetArsParams(const tsArsVideoSearchParams& p);
  int GetArsParams(tsArsVideoSearchParams* out);
  // Follow the channel's video start and stop.
  int StartArs();
  void StopArs();
  // True when the stage's size or quality profile changed.
  bool UpdateArsVideoSize(bool notify);

  // tiArsVideoOwner
  void LimitBitrate(uint32_t tc, const tsArsDecision& decision, tArsVideoProfile* profile, uint32_t total,
                    uint32_t* payload) override;
  bool ApplyArsDecision(uint32_t tc, const tsArsDecision& decision, const tsArsVideoParams& params,
                        tArsVideoProfile* profile) override;
  bool GetQueueRates(uint32_t* payload, uint32_t* overhead) override;
  bool GetSendCounts(tsArsVideoSendCounts* out) override;

  // Codec type of a video ARS profile number; false for an invalid number.
  static bool ProfileCodec(int32_t profile, uint32_t* codecType);

  // Read-outs; the caller holds the rate-search lock.
  bool Running() const { return running_; }
  tArsRegistry::tEntry* Entry() const { return entry_; }
  const tArsVideoProfile& Profile() const { return profile_; }
  tArsVideoProfile& Profile() { return profile_; }
  uint32_t LastNotifiedRate() const { return lastNotified_; }

 private:
  bool ProfileRecord(const tsArsVideoSearchParams& p, tsArsVideoProfileParams* out);
  bool GetArsVideoSize(tsArsVideoProfileParams* record);
  void PresetEncoder(uint32_t codecType);
  bool StartArsSearch(uintptr_t group, uint32_t bitrate);
  void StopArsSearch();
  void Printf(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

  tiArsVideoChannel* channel_;
  tArsRegistry* registry_;
  tCriticalSection* lock_;
  tsArsVideoSearchParams params_;
  bool running_ = false;
  tArsRegistry::tEntry* entry_ = nullptr;
  tArsVideoProfile profile_{this};
  uint32_t lastNotified_ = 0;
};
