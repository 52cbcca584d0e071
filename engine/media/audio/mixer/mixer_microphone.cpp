#include "engine/media/audio/mixer/mixer_microphone.h"

#include <string.h>

#include "engine/base/sample_rate.h"

#include "engine/media/audio/convert/sample_kernels.h"
#include "engine/media/audio/mixer/extended_io.h"
#include "engine/media/audio/timing/capture_clock.h"

tInput::tInput(tExtendedIOImpl* mixer) : m_mixer(mixer) {
  RingBuffer_Init(&m_queue, 0);
  memset(&m_plc, 0, sizeof(m_plc));
}

tInput::~tInput() { RingBuffer_Free(&m_queue); }

uint32_t tInput::Hz() const { return SampleRate_FromIndex(m_currentRate) / 10; }

void tInput::SetUpQueue() {
  RingBuffer_Free(&m_queue);
  m_currentRate = 0;
  if (m_users == 0 || m_configuredRate == 0) return;
  G711Plc_Init(&m_plc, 160, m_configuredRate != 2);
  RingBuffer_Init(&m_queue, m_configuredRate == 2 ? 800 : 1600);
  m_currentRate = m_configuredRate;
  m_times.Clear();
  m_pushed = 0;
}

void tInput::ChangeUsers(bool add) {
  const uint64_t before = m_users;
  if (add)
    ++m_users;
  else if (m_users > 0)
    --m_users;
  if ((before == 0) == (m_users == 0)) return;
  m_mixer->Log("tInput Mix Activity changed to %u", m_users > 0 ? 1u : 0u);
  SetUpQueue();
}

void tInput::SetMicrophoneRate(uint32_t rate) {
  if (rate != m_configuredRate) {
    m_configuredRate = rate;
    m_ratesPending = true;
    SetUpQueue();
  }
  if (m_ratesPending && m_betweenPulls) m_mixer->SetupAllRates();
}

void tInput::PushQuantumData4ChannelMix(int16_t* block, uint64_t captureUs) {
  const uint32_t n = BlockSamples();
  G711Plc_AddHistory(&m_plc, block);
  // The concealer's history hands the block back late. A block whose time
  // does not run on from what waits starts a piece of its own.
  const uint64_t us = captureUs ? CaptureClock_Before(captureUs, CaptureClock_SamplesUs(kG711PlcDelay, Hz())) : 0;
  constexpr int64_t kToleranceUs = 200;
  const uint64_t runsOn = TimeAt(m_pushed);
  const int64_t off = int64_t(us) - int64_t(runsOn);
  if (!us || !runsOn || off > kToleranceUs || off < -kToleranceUs) m_times.Mark(m_pushed, us);
  const size_t room = RingBuffer_GetCapacity(&m_queue) - RingBuffer_GetDataSize(&m_queue);
  if (room >= n * sizeof(int16_t)) {
    RingBuffer_Write(&m_queue, block, n * sizeof(int16_t));
    m_pushed += n;
    return;
  }
  int16_t x[800 + 160];
  uint32_t m = uint32_t(RingBuffer_Read(&m_queue, x, sizeof(x) - n * sizeof(int16_t), 1) / 2);
  const uint64_t head = m_pushed - m;
  memcpy(x + m, block, n * sizeof(int16_t));
  m += n;
  const int32_t w = int32_t(2 * n);
  if (m < 4 * n) {  // cannot happen with a full queue; keep the newest
    RingBuffer_Write(&m_queue, x + m - n, n * sizeof(int16_t));
    m_times.Clear();
    m_times.Mark(m_pushed, us);
    m_pushed += n;
    return;
  }
  for (int32_t i = 0; i < w; ++i) x[i] = int16_t((int32_t(x[i]) * (w - i) + int32_t(x[i + w]) * i) / w);
  memmove(x + w, x + 2 * w, (m - 2 * w) * sizeof(int16_t));
  RingBuffer_Write(&m_queue, x, (m - w) * sizeof(int16_t));
  // The cross-faded head is heard as its older samples for its first half
  // and as the newer ones for the second; what follows moves up by w.
  const uint64_t half = uint64_t(w / 2);
  const tPieceTimes<16> was = m_times;
  m_times.Clear();
  m_times.Mark(head, was.TimeAt(head, Hz()));
  m_times.Mark(head + half, was.TimeAt(head + half + w, Hz()));
  for (uint32_t i = 0; i < was.Size(); ++i)
    if (was.At(i).at > head + half + w) m_times.Mark(was.At(i).at - w, was.At(i).us);
  m_pushed = m_pushed + n - uint64_t(w);
  ++m_overruns;
  m_mixer->Log("tInput::PushQuantumData4ChannelMix shrink buffer (%u -> %u)!", m, m - w);
}

bool tInput::GetQuantum(const tsMixContext* ctx, uint64_t duration, AudioQuantum** slot) {
  if (m_currentRate == 0) return false;
  int16_t* s = AudioQuantum_Alloc(slot, ctx, m_currentRate, duration);
  if (!s) return false;
  const uint64_t want = (*slot)->count;
  // A short queue keeps its samples for the next window: the concealed frame
  // stands in for this one and nothing captured is thrown away.
  const uint64_t got = RingBuffer_GetDataSize(&m_queue) / 2;
  const uint64_t head = m_pushed - got;
  m_quantumTime = ctx->time;
  m_quantumGiven = true;
  if (got >= want) {
    m_quantumUs = TimeAt(head);
    RingBuffer_Read(&m_queue, s, want * sizeof(int16_t), 1);
      m_times.DropBefore(head + want);
  } else {
    // The first concealed frame opens with the samples the concealer held
    // back, those after the newest pushed; later ones are made up, and
    // taken as captured just before what waits.
    m_quantumUs = m_plc.eraseCount == 0 ? TimeAt(m_pushed)
                                        : CaptureClock_Before(TimeAt(head), CaptureClock_SamplesUs(want, Hz()));
    G711Plc_Conceal(&m_plc, s);
    ++m_underruns;
    m_mixer->Log("tInput::PopInput dofe (%lu-%lu)!", (unsigned long)got, (unsigned long)want);
  }
  return true;
}

uint32_t tInput::PullMicrophone(bool* voice) {
  m_betweenPulls = false;
  int16_t block[160];
  const uint32_t bytes = m_configuredRate == 2 ? 160 : 320;
  uint64_t captureUs = 0;
  const uint32_t n = m_mixer->m_host ? m_mixer->m_host->ReadCapture(block, bytes, voice, &captureUs) / 2 : 0;
  if (n > 0) {
    float f[160];
    bool converted = false;
    uint32_t mixing = 0;
    for (tExtendedInput* c : m_mixer->m_consumers) {
      if (c->IsMixActive()) {
        ++mixing;
        continue;
      }
      if (!converted) Samples_Int16ToFloat(block, f, n);
      converted = true;
      c->PushDirect(f, n, captureUs);
    }
    if (mixing + (m_mixer->m_params.Loopback ? 1 : 0) > 0 && m_currentRate != 0) {
      const uint32_t N = BlockSamples();
      for (uint32_t at = 0; at + N <= n; at += N)
        PushQuantumData4ChannelMix(block + at, captureUs ? captureUs + CaptureClock_SamplesUs(at, Hz()) : 0);
    }
  }
  m_betweenPulls = true;
  if (m_ratesPending) m_mixer->SetupAllRates();
  return n;
}
