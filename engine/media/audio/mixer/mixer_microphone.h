#pragma once

// The microphone as a mixing-core input: capture blocks pulled from the
// audio thread go straight into consumers that hear only the microphone,
// or through a short queue that the mixing core drains; a dry queue is
// concealed, a full one shortened by a cross-fade.

#include <stdint.h>

#include "engine/base/containers/ring_buffer.h"
#include "engine/media/audio/mixer/mix_interfaces.h"
#include "engine/media/audio/plc/g711_plc.h"
#include "engine/media/audio/timing/piece_times.h"

class tExtendedIOImpl;

class tInput : public tiMixInput {
 public:
  enum : uint64_t { kType = 0x100002 };
  explicit tInput(tExtendedIOImpl* mixer);
  ~tInput() override;
  tInput(const tInput&) = delete;
  tInput& operator=(const tInput&) = delete;

  // Under the capture-read lock, all of them.
  void SetMicrophoneRate(uint32_t rateIndex);
  void ChangeUsers(bool add);
  // captureUs: the block's first sample's capture time (0: unknown).
  void PushQuantumData4ChannelMix(int16_t* block, uint64_t captureUs = 0);
  // Reads one capture block and hands it on; answers the samples read.
  uint32_t PullMicrophone(bool* voice);

  bool GetQuantum(const tsMixContext* ctx, uint64_t duration, AudioQuantum** slot) override;
  uint64_t GetType() override { return kType; }
  bool IsActive() override { return m_users > 0; }
  bool GetContext(uint64_t*) override { return false; }

  uint32_t GetRate() const { return m_configuredRate; }
  uint32_t GetCurrentRate() const { return m_currentRate; }
  bool BetweenPulls() const { return m_betweenPulls; }
  uint64_t GetUsers() const { return m_users; }
  size_t QueueCapacity() const { return RingBuffer_GetCapacity(&m_queue); }
  // Concealed quanta (queue ran dry) and shortenings (queue overflowed).
  uint64_t GetUnderruns() const { return m_underruns; }
  uint64_t GetOverruns() const { return m_overruns; }
  uint32_t BlockSamples() const { return m_currentRate == 2 ? 80 : 160; }
  // The capture time of the first sample of the quantum given for the
  // window at time (ticks of the mixing context); false for another window.
  bool QuantumCaptureUs(uint64_t time, uint64_t* captureUs) const {
    if (!m_quantumGiven || time != m_quantumTime) return false;
    *captureUs = m_quantumUs;
    return true;
  }

 private:
  void SetUpQueue();
  uint32_t Hz() const;
  uint64_t TimeAt(uint64_t at) const { return m_times.TimeAt(at, Hz()); }

  tExtendedIOImpl* m_mixer;
  uint64_t m_users = 0;
  uint32_t m_configuredRate = 0;
  bool m_betweenPulls = true;
  bool m_ratesPending = true;
  uint32_t m_currentRate = 0;
  RingBuffer m_queue = {};
  G711Plc_State m_plc;
  uint64_t m_underruns = 0, m_overruns = 0;
  // Each piece of the queue, numbered as pushed; a shortening keeps each
  // kept sample's time.
  tPieceTimes<16> m_times;
  uint64_t m_pushed = 0;  // the number after the queue's newest sample
  uint64_t m_quantumTime = 0, m_quantumUs = 0;
  bool m_quantumGiven = false;
};
