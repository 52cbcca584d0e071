#pragma once

// What the video rate search needs of the channel's video part: its
// encoder stage, its output queue, its remote bit-rate limit, its log and
// the engine's notifications. The channel video implements it.

#include <stdint.h>

#include "engine/media/core/ars/ars_video_send_budget.h"

// The stage's sizes and quality profile.
struct tsArsVideoEncoderSize {
  uint32_t width = 0, height = 0;              // encoded
  uint32_t sourceWidth = 0, sourceHeight = 0;  // source picture
  uint32_t veqProfile = 0;
};

// A decision for the stage: codec type, bit rate, frame rate, key-frame
// interval, scale and limit (pixels), FEC.
struct tsArsVideoEncoderSettings {
  uint32_t codecType = 0;
  uint32_t bitrate = 0;
  uint32_t fpsNum = 0, fpsDen = 1000;
  uint32_t keyInterval = 0;
  uint32_t scale = 0;
  uint32_t limit = 0;
  uint32_t fecK = 0, fecM = 0, fecFlag = 0;
  bool svc = false;  // a layered codec type
};

// Notification 22: the decided video bit rate moved.
struct tsArsVideoNotification {
  uint32_t size = 48;
  uint32_t kind = 22;
  uint64_t time = 0;       // set by the notification control
  uint32_t direction = 0;  // 1 raised, 2 lowered, 0 held
  uint32_t reserved = 0;
  const char* codec = nullptr;
  uint32_t bitrate = 0;
  float fps = 0;
  uint64_t reserved2 = 0;
};
static_assert(sizeof(void*) != 8 || sizeof(tsArsVideoNotification) == 48, "notification 22 is 48 bytes");

class tiArsVideoChannel {
 public:
  virtual uint32_t NowMs() = 0;
  // The channel's log, without its name: the text begins with it.
  virtual const char* Name() = 0;
  virtual void Log(int level, const char* text) = 0;
  // Under the channel lock; false without a stage or when it cannot be read.
  virtual bool ReadEncoderSize(tsArsVideoEncoderSize* out) = 0;
  virtual bool PresetCodec(uint32_t codecType) = 0;
  // Marks the encoder's parameters dirty; false when the stage refused.
  virtual bool SetEncoder(const tsArsVideoEncoderSettings& settings) = 0;
  // Lowers the payload rate to what the remote side allows at the total.
  virtual void LimitRemoteBitrate(uint32_t total, uint32_t* payload) = 0;
  virtual void SetQueueMaxDelay(uint32_t ms) = 0;
  virtual void SetQueueMaxBitrate(uint32_t bps) = 0;
  virtual bool GetQueueRates(uint32_t* payload, uint32_t* overhead) = 0;
  // What the stream has sent; false before it has a session.
  virtual bool GetSendCounts(tsArsVideoSendCounts* out) = 0;
  // The codec manager's name of a codec type; null when it has none.
  virtual const char* CodecName(uint32_t codecType) = 0;
  virtual void Notify(const tsArsVideoNotification& n) = 0;
  virtual ~tiArsVideoChannel() = default;
};
