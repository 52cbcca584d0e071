#pragma once
// The audio rate search of a media channel: the feedback objects (the
// reporter lists what arrives and answers with reports, the tracker matches
// the peer's reports with what left), the auto-FEC estimator and the voice
// profile in the engine's rate group, whose decisions reach the encoder.
//
// ARS packets travel as RTP packets of the "norvan-ars" payload, their
// payload a marker byte and the report type before the report itself; the
// conference control's packets on that payload never start with the marker.
//
// Locks: the engine's rate-search lock (shared by the channels of one
// engine) guards the search, the profile, the auto-FEC estimator and the
// parameters; the tracker and the reporter each have a leaf lock of their
// own, taken under the session's lock by the packet observers.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/base/system/lock_object.h"
#include "engine/media/core/ars/ars.h"
#include "engine/media/rtp/confctl/conf_control.h"
#include "engine/media/rtp/flow/packet_event.h"

class tEngineChannel;
class tTraceFileManager;

// The audio ARS parameters (the C interface's record begins with these).
struct tsChannelArsParams {
  uint8_t enable = 0;  // off until asked: the profile would replace the codec
  uint8_t autofec = 1;
  uint32_t profile = 0;
  uintptr_t group = 0;
  uint32_t bitrate = 60000;
  uint32_t maxBitrate = 60000;
  uint32_t minBitrate = 7700;
  uint32_t maxPacketMs = 80;
};

// What notification 21 tells: a decision applied to the encoder.
struct tsChannelArsNote {
  uint64_t channel = 0;
  uint32_t direction = 0;  // 0 none, 1 raised, 2 lowered
  uint32_t codecType = 0;
  uint32_t bitrateIndex = 0;
  uint32_t framesPerPacket = 0;
  uint32_t fecMedia = 0, fecPackets = 0;
};

// The rate-search registry of one engine and its lock.
struct tChannelArsShared {
  explicit tChannelArsShared(tTraceFileManager* traces) : registry(traces, nullptr) {}
  tCriticalSection lock;
  tArsRegistry registry;
};

// The shared registry of the engine known by key; made on first use (with
// the engine's trace writer and its sample-trace setting) and gone with the
// last channel holding it.
std::shared_ptr<tChannelArsShared> ChannelArs_Shared(const void* engineKey, tTraceFileManager* traces = nullptr,
                                                     bool trace = false);
// The engine's sample-trace switch: the rate timelines of its searches.
void ChannelArs_SetTrace(const void* engineKey, bool on);

// Codec type of a voice ARS profile number; false for an invalid number.
bool ChannelArs_ProfileCodec(uint32_t profile, uint32_t* codecType);

enum : uint8_t { kArsPacketMarker = 0xA5 };

class tChannelArs : private tiArsVoiceOwner, private tiArsSender, private tiArsClient {
 public:
  explicit tChannelArs(tEngineChannel* channel);
  ~tChannelArs() override;
  tChannelArs(const tChannelArs&) = delete;
  tChannelArs& operator=(const tChannelArs&) = delete;

  tiRtpPacketObserver* ReceivedObserver() { return &received_; }
  tiRtpPacketObserver* SentObserver() { return &sent_; }

  // Empties the feedback objects (start and stop of the channel).
  void ResetFeedback();
  // An ARS packet of the peer (under the session's lock); false when the
  // packet is not one.
  bool OnControlPacket(const tConfControlRecord& packet);
  // The send thread's step: reports out, the tracker's results to the
  // search and auto-FEC, the profile's FEC, and the search's step.
  void Tick(uint32_t tc);

  int SetParams(const tsChannelArsParams& p);
  int GetParams(tsChannelArsParams* p);
  // Follow the channel's audio start and stop (and becoming active).
  int Start();
  void Stop();
  bool Running();

  // The rate search's five CSV traces of the channel, in the log folder;
  // a file whose path cannot be formed is skipped.
  void OpenTraces(tTraceFileManager* manager, uint64_t channelId);
  void CloseTraces();

  int SetAutoFecParams(uint8_t max, float quota);
  int GetAutoFecParams(uint8_t* max, float* quota);

  // Read-outs for tests and statistics.
  uint32_t AppliedRate();
  uint32_t AppliedBitrateIndex();
  uint64_t ReportsSeen();
  tArsTracker::tCounts TrackerCounts();
  // The search's state and its last interval (false when not running).
  bool LastInterval(uint32_t* state, tsArsInterval* last);

 private:
  class tReceived : public tiRtpPacketObserver {
   public:
    explicit tReceived(tChannelArs* o) : owner_(o) {}
    void OnReceived(uint32_t time, const tRtpPacketEvent* event) override;

   private:
    tChannelArs* owner_;
  };
  class tSent : public tiRtpPacketObserver {
   public:
    explicit tSent(tChannelArs* o) : owner_(o) {}
    void OnSent(uint32_t time, uint32_t historyId, const tRtpPacketEvent* event) override;

   private:
    tChannelArs* owner_;
  };
  struct tOutPacket {
    uint32_t type;
    uint32_t tc;
    std::vector<uint8_t> data;
  };

  // tiArsVoiceOwner
  void LimitBitrate(uint32_t tc, const tsArsDecision& decision, tArsVoiceProfile* profile, uint32_t share,
                    uint32_t* cap) override;
  bool ApplyArsDecision(uint32_t tc, const tsArsDecision& decision, const tsArsVoiceParams& params,
                        tArsVoiceProfile* profile) override;
  // tiArsSender
  uint32_t GetMaxArsPayload() override { return 1200; }
  bool SendArs(void* x, uint32_t tc, uint32_t type, const uint8_t* data, size_t length) override;
  // tiArsClient: the tracker's results.
  void OnArsSent(uint32_t tc, uint32_t count, const tsArsRecord* const* records) override;
  void OnArsReport(uint32_t tc, uint32_t reporter, uint32_t count, const tsArsRecord* const* records) override;
  void OnArsInfo(uint32_t tc, uint32_t reporter, uint32_t arrival, uint32_t reportSn, const tsArsInfo& info) override;

  // Under the rate-search lock.
  tArsRegistry::tEntry* Target();
  bool ProfileRecord(const tsChannelArsParams& p, tsArsVoiceProfileParams* out);
  bool StartSearch(uintptr_t group, uint32_t startRate);
  void StopSearch();
  bool PresetEncoder(uint32_t codecType);

  static bool ToEvent(const tRtpPacketEvent& in, uint32_t time, tsArsPacketEvent* out);

  tEngineChannel* channel_;
  std::shared_ptr<tChannelArsShared> shared_;
  tReceived received_{this};
  tSent sent_{this};
  // Under shared_->lock.
  tsChannelArsParams params_;
  bool running_ = false;
  tArsRegistry::tEntry* entry_ = nullptr;
  tArsVoiceProfile profile_{this};
  tAutoFec autoFec_;
  uint64_t reportsSeen_ = 0;
  // Send thread only. The conference control numbers its packets on the same
  // payload from 1: the rate search's start half the number space away.
  uint32_t sendCounter_ = 0x8000;
  // Conference-control packets the peer's reports resolved (under the
  // rate-search lock): SN and whether it arrived.
  std::vector<std::pair<uint16_t, bool>> confDelivered_;
  // Leaf locks; fecTraceLock_ guards the auto-FEC traces, opened under the
  // channel lock and written under the rate-search lock.
  tCriticalSection trackerLock_, reporterLock_, fecTraceLock_;
  tArsTracker tracker_{this};
  tArsReporter reporter_{this};
};
