#pragma once

// Channels of the I/O mixer: a source pulls 16-bit samples from the
// caller's object one quantum at a time; a consumer collects its mix (or
// the microphone directly) in a float ring at its own rate.

#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "engine/media/audio/timing/piece_times.h"
#include "engine/base/containers/ring_buffer.h"
#include "engine/base/system/system_layer.h"
#include "engine/media/audio/mixer/mix_interfaces.h"
#include "engine/media/audio/resample/rate_converter.h"

class tExtendedIOImpl;

enum : uint32_t {
  kChanRate = 0x1, kChanChannels = 0x2, kChanId = 0x4, kChanMixGroup = 0x8, kChanMixTag = 0x10,
  kChanGain = 0x20, kChanMixGain = 0x40, kChanMuteMic = 0x80, kChanMuteSpk = 0x100, kChanAll = 0x1ff
};

struct tsChannelParams {
  uint32_t Mask;
  uint32_t Rate;
  uint32_t Channels;
  void* ChannelId;
  void* MixGroup;
  void* MixTag;
  bool MuteMic;
  bool MuteSpk;
  float Gain;
  float MixGain;
};

void ChannelParams_SetDefaults(tsChannelParams* p);
// Answers the mask of fields that changed.
uint32_t ChannelParams_Merge(tsChannelParams* p, const tsChannelParams* other);
void ChannelParams_ToString(const tsChannelParams* p, char* buffer, size_t size);

// Channel types: the low 16 bits carry the binding code.
enum : uint64_t {
  kTypeConsumer = 0x10000, kTypeSource = 0x20000, kTypeBoundConsumer = 0x40000, kTypeBoundSource = 0x80000,
  kTypeSpeaker = 0x100001, kTypeMicrophone = 0x100002
};
inline bool IsBoundSourceType(uint64_t t) { return (t & (kTypeSource | kTypeBoundSource)) == (kTypeSource | kTypeBoundSource); }
inline bool IsBoundConsumerType(uint64_t t) {
  return (t & (kTypeConsumer | kTypeBoundConsumer)) == (kTypeConsumer | kTypeBoundConsumer);
}
inline uint32_t BindingCode(uint64_t t) { return uint32_t(t & 0xffff); }

class tiSampleSource {
 public:
  // Answers the values written (two per frame for stereo); may store a new
  // rate index in rate.
  virtual uint32_t GetSamples(int16_t* samples, uint32_t count, uint32_t* rate) = 0;
  virtual void Release() = 0;
  // The capture clock's time at which the first of the samples last given
  // was made where they came from, when that is known.
  virtual bool ContentCaptureUs(uint64_t* us) {
    (void)us;
    return false;
  }

 protected:
  ~tiSampleSource() {}
};

class tExtendedOutput : public tiMixInput {
 public:
  tExtendedOutput(uint64_t type, tExtendedIOImpl* mixer, const tsChannelParams* params);
  ~tExtendedOutput() override;
  tExtendedOutput(const tExtendedOutput&) = delete;
  tExtendedOutput& operator=(const tExtendedOutput&) = delete;

  // Unregisters and deletes.
  void Release();
  bool GetParams(tsChannelParams* params);
  bool SetParams(const tsChannelParams* params);
  void SetSource(tiSampleSource* source);
  bool GetPlayedTime(uint64_t* ticks);
  bool IsPlaying() const { return m_registered && !m_stopped; }

  bool GetQuantum(const tsMixContext* ctx, uint64_t duration, AudioQuantum** slot) override;
  uint64_t GetType() override { return m_type; }
  bool IsActive() override { return IsPlaying(); }
  bool GetContext(uint64_t*) override { return false; }

 private:
  friend class tExtendedIOImpl;
  friend class tExtendedInput;
  uint64_t m_type;
  tExtendedIOImpl* m_mixer;
  tiSampleSource* m_source = nullptr;
  uint64_t m_playedTicks = 0;
  tsChannelParams m_params;
  bool m_registered = true;
  bool m_stopped = false;
  // The last quantum's first sample's capture time at its origin, and the
  // mix time of that quantum (0: none known).
  uint64_t m_contentUs = 0, m_contentTime = 0;
};

class tExtendedInput : public tiMixOutput {
 public:
  // kMaxCatchUpBlocks: the capture ring's worth of 10 ms blocks at 8 kHz.
  enum : uint32_t { kRingBytes = 15360, kMaxChunk = 960, kMaxCatchUpBlocks = 200 };
  tExtendedInput(uint64_t type, tExtendedIOImpl* mixer, const tsChannelParams* params);
  ~tExtendedInput() override;
  tExtendedInput(const tExtendedInput&) = delete;
  tExtendedInput& operator=(const tExtendedInput&) = delete;

  void Release();
  bool GetParams(tsChannelParams* params);
  bool SetParams(const tsChannelParams* params);
  // captureUs, when given, gets the capture time of the first sample
  // answered (0: unknown, or none answered).
  uint32_t GetSamplesInt16(int16_t* samples, uint32_t count, bool* voice, uint64_t* captureUs = nullptr);
  uint32_t GetSamplesFloat(float* samples, uint32_t count, bool* voice, uint64_t* captureUs = nullptr);
  Event_Handle GetEvent() const { return m_event; }
  bool IsMixActive() const { return m_mixActive; }
  // The reader is woken once this many samples (at its rate) wait for it;
  // 0 wakes it for every capture block.
  void SetWakeThreshold(uint32_t samples) { m_wakeAt.store(samples, std::memory_order_relaxed); }

  uint64_t GetType() override { return m_type; }
  bool IsActive() override { return m_mixActive; }
  uint32_t GetRate() override { return m_params.Rate; }
  void Deliver(const tsMixContext* ctx, AudioQuantum** slot, const uint64_t* contexts, uint32_t count) override;

  // Under the capture-read lock.
  bool SetupRates();
  uint32_t PushDirect(const float* samples, uint32_t n, uint64_t captureUs = 0);
  bool CountBoundSources();
  void UpdateMixActivity();
  void ResetBuffer();
  // Whether heldSamples at the microphone's rate and what the ring holds
  // reach the wake threshold.
  bool WantsWake(uint32_t heldSamples) const;
  uint32_t LargestInChunk() const { return m_maxIn; }
  uint32_t LargestOutChunk() const { return m_maxOut; }
  bool HasResampler() const { return m_converter.Resampler() != nullptr; }

 private:
  friend class tExtendedIOImpl;
  void Append(const float* samples, uint32_t n);
  uint32_t ConvertAndAppend(const float* samples, uint32_t n, uint64_t captureUs);
  // Each appended piece keeps its own first sample's capture time: a piece
  // the mix conceals, or samples a full ring drops, move no other piece's.
  void MarkPiece(uint64_t at, uint64_t us);
  // The capture time of a mix of other streams alone, from theirs.
  bool MixedContentUs(uint64_t time, uint64_t* us);
  // The ring's first sample's capture time.
  uint64_t RingStartUs();
  // The number of the first sample after from whose piece's time does not
  // run on from fromUs (a concealed frame, a piece of unknown time; with
  // fromUs unknown, a piece of known time): a read ends there, so its
  // first sample's time stands for all of it.
  uint64_t RunEnd(uint64_t from, uint64_t fromUs) const;
  // Reads up to count samples, the first numbered at, none from end on.
  uint32_t ReadBefore(float* samples, uint32_t count, uint64_t at, uint64_t end);
  // GetSamplesFloat, and whether it stopped at a break in the times.
  uint32_t ReadSamples(float* samples, uint32_t count, bool* voice, uint64_t* captureUs, bool* broke);

  uint64_t m_type;
  tExtendedIOImpl* m_mixer;
  Event_Handle m_event;
  tsChannelParams m_params;
  uint64_t m_boundSources = 0, m_boundMuteMic = 0;
  bool m_mixActive = false;
  RingBuffer m_ring = {};
  tRateConverter m_converter;
  uint32_t m_inRate = 0, m_outRate = 0;  // indices the converter was set for
  uint32_t m_inHz = 1, m_outHz = 1;     // tenths of Hz
  uint32_t m_fractional = 0, m_maxIn = 0, m_maxOut = 0;
  uint32_t m_dropped = 0;
  tPieceTimes<64> m_marks;
  uint64_t m_appended = 0;  // samples appended: the number after the ring's newest
  std::atomic<uint32_t> m_wakeAt{0};
};
