/*
 * Answers the channel calls from public fields that a test sets beforehand, and keeps what the
 * calls hand in for the test to check afterwards. Codec presets, encoder settings, notifications
 * and log lines pile up in call order, while the queue limits keep just the last value. Time
 * stands still until the test changes now.
 */
#pragma once

// A channel video for tests of the video rate search: a stage that takes
// what it is given (or refuses), an output queue and a remote limit that the
// test sets, and a record of what it was told.

#include <string>
#include <vector>

#include "engine/media/core/ars/ars_video_channel.h"

class tFakeArsVideoChannel : public tiArsVideoChannel {
 public:
  uint32_t NowMs() override { return now; }
  const char* Name() override { return "V:001"; }
  // Level and text share one string, so HasLog can match on both: level 2 with "abc" is stored as
  // "2 abc".
  void Log(int level, const char* text) override { logs.push_back(std::to_string(level) + " " + text); }
  bool ReadEncoderSize(tsArsVideoEncoderSize* out) override {
    if (!hasStage) return false;
    *out = size;
    return true;
  }
  bool PresetCodec(uint32_t codecType) override {
    presets.push_back(codecType);
    return presetOk;
  }
  bool SetEncoder(const tsArsVideoEncoderSettings& s) override {
    settings.push_back(s);
    // Recorded and marked even when stageAccepts is false; dirty stays set until the test clears
    // it.
    dirty = true;
    return stageAccepts;
  }
  void LimitRemoteBitrate(uint32_t, uint32_t* payload) override {
    // A remoteLimit of 0 means no limit; with 300000, a payload of 500000 becomes 300000 and
    // 200000 stays.
    if (remoteLimit && *payload > remoteLimit) *payload = remoteLimit;
  }
  void SetQueueMaxDelay(uint32_t ms) override { queueDelay = ms; }
  void SetQueueMaxBitrate(uint32_t bps) override { queueRate = bps; }
  bool GetQueueRates(uint32_t* payload, uint32_t* overhead) override {
    *payload = queuePayload;
    *overhead = queueOverhead;
    // Both outputs are written even when the answer is false, which a zero payload rate causes.
    return queuePayload != 0;
  }
  bool GetSendCounts(tsArsVideoSendCounts* out) override {
    *out = sendCounts;
    return hasSendCounts;
  }
  const char* CodecName(uint32_t codecType) override { return codecType == 0x40004 ? "H264" : nullptr; }
  void Notify(const tsArsVideoNotification& n) override { notes.push_back(n); }

  bool HasLog(const std::string& part) const {
    for (const std::string& l : logs)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  uint32_t now = 100000;
  bool hasStage = true;
  tsArsVideoEncoderSize size;
  bool presetOk = true;
  bool stageAccepts = true;
  bool dirty = false;
  uint32_t remoteLimit = 0;
  uint32_t queueDelay = 0, queueRate = 0;
  uint32_t queuePayload = 0, queueOverhead = 0;
  tsArsVideoSendCounts sendCounts;
  bool hasSendCounts = false;
  std::vector<std::string> logs;
  std::vector<uint32_t> presets;
  std::vector<tsArsVideoEncoderSettings> settings;
  std::vector<tsArsVideoNotification> notes;
};
