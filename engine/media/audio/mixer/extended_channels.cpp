/*
 * Connects sample sources and consumers to a mixer. A tExtendedOutput fills the mixer's quanta
 * from its tiSampleSource; a tExtendedInput gathers finished mixes through Deliver, or converted
 * microphone samples through PushDirect, in a ring that its readers empty, pulling the microphone
 * when the ring runs short. m_appended numbers the samples put into the ring, and marks tie such
 * positions to capture times, so a read can stop where time jumps. Parameter changes are merged by
 * mask and make the mixer relink under both its locks. SetupRates must succeed before PushDirect
 * takes anything.
 */
#include "engine/media/audio/mixer/extended_channels.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "engine/base/sample_rate.h"
#include "engine/media/audio/convert/sample_kernels.h"
#include "engine/media/audio/mixer/extended_io.h"
#include "engine/media/audio/thread/call_scope.h"
#include "engine/media/audio/resample/sample_rate_converter.h"
#include "engine/media/audio/timing/capture_clock.h"

void ChannelParams_SetDefaults(tsChannelParams* p) {
  p->Mask = kChanAll;
  p->Rate = 4;
  p->Channels = 1;
  p->ChannelId = p->MixGroup = p->MixTag = nullptr;
  p->MuteMic = p->MuteSpk = false;
  p->Gain = p->MixGain = 1.0f;
}

// Takes over only the fields named in o->Mask and returns the bits of those whose value really
// changed, so that callers relink no more than needed. A NaN gain counts as changed each time.
uint32_t ChannelParams_Merge(tsChannelParams* p, const tsChannelParams* o) {
  uint32_t changed = 0;
  auto take = [&](uint32_t bit, auto& field, const auto& value) {
    if (!(o->Mask & bit)) return;
    if (!(field == value)) {  // unordered floats differ too
      field = value;
      changed |= bit;
    }
  };
  take(kChanRate, p->Rate, o->Rate);
  take(kChanChannels, p->Channels, o->Channels);
  take(kChanId, p->ChannelId, o->ChannelId);
  take(kChanMixGroup, p->MixGroup, o->MixGroup);
  take(kChanMixTag, p->MixTag, o->MixTag);
  take(kChanGain, p->Gain, o->Gain);
  take(kChanMixGain, p->MixGain, o->MixGain);
  take(kChanMuteMic, p->MuteMic, o->MuteMic);
  take(kChanMuteSpk, p->MuteSpk, o->MuteSpk);
  p->Mask |= o->Mask & kChanAll;
  return changed;
}

void ChannelParams_ToString(const tsChannelParams* p, char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  size_t at = 0;
  auto put = [&](const char* format, auto value) {
    if (at + 1 >= size) return;
    int n = snprintf(buffer + at, size - at, format, value);
    // snprintf returns the length it wanted, not what it wrote: with size 16 and 8 characters in
    // place, 8 more are cut to 7 and at stops at 15, after which put does nothing.
    if (n > 0) at = std::min(size - 1, at + size_t(n));
  };
  put("Mask=%lu", (unsigned long)p->Mask);
  if (p->Mask & kChanRate) put("; Rate=%u", p->Rate);
  if (p->Mask & kChanChannels) put("; Channels=%u", p->Channels);
  if (p->Mask & kChanId) put("; ChannelId=%p", p->ChannelId);
  if (p->Mask & kChanMixGroup) put("; MixGroup=%p", p->MixGroup);
  if (p->Mask & kChanMixTag) put("; MixTag=%p", p->MixTag);
  if (p->Mask & kChanMuteMic) put("; MuteMic=%d", int(p->MuteMic));
  if (p->Mask & kChanMuteSpk) put("; MuteSpk=%d", int(p->MuteSpk));
  if (p->Mask & kChanGain) put("; Gain=%f", double(p->Gain));
  if (p->Mask & kChanMixGain) put("; MixGain=%f", double(p->MixGain));
}

namespace {
tsChannelParams MakeParams(const tsChannelParams* given) {
  tsChannelParams p;
  ChannelParams_SetDefaults(&p);
  if (given) ChannelParams_Merge(&p, given);
  return p;
}
}  // namespace

// ---- source ------------------------------------------------------------------

tExtendedOutput::tExtendedOutput(uint64_t type, tExtendedIOImpl* mixer, const tsChannelParams* params)
    : m_type(type), m_mixer(mixer), m_params(MakeParams(params)) {}

tExtendedOutput::~tExtendedOutput() {
  // SetSource takes no reference of its own, so this gives up the one its caller handed over.
  if (m_source) m_source->Release();
}

void tExtendedOutput::Release() {
  m_mixer->DeleteOutput(this);
  delete this;
}

bool tExtendedOutput::GetParams(tsChannelParams* params) {
  tAutoLock hold(m_mixer->m_lock);
  *params = m_params;
  params->Mask = kChanAll;
  return true;
}

bool tExtendedOutput::SetParams(const tsChannelParams* params) {
  char text[256];
  ChannelParams_ToString(params, text, sizeof(text));
  tAudioCallScope scope(m_mixer->m_log, 2, "tExtendedOutput::SetParams(this=%p, Params={%s})", (void*)this, text);
  tExtendedIOImpl::tBothLocks hold(m_mixer);
  const uint32_t changed = ChannelParams_Merge(&m_params, params);
  // Rate and Channels need no relink, as GetQuantum reads them afresh for each quantum.
  if (changed & (kChanId | kChanMixGroup | kChanMixTag | kChanGain | kChanMixGain | kChanMuteMic | kChanMuteSpk))
    m_mixer->RelinkSource(this, (changed & (kChanGain | kChanMixGain)) != 0);
  // These are the fields CountBoundSources looks at, so the consumers' counts can change only with
  // them.
  if ((changed & (kChanId | kChanMixGroup | kChanMuteMic)) && IsBoundSourceType(m_type) && BindingCode(m_type) != 0)
    m_mixer->RecountBoundSources();
  return true;
}

void tExtendedOutput::SetSource(tiSampleSource* source) {
  tExtendedIOImpl::tBothLocks hold(m_mixer);
  m_source = source;
}

bool tExtendedOutput::GetPlayedTime(uint64_t* ticks) {
  tExtendedIOImpl::tCaptureHold hold(m_mixer);
  *ticks = m_playedTicks;
  return true;
}

// Fills one mono quantum from the source. Returns false without a source, memory or samples; a
// short read is filled up with zeros.
bool tExtendedOutput::GetQuantum(const tsMixContext* ctx, uint64_t duration, AudioQuantum** slot) {
  if (!m_source) return false;
  // Counted before the steps that can fail, so played time also runs on through a quantum that
  // came to nothing.
  m_playedTicks += duration;
  int16_t* s = AudioQuantum_Alloc(slot, ctx, m_params.Rate, duration);
  if (!s) return false;
  const uint32_t n = uint32_t((*slot)->count);
  uint32_t rate = 0, c;
  if (m_params.Channels == 2) {
    ctx->scratch->PushFrame();
    int16_t* both = static_cast<int16_t*>(ctx->scratch->Alloc(4 * size_t(n), 4));
    if (!both) {
      ctx->scratch->PopFrame();
      return false;
    }
    c = m_source->GetSamples(both, 2 * n, &rate) / 2;
    if (c > n) c = n;
    // The sum is made in 32 bits, so two samples of 32767 average to 32767 instead of wrapping;
    // the shift rounds down, a sum of -3 giving -2.
    for (uint32_t i = 0; i < c; ++i) s[i] = int16_t((int32_t(both[2 * i]) + int32_t(both[2 * i + 1])) >> 1);
    ctx->scratch->PopFrame();
  } else {
    c = m_source->GetSamples(s, n, &rate);
    if (c > n) c = n;
  }
  if (rate != 0 && rate != m_params.Rate) {
    m_mixer->Log("tExtendedOutput::PopInput sampling rate changed from %u to %u!", m_params.Rate, rate);
    m_params.Rate = rate;
  }
  // Ties the capture time to this quantum: MixedContentUs compares m_contentTime with its own
  // quantum's time and so passes over a time left from an earlier one.
  m_contentTime = m_params.MixTag && m_source->ContentCaptureUs(&m_contentUs) ? ctx->time : 0;
  // An empty read is taken as the end of the source, while a merely short one is not.
  if (c == 0) {
    m_stopped = true;
    ++m_mixer->m_stoppedSources;
    return false;
  }
  if (c < n) memset(s + c, 0, (n - c) * sizeof(int16_t));
  return true;
}

// ---- consumer ----------------------------------------------------------------

tExtendedInput::tExtendedInput(uint64_t type, tExtendedIOImpl* mixer, const tsChannelParams* params)
    : m_type(type), m_mixer(mixer), m_event(Event_Create(1, 0)), m_params(MakeParams(params)) {
  RingBuffer_Init(&m_ring, kRingBytes);
}

tExtendedInput::~tExtendedInput() {
  RingBuffer_Free(&m_ring);
  Event_Destroy(m_event);
}

void tExtendedInput::Release() {
  m_mixer->DeleteInput(this);
  delete this;
}

bool tExtendedInput::GetParams(tsChannelParams* params) {
  tAutoLock hold(m_mixer->m_lock);
  *params = m_params;
  params->Mask = kChanAll;
  return true;
}

bool tExtendedInput::SetParams(const tsChannelParams* params) {
  char text[256];
  ChannelParams_ToString(params, text, sizeof(text));
  tAudioCallScope scope(m_mixer->m_log, 2, "tExtendedInput::SetParams(this=%p, Params={%s})", (void*)this, text);
  tExtendedIOImpl::tBothLocks hold(m_mixer);
  const uint32_t changed = ChannelParams_Merge(&m_params, params);
  if (changed & (kChanId | kChanMixGroup | kChanMixTag | kChanGain | kChanMuteMic | kChanMuteSpk)) {
    // The order matters: UpdateMixActivity counts the links as RelinkConsumer leaves them, so it
    // comes last.
    if (changed & (kChanId | kChanMixGroup)) CountBoundSources();
    m_mixer->RelinkConsumer(this, (changed & kChanGain) != 0);
    UpdateMixActivity();
  }
  if (m_mixer->m_mic.BetweenPulls()) SetupRates();  // else at the end of the pull
  return true;
}

// Adds n samples and gives up the oldest when they do not fit: with room for 100, 250 new ones
// push out 150. m_appended counts dropped samples too, so m_appended less what the ring holds
// stays the position of its first sample.
void tExtendedInput::Append(const float* samples, uint32_t n) {
  m_appended += n;
  const size_t room = (RingBuffer_GetCapacity(&m_ring) - RingBuffer_GetDataSize(&m_ring)) / 4;
  if (n > kRingBytes / 4) {
    m_dropped += n - kRingBytes / 4;
    samples += n - kRingBytes / 4;
    n = kRingBytes / 4;
  }
  if (n > room) {
    RingBuffer_Read(&m_ring, nullptr, (n - room) * 4, 1);
    m_dropped += uint32_t(n - room);
  }
  RingBuffer_Write(&m_ring, samples, size_t(n) * 4);
}

void tExtendedInput::Deliver(const tsMixContext* ctx, AudioQuantum** slot, const uint64_t*, uint32_t) {
  const float* f = AudioQuantum_GetFloatData(slot, ctx);
  if (!f) return;
  const uint32_t n = uint32_t((*slot)->count);
  // Read before Append moves it, as the mark must name the first sample of this piece.
  const uint64_t at = m_appended;
  Append(f, n);
  // A mix holding the microphone is as old as its part of it, brought to
  // this rate by the mixing core; a mix of other streams alone (a mix-minus)
  // is as old as what they played, where their origins' times are known.
  uint64_t captureUs = 0;
  const uint32_t micHz = SampleRate_FromIndex(m_mixer->m_mic.GetCurrentRate()) / 10,
                 hz = SampleRate_FromIndex(m_params.Rate) / 10;
  if (!MixedContentUs(ctx->time, &captureUs)) {
    uint64_t micUs = 0;
    captureUs = m_mixer->m_mic.QuantumCaptureUs(ctx->time, &micUs) && micUs
                    ? CaptureClock_Before(micUs, SampleRateConverter_DelayUs(micHz, hz))
                    : 0;
  }
  MarkPiece(at, captureUs);
  Event_Set(m_event);
}

// The median capture time of the streams mixed into this one's quantum at
// `time` (one stream whose clock is off moves it little), when the
// microphone is not among them and some stream knows its own.
bool tExtendedInput::MixedContentUs(uint64_t time, uint64_t* us) {
  if (!m_params.MixTag) return false;
  float gain;
  if (m_mixer->ShouldLink(&m_mixer->m_mic, this, &gain)) return false;
  uint64_t times[64];
  size_t n = 0;
  for (tExtendedOutput* s : m_mixer->m_sources)
    if (n < 64 && s->m_contentTime == time && s->m_registered && m_mixer->ShouldLink(s, this, &gain))
      times[n++] = s->m_contentUs;
  if (!n) return false;
  // Finds the middle without a full sort: 100, 105 and 900 give 105, and of two times the later
  // one is taken.
  std::nth_element(times, times + n / 2, times + n);
  *us = times[n / 2];
  return true;
}

// Prepares the converter and the chunk limits for the direct path. Unchanged rates leave the ring
// alone; a change empties it, since what waits there was made at the old rate.
bool tExtendedInput::SetupRates() {
  const uint32_t in = m_mixer->m_mic.GetRate(), out = m_params.Rate;
  if (in == m_inRate && out == m_outRate && m_maxOut != 0) return true;
  RingBuffer_Read(&m_ring, nullptr, RingBuffer_GetDataSize(&m_ring), 1);
  m_inRate = in;
  m_outRate = out;
  // Cleared before the steps that can fail: after a failure PushDirect sees 0 and takes nothing,
  // and the next call here tries again.
  m_maxIn = m_maxOut = 0;
  if (in == 0 || out == 0 || !m_converter.SetRates(in, out)) return false;
  m_inHz = SampleRate_FromIndex(in);
  m_outHz = SampleRate_FromIndex(out);
  if (m_inHz == 0 || m_outHz == 0) return false;
  // One extra sample is allowed for rounding when the higher rate is no multiple of the lower:
  // 48000 over 44100 leaves 3900, 48000 over 16000 leaves 0.
  m_fractional = (std::max(m_inHz, m_outHz) % std::min(m_inHz, m_outHz)) != 0;
  m_maxIn = uint32_t(uint64_t(m_inHz) * kMaxChunk / m_outHz + m_fractional);
  m_maxOut = uint32_t(uint64_t(m_maxIn) * m_outHz / m_inHz + m_fractional);
  return true;
}

// Brings microphone samples to the ring without the mixing core, replaced by zeros when muted.
// captureUs is the time of the first sample, 0 when unknown. Returns the number of samples
// appended at the consumer's rate.
uint32_t tExtendedInput::PushDirect(const float* samples, uint32_t n, uint64_t captureUs) {
  if (m_maxOut == 0 || m_maxOut > 2 * kMaxChunk) return 0;
  float zeros[160];
  if (m_params.MuteMic) {
    n = std::min<uint32_t>(n, 160);
    memset(zeros, 0, sizeof(zeros));
    samples = zeros;
  } else if (m_params.Gain != 1.0f) {
    // The consumer's gain, as its link from the microphone applies it on the
    // mixing path.
    uint32_t appended = 0;
    float scaled[160];
    while (n > 0) {
      const uint32_t m = std::min<uint32_t>(n, 160);
      for (uint32_t i = 0; i < m; ++i) scaled[i] = samples[i] * m_params.Gain;
      appended += ConvertAndAppend(scaled, m, captureUs);
      // Each part needs its own start time, but an unknown time must stay 0 or it would turn into
      // a false one.
      if (captureUs) captureUs += CaptureClock_SamplesUs(m, m_inHz / 10);
      samples += m;
      n -= m;
    }
    if (appended) Event_Set(m_event);
    return appended;
  }
  const uint32_t appended = ConvertAndAppend(samples, n, captureUs);
  if (appended) Event_Set(m_event);
  return appended;
}

uint32_t tExtendedInput::ConvertAndAppend(const float* samples, uint32_t n, uint64_t captureUs) {
  float work[2 * kMaxChunk];
  uint32_t appended = 0;
  const uint64_t at = m_appended;
  // The converter's output lags its input; what it gives ends where the
  // input ends, less that.
  const uint64_t endUs = captureUs ? CaptureClock_Before(captureUs + CaptureClock_SamplesUs(n, m_inHz / 10),
                                                         m_converter.DelayUs())
                                   : 0;
  while (n > 0) {
    uint32_t chunk = n;
    if (uint64_t(n) * m_outHz / m_inHz + m_fractional > kMaxChunk) chunk = m_maxIn;
    // A chunk of 0 would never bring n down, and one above n would read past the input.
    if (chunk == 0 || chunk > n) chunk = n;
    const uint32_t got = std::min(m_converter.ProcessFloat(samples, work, chunk), 2 * uint32_t(kMaxChunk));
    Append(work, got);
    appended += got;
    samples += chunk;
    n -= chunk;
  }
  // One mark covers the whole call, at its first output sample: the end time less the length of
  // what came out.
  if (appended) MarkPiece(at, CaptureClock_Before(endUs, CaptureClock_SamplesUs(appended, m_outHz / 10)));
  return appended;
}

void tExtendedInput::MarkPiece(uint64_t at, uint64_t us) { m_marks.Mark(at, us); }

uint64_t tExtendedInput::RingStartUs() {
  const uint64_t first = m_appended - RingBuffer_GetDataSize(&m_ring) / 4;
  m_marks.DropBefore(first);
  return m_marks.TimeAt(first, SampleRate_FromIndex(m_params.Rate) / 10);
}

// Finds the position where capture times stop running on evenly. At 16000 Hz, with position 800 at
// 1,000,000 us, a mark at 960 should say 1,010,000: 1,010,150 passes, 1,010,300 ends the run at
// 960. UINT64_MAX means no break.
uint64_t tExtendedInput::RunEnd(uint64_t from, uint64_t fromUs) const {
  // Pieces' times carry the rounding of their own conversions.
  constexpr int64_t kToleranceUs = 200;
  const uint32_t hz = SampleRate_FromIndex(m_params.Rate) / 10;
  for (uint32_t i = 0; i < m_marks.Size(); ++i) {
    const auto& m = m_marks.At(i);
    if (m.at <= from) continue;
    // A run of unknown time ends where times are known again.
    if (!fromUs) {
      if (m.us) return m.at;
      continue;
    }
    const int64_t off = int64_t(m.us) - int64_t(fromUs + CaptureClock_SamplesUs(m.at - from, hz));
    if (!m.us || off > kToleranceUs || off < -kToleranceUs) return m.at;
  }
  return UINT64_MAX;
}

// Reads nothing from position end onwards; at must be the position of the ring's next sample. With
// at 800 and end 960, a request for 480 gives 160.
uint32_t tExtendedInput::ReadBefore(float* samples, uint32_t count, uint64_t at, uint64_t end) {
  count = end <= at ? 0 : uint32_t(std::min<uint64_t>(count, end - at));
  return count ? uint32_t(RingBuffer_Read(&m_ring, samples, size_t(count) * 4, 1) / 4) : 0;
}

uint32_t tExtendedInput::GetSamplesFloat(float* samples, uint32_t count, bool* voice, uint64_t* captureUs) {
  bool broke = false;
  return ReadSamples(samples, count, voice, captureUs, &broke);
}

// Reads what the ring has, pulls the microphone if that falls short, then reads again. *broke says
// the read stopped at a break in time rather than for lack of samples; *captureUs is the time of
// samples[0], or 0 if nothing was read or the time is unknown.
uint32_t tExtendedInput::ReadSamples(float* samples, uint32_t count, bool* voice, uint64_t* captureUs, bool* broke) {
  tExtendedIOImpl::tCaptureHold hold(m_mixer);
  if (m_dropped) {
    m_mixer->Log("tExtendedInput[%p:%u]::GetSamplesInt16: clean %u samples!", (void*)this, unsigned(m_type), m_dropped);
    m_dropped = 0;
  }
  uint64_t from = m_appended - RingBuffer_GetDataSize(&m_ring) / 4;
  uint64_t firstUs = RingBuffer_GetDataSize(&m_ring) >= 4 ? RingStartUs() : 0;
  uint64_t end = RunEnd(from, firstUs);
  uint32_t got = ReadBefore(samples, count, from, end);
  // Short of what was asked: more from the microphone, also when the read
  // stopped where its samples' times break. The mix hears the microphone
  // only through its readers' pulls, so a mixing reader takes all that
  // waits: one block a read leaves a late reader's mix concealing, and
  // ever further behind the device.
  *broke = got < count && from + got >= end;
  if (got < count && m_mixer->m_mic.PullMicrophone(voice) > 0 && m_mixActive)
    for (uint32_t i = 0; i < kMaxCatchUpBlocks && m_mixer->m_mic.PullMicrophone(voice) > 0; ++i) {
    }
  if (got < count && !*broke) {
    // With nothing read so far, the first sample is one the pull has just brought, so its position
    // and time are taken anew.
    if (got == 0) {
      from = m_appended - RingBuffer_GetDataSize(&m_ring) / 4;
      firstUs = RingStartUs();
    }
    end = RunEnd(from, firstUs);
    got += ReadBefore(samples + got, count - got, from + got, end);
    *broke = got < count && from + got >= end;
  }
  if (captureUs) *captureUs = got ? firstUs : 0;
  // Up to 3 bytes is less than one sample, so nothing is left to read. The event stays set while
  // the host signals capture, so that a waiting reader comes back and pulls.
  if (RingBuffer_GetDataSize(&m_ring) <= 3 && !(m_mixer->m_host && m_mixer->m_host->IsCaptureSignalled()))
    Event_Reset(m_event);
  return got;
}

uint32_t tExtendedInput::GetSamplesInt16(int16_t* samples, uint32_t count, bool* voice, uint64_t* captureUs) {
  // The kernels work in steps of 8: convert into our own buffers.
  float f[kMaxChunk];
  int16_t s[kMaxChunk];
  uint32_t done = 0;
  if (captureUs) *captureUs = 0;
  while (done < count) {
    bool broke = false;
    // Only the first part passes captureUs on; a later one would overwrite the time of samples[0].
    const uint32_t got = ReadSamples(f, std::min<uint32_t>(count - done, kMaxChunk), voice,
                                     done == 0 ? captureUs : nullptr, &broke);
    Samples_FloatToInt16(f, s, got);
    memcpy(samples + done, s, got * sizeof(int16_t));
    done += got;
    // The samples' times break there: the rest is for the next read.
    if (got == 0 || broke) break;
  }
  return done;
}

// Counts the sources bound to this consumer: code 1 applies to all unbound consumers, 2 to the
// same ChannelId, 3 to the same MixGroup, and two null ids match. Returns true only when a count
// goes to or from 0; from 1 to 2 is no change.
bool tExtendedInput::CountBoundSources() {
  if (IsBoundConsumerType(m_type)) return false;
  uint64_t bound = 0, muting = 0;
  for (tExtendedOutput* s : m_mixer->m_sources) {
    if (!s->m_registered || !IsBoundSourceType(s->m_type)) continue;
    const uint32_t code = BindingCode(s->m_type);
    const bool hit = code == 1 || (code == 2 && s->m_params.ChannelId == m_params.ChannelId) ||
                     (code == 3 && s->m_params.MixGroup == m_params.MixGroup);
    if (!hit) continue;
    ++bound;
    if (s->m_params.MuteMic) ++muting;
  }
  const bool changed = (bound == 0) != (m_boundSources == 0) || (muting == 0) != (m_boundMuteMic == 0);
  m_boundSources = bound;
  m_boundMuteMic = muting;
  return changed;
}

void tExtendedInput::UpdateMixActivity() {
  bool fromMic = false;
  const uint32_t links = m_mixer->m_core.CountLiveLinks(this, &m_mixer->m_mic, &fromMic);
  // A lone link from the microphone needs no mixing; two links, or one from another source, do.
  const bool need = links >= 2 || (links == 1 && !fromMic);
  if (need == m_mixActive) return;
  m_mixActive = need;
  m_mixer->Log("tExtendedInput [%p:%u] Mix Activity changed to %u", (void*)this, unsigned(m_type), need ? 1u : 0u);
  // Reached only when the state flips, so repeated calls with the same links do not report the
  // same change twice.
  m_mixer->m_mic.ChangeUsers(need);
}

// Compares what waits, in the consumer's rate, with m_wakeAt: 500 in the ring and 160 held at
// 16000 for a 48000 consumer make 980, enough for 960. With m_wakeAt 0, or while mixing, the
// answer is yes at once. The division relies on SetupRates having set m_inHz.
bool tExtendedInput::WantsWake(uint32_t heldSamples) const {
  const uint32_t at = m_wakeAt.load(std::memory_order_relaxed);
  if (at == 0 || m_mixActive) return true;
  const uint64_t waiting = RingBuffer_GetDataSize(&m_ring) / 4 + uint64_t(heldSamples) * m_outHz / m_inHz;
  return waiting >= at;
}

// m_appended and the marks are left alone: positions keep counting, and RingStartUs later drops
// the marks that have fallen behind.
void tExtendedInput::ResetBuffer() {
  RingBuffer_Read(&m_ring, nullptr, RingBuffer_GetDataSize(&m_ring), 1);
  Event_Reset(m_event);
  m_dropped = 0;
}
