#pragma once

// The video stream's member of its rate group: for any share it computes
// the rate the video can use, the frame rate that buys and, with size
// adaptation, the picture size, and hands them to its owner.

#include <stdint.h>

#include "engine/media/core/ars/ars_group.h"
#include "engine/media/core/ars/ars_video_model.h"
#include "engine/media/core/ars/ars_video_send_budget.h"

// What the profile hands to its owner.
struct tsArsVideoParams {
  uint32_t codecType = 0;  // ct
  uint32_t total = 0;      // fr
  uint32_t payload = 0;    // r
  uint32_t fps = 0;        // frames/s x 1000
  uint32_t keyInterval = 0;
  uint32_t width = 0, height = 0;  // 0 unless the size adapts
  uint32_t queueRate = 0;          // oq
  uint32_t fecK = 0, fecM = 0;
  bool operator==(const tsArsVideoParams& o) const {
    return codecType == o.codecType && total == o.total && payload == o.payload && fps == o.fps &&
           keyInterval == o.keyInterval && width == o.width && height == o.height && queueRate == o.queueRate &&
           fecK == o.fecK && fecM == o.fecM;
  }
  bool operator!=(const tsArsVideoParams& o) const { return !(*this == o); }
};

class tArsVideoProfile;

class tiArsVideoOwner {
 public:
  // payload: the profile's cap in, the cap the remote side allows out.
  virtual void LimitBitrate(uint32_t tc, const tsArsDecision& decision, tArsVideoProfile* profile, uint32_t total,
                            uint32_t* payload) = 0;
  virtual bool ApplyArsDecision(uint32_t tc, const tsArsDecision& decision, const tsArsVideoParams& params,
                                tArsVideoProfile* profile) = 0;
  // The output queue's payload rate and its overhead (both 0 when unknown).
  virtual bool GetQueueRates(uint32_t* payload, uint32_t* overhead) = 0;
  // The channel's send counts; false when it has none (the share then
  // leaves the headers and the encoder's overrun to the link).
  virtual bool GetSendCounts(tsArsVideoSendCounts*) { return false; }
  virtual ~tiArsVideoOwner() = default;
};

struct tsArsVideoProfileParams {
  uint32_t codecType = 0;
  uint32_t width = 0, height = 0;
  uint32_t encoderProfile = 0;
  uint32_t minBitrate = 1000;
  uint32_t maxBitrate = 10000000;
  uint32_t minFps = 1000;  // frames/s x 1000
  uint32_t maxFps = 30000;
  uint8_t flags = 0;  // non-zero: the picture size adapts
};

class tArsVideoProfile : public tArsProfile {
 public:
  explicit tArsVideoProfile(tiArsVideoOwner* owner);
  ~tArsVideoProfile() override = default;

  bool Fit(uint32_t tc, const tsArsDecision& decision, uint32_t* lo, uint32_t* hi) override;
  bool Apply(uint32_t tc, const tsArsDecision& decision, uint32_t* rate) override;
  bool ApplyEntry(uint32_t, const tsArsDecision&, uint32_t, uint32_t, uint32_t, uint32_t) override { return false; }
  uint32_t GetEntryCount() const override { return m_model.HasTable() ? 1 : 0; }
  uint32_t GetEntryRate(uint32_t) const override { return 0; }
  virtual bool SnapSmallSize(tsArsVideoSize* size) const { return tArsVideoModel::SnapSmallSize(size); }

  // False (nothing changed) for a codec type without a table or a size the
  // codec does not take.
  bool SetParams(const tsArsVideoProfileParams& params, bool* changed);
  const tsArsVideoProfileParams& GetParams() const { return m_params; }
  const tArsVideoModel& GetModel() const { return m_model; }
  const tsArsVideoParams& GetApplied() const { return m_applied; }
  const tArsVideoSendBudget& GetBudget() const { return m_budget; }
  tsArsVideoSize GetCurrentSize() const { return m_current; }

  // The usable total of a share (0: none), with the payload rate, frame rate
  // and picture size it runs at.
  uint32_t Compute(uint32_t tc, const tsArsDecision& decision, uint32_t share, uint32_t* payload, uint32_t* fps,
                   tsArsVideoSize* size);

 private:
  bool Adapts() const;
  void UpdateBudget(uint32_t tc);
  uint32_t QueueRate(uint32_t tc, const tsArsDecision& decision, uint32_t total, uint32_t requested);

  tiArsVideoOwner* m_owner;
  tArsVideoModel m_model;
  tsArsVideoProfileParams m_params;
  // Size state.
  tsArsVideoSize m_current;
  uint32_t m_currentTime = 0;
  bool m_currentTimed = false;
  tsArsVideoSize m_candidate;
  uint32_t m_lowRateTime = 0;
  bool m_lowRateSeen = false;
  // Output-queue rate state.
  uint32_t m_smoothTime = 0, m_riseTime = 0;
  bool m_smoothing = false;
  tsArsVideoParams m_applied;
  tArsVideoSendBudget m_budget;
  bool m_budgeted = false;  // the owner gives send counts
};
