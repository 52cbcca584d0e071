#include "engine/media/audio/mixer/extended_io.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <new>

#include "engine/base/sample_rate.h"
#include "engine/media/audio/convert/sample_kernels.h"
#include "engine/media/audio/thread/call_scope.h"

namespace {
constexpr float kUnityEps = 1.0f / 65536.0f;
bool NearOne(float g) { return fabsf(g - 1.0f) < kUnityEps; }
}  // namespace

// ---- speaker gain ------------------------------------------------------------

bool tGainStage::Apply(const tsMixContext* ctx, AudioQuantum** slot) {
  if (m_state == kUnity) return true;
  AudioQuantum* q = *slot;
  const float* src = AudioQuantum_GetFloatData(slot, ctx);
  if (!src) return false;
  q = *slot;
  AudioQuantum* out = &AudioQuantum_Null;
  float* dst = AudioQuantum_AllocFloatSamples(&out, ctx, q->rate, q->count);
  if (!dst) return false;
  out->duration = q->duration;
  switch (m_state) {
    case kSilent:
      memset(dst, 0, q->count * sizeof(float));
      break;
    case kGain:
      Samples_Scale(src, dst, q->count, m_target);
      break;
    default: {
      const float end = m_mute ? 0.0f : m_target;
      Samples_Ramp(src, dst, q->count, m_current, end);
      m_current = end;
      m_state = (m_mute || fabsf(m_target) < kUnityEps) ? kSilent : NearOne(m_target) ? kUnity : kGain;
    }
  }
  AudioQuantum_Assign(slot, out);
  AudioQuantum_Clear(&out);
  return true;
}

void tGainStage::SetMute(bool mute) {
  if (mute == m_mute) return;
  m_mute = mute;
  if (mute) {
    if (m_state == kGain || m_state == kUnity) {
      m_current = m_target;
      m_state = kRamp;
    }
  } else if (m_state != kRamp) {
    if (fabsf(m_target) < kUnityEps) {
      m_state = kSilent;
    } else {
      m_current = 0.0f;
      m_state = kRamp;
    }
  }
}

void tGainStage::SetGain(float gain) {
  if (gain == m_target) return;
  if (!m_mute && m_state != kRamp) {
    m_current = m_target;
    m_state = kRamp;
  }
  m_target = gain;
}

// ---- locks and log -------------------------------------------------------------

tExtendedIOImpl::tCaptureHold::tCaptureHold(tExtendedIOImpl* mixer) : m_mixer(mixer) {
  (mixer->m_host ? mixer->m_host->CaptureReadLock() : mixer->m_ownCaptureLock).Lock();
  ++mixer->m_captureDepth;
}

tExtendedIOImpl::tCaptureHold::~tCaptureHold() {
  tDeferredLog lines;
  const bool outer = --m_mixer->m_captureDepth == 0;
  if (outer) m_mixer->m_deferred.Take(&lines);
  (m_mixer->m_host ? m_mixer->m_host->CaptureReadLock() : m_mixer->m_ownCaptureLock).Unlock();
  if (outer) lines.Flush(m_mixer->m_log);
}

void tExtendedIOImpl::Log(const char* format, ...) {
  char line[tDeferredLog::kLineSize];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  if (m_captureDepth > 0)
    m_deferred.Add(2, "%s", line);
  else if (m_log)
    m_log->Print(2, "%s", line);
}

// ---- construction ----------------------------------------------------------------

tExtendedIOImpl::tExtendedIOImpl(tLog* log, tiMixerHost* host)
    : m_log(log),
      m_host(host),
      m_params{kExtAll, false, 1.0f, false, 1.0f, false, 1.0f},
      m_pool(this, 16200),
      m_core(nullptr, 80),
      m_scratch(CreateScratchStack(65536, 0)),
      m_context{0, &m_pool, m_scratch, 0},
      m_mic(this) {
  m_core.AddOutput(this);
  m_core.AddInput(&m_mic);
}

tExtendedIOImpl::~tExtendedIOImpl() {
  Cleanup();
  m_core.Clear();
  AudioQuantum_Clear(&m_renderBuffer);
  if (m_scratch) m_scratch->Destroy();
}

void tExtendedIOImpl::OnPeakGrowth(void*, size_t oldPeak, size_t newPeak) {
  if ((oldPeak >> 20) != (newPeak >> 20)) Log("[ExtIO] Pool grow to %lu", (unsigned long)newPeak);
}

// ---- link rules ------------------------------------------------------------------

bool tExtendedIOImpl::IsSource(tiMixInput* in) const { return in != &m_mic; }

tExtendedInput* tExtendedIOImpl::AsConsumer(tiMixOutput* out) const {
  return out == static_cast<const tiMixOutput*>(this) ? nullptr : static_cast<tExtendedInput*>(out);
}

bool tExtendedIOImpl::ShouldLink(tiMixInput* in, tiMixOutput* out, float* gain) {
  *gain = 1.0f;
  tExtendedInput* consumer = AsConsumer(out);
  if (in == &m_mic) {
    if (!consumer) {
      *gain = m_params.LoopbackGain;
      return m_params.Loopback;
    }
    *gain = consumer->m_params.Gain;
    return !consumer->m_params.MuteMic && consumer->m_boundMuteMic == 0;
  }
  tExtendedOutput* source = static_cast<tExtendedOutput*>(in);
  const tsChannelParams& sp = source->m_params;
  *gain = sp.Gain;
  if (!consumer) return !sp.MuteSpk;
  const tsChannelParams& cp = consumer->m_params;
  const bool boundSource = IsBoundSourceType(source->m_type);
  const bool boundConsumer = IsBoundConsumerType(consumer->m_type);
  if (boundSource && boundConsumer) return false;
  auto binds = [](uint32_t code, const tsChannelParams& a, const tsChannelParams& b) {
    return code == 1 || (code == 2 && a.ChannelId == b.ChannelId) || (code == 3 && a.MixGroup == b.MixGroup);
  };
  if (boundSource) return binds(BindingCode(source->m_type), sp, cp);
  if (boundConsumer) return binds(BindingCode(consumer->m_type), cp, sp);
  if (!sp.MixTag || !cp.MixTag || sp.MixGroup != cp.MixGroup || sp.MixTag == cp.MixTag) return false;
  *gain = sp.MixGain;
  return true;
}

bool tExtendedIOImpl::UpdateLink(tiMixInput* in, tiMixOutput* out, bool update) {
  float gain;
  const bool want = ShouldLink(in, out, &gain);
  tsMixLinkParams now = {};
  const bool exists = m_core.GetLink(in, out, &now) && m_core.GetLinkState(in, out) != 4;
  if (!want) {
    if (!exists) return false;
    m_core.Unlink(in, out, true);
    Log("tExtendedIOImpl [%p:%lu, %p:%lu] unlink", (void*)in, (unsigned long)in->GetType(), (void*)out,
        (unsigned long)out->GetType());
    return true;
  }
  if (exists && (!update || now.gain == gain)) return false;
  tsMixLinkParams p = {NearOne(gain) ? 0u : uint64_t(kMixLinkGain), 0, gain};
  if (!m_core.SetLink(in, out, &p)) return false;
  Log("tExtendedIOImpl [%p:%lu, %p:%lu] link %s(%f)", (void*)in, (unsigned long)in->GetType(), (void*)out,
      (unsigned long)out->GetType(), exists ? "update " : "", double(gain));
  return true;
}

void tExtendedIOImpl::RelinkSource(tExtendedOutput* source, bool update) {
  UpdateLink(source, this, update);
  for (tExtendedInput* c : m_consumers)
    if (UpdateLink(source, c, update)) c->UpdateMixActivity();
}

void tExtendedIOImpl::RelinkConsumer(tExtendedInput* consumer, bool update) {
  UpdateLink(&m_mic, consumer, update);
  for (tExtendedOutput* s : m_sources) UpdateLink(s, consumer, update);
}

void tExtendedIOImpl::RecountBoundSources() {
  for (tExtendedInput* c : m_consumers) {
    if (IsBoundConsumerType(c->m_type)) continue;
    c->CountBoundSources();
    RelinkConsumer(c, false);
    c->UpdateMixActivity();
  }
}

void tExtendedIOImpl::SetupAllRates() {
  for (tExtendedInput* c : m_consumers) c->SetupRates();
}

// ---- registration ------------------------------------------------------------------

tExtendedOutput* tExtendedIOImpl::RegisterOutputChannel(uint64_t type, const tsChannelParams* params,
                                                        tiSampleSource* source) {
  char text[256] = "";
  if (params) ChannelParams_ToString(params, text, sizeof(text));
  tAudioCallScope scope(m_log, 2, "RegisterOutputChannel(Type=%lu, Params={%s})", (unsigned long)type, text);
  if (!(type & kTypeSource)) {
    if (m_log) m_log->SetError(-2);
    return nullptr;
  }
  tExtendedOutput* channel = nullptr;
  {
    tBothLocks hold(this);
    channel = new (std::nothrow) tExtendedOutput(type, this, params);
    if (!channel || !m_core.AddInput(channel)) {
      delete channel;
      if (m_log) m_log->SetError(-29);
      return nullptr;
    }
    channel->m_source = source;
    m_sources.push_back(channel);
    RelinkSource(channel, false);
    if (IsBoundSourceType(type)) {
      if (BindingCode(type) != 0) RecountBoundSources();
      if (m_renderUsers++ == 0) ScheduleExternalStart();
    }
    Log("Output registered: %p", (void*)channel);
  }
  return channel;
}

tExtendedInput* tExtendedIOImpl::RegisterInputChannel(uint64_t type, const tsChannelParams* params) {
  char text[256] = "";
  if (params) ChannelParams_ToString(params, text, sizeof(text));
  tAudioCallScope scope(m_log, 2, "RegisterInputChannel(Type=%lu, Params={%s})", (unsigned long)type, text);
  if (!(type & kTypeConsumer)) {
    if (m_log) m_log->SetError(-2);
    return nullptr;
  }
  tExtendedInput* channel = nullptr;
  {
    tBothLocks hold(this);
    channel = new (std::nothrow) tExtendedInput(type, this, params);
    if (!channel || !m_core.AddOutput(channel)) {
      delete channel;
      if (m_log) m_log->SetError(-29);
      return nullptr;
    }
    m_consumers.push_back(channel);
    channel->CountBoundSources();
    RelinkConsumer(channel, false);
    channel->UpdateMixActivity();
    channel->SetupRates();
    ++m_consumerCount;
    if (IsBoundConsumerType(type) && m_captureUsers++ == 0) ScheduleExternalStart();
    Log("Input registered: %p", (void*)channel);
  }
  return channel;
}

bool tExtendedIOImpl::GetChannelLink(tExtendedInput* consumer, tExtendedOutput* source, bool* linked) {
  if (!consumer || !source) return false;
  tBothLocks hold(this);
  const int st = m_core.GetLinkState(source, consumer);
  if (linked) *linked = st >= 0 && st != 4;
  return true;
}

bool tExtendedIOImpl::SetChannelLink(tExtendedInput* consumer, tExtendedOutput* source, bool link) {
  tAudioCallScope scope(m_log, 2, "SetChannelLink(in=%p, out=%p)", (void*)consumer, (void*)source);
  if (!consumer || !source) return false;
  tBothLocks hold(this);
  const bool ok = link ? m_core.SetLink(source, consumer, nullptr) : m_core.Unlink(source, consumer, true);
  if (ok) consumer->UpdateMixActivity();
  return ok;
}

void tExtendedIOImpl::RemoveSource(tExtendedOutput* source) {
  if (!source->m_registered) return;
  source->m_registered = false;
  m_core.RemoveInput(source);
  m_sources.erase(std::remove(m_sources.begin(), m_sources.end(), source), m_sources.end());
  for (tExtendedInput* c : m_consumers) c->UpdateMixActivity();
  if (IsBoundSourceType(source->m_type)) {
    if (m_renderUsers > 0 && --m_renderUsers == 0) ScheduleExternalStart();
    if (BindingCode(source->m_type) != 0) RecountBoundSources();
  }
}

void tExtendedIOImpl::DeleteOutput(tExtendedOutput* source) {
  tAudioCallScope scope(m_log, 2, "tExtendedIOImpl::DeleteOutput(this=%p, type=%lu)", (void*)source,
                        (unsigned long)source->m_type);
  tBothLocks hold(this);
  RemoveSource(source);
}

void tExtendedIOImpl::DeleteInput(tExtendedInput* consumer) {
  tAudioCallScope scope(m_log, 2, "tExtendedIOImpl::DeleteInput(this=%p, type=%lu)", (void*)consumer,
                        (unsigned long)consumer->m_type);
  tBothLocks hold(this);
  auto it = std::find(m_consumers.begin(), m_consumers.end(), consumer);
  if (it == m_consumers.end()) return;  // gone with Cleanup
  m_consumers.erase(it);
  m_core.RemoveOutput(consumer);
  if (consumer->m_mixActive) {
    consumer->m_mixActive = false;
    m_mic.ChangeUsers(false);
  }
  if (m_consumerCount > 0) --m_consumerCount;
  if (IsBoundConsumerType(consumer->m_type) && m_captureUsers > 0 && --m_captureUsers == 0) ScheduleExternalStart();
}

// ---- parameters --------------------------------------------------------------------

bool tExtendedIOImpl::GetParams(tsExtIOParams* p) {
  tAutoLock hold(m_lock);
  const uint32_t m = p->Mask & m_params.Mask;
  if (m & kExtSpkMute) p->SpkMute = m_params.SpkMute;
  if (m & kExtSpkGain) p->SpkGain = m_params.SpkGain;
  if (m & kExtMicMute) p->MicMute = m_params.MicMute;
  if (m & kExtMicGain) p->MicGain = m_params.MicGain;
  if (m & kExtLoopback) p->Loopback = m_params.Loopback;
  if (m & kExtLoopbackGain) p->LoopbackGain = m_params.LoopbackGain;
  p->Mask |= m;
  return true;
}

// The record's mixer bits are the mixer's own mask shifted left by 4.
bool tExtendedIOImpl::SetMixerParams(const tsAudioParams* p) {
  const tsExtIOParams x = {uint32_t(p->mask & kParamMixerBits) >> 4, p->mixSpkMute != 0, p->mixSpkGain,
                           p->mixMicMute != 0, p->mixMicGain, p->mixLoopback != 0, p->mixLoopbackGain};
  return SetParams(&x);
}

bool tExtendedIOImpl::GetMixerParams(tsAudioParams* p) {
  tsExtIOParams x = {uint32_t(p->mask & kParamMixerBits) >> 4, false, 0, false, 0, false, 0};
  if (!GetParams(&x)) return false;
  if (x.Mask & kExtSpkMute) p->mixSpkMute = x.SpkMute;
  if (x.Mask & kExtSpkGain) p->mixSpkGain = x.SpkGain;
  if (x.Mask & kExtMicMute) p->mixMicMute = x.MicMute;
  if (x.Mask & kExtMicGain) p->mixMicGain = x.MicGain;
  if (x.Mask & kExtLoopback) p->mixLoopback = x.Loopback;
  if (x.Mask & kExtLoopbackGain) p->mixLoopbackGain = x.LoopbackGain;
  return true;
}

bool tExtendedIOImpl::SetParams(const tsExtIOParams* p) {
  char text[128];
  size_t at = 0;
  auto put = [&](const char* format, auto value) {
    if (at + 1 >= sizeof(text)) return;
    int n = snprintf(text + at, sizeof(text) - at, format, value);
    if (n > 0) at = std::min(sizeof(text) - 1, at + size_t(n));
  };
  put("Mask=%lu", (unsigned long)p->Mask);
  if (p->Mask & kExtSpkMute) put("; SpkMute=%d", int(p->SpkMute));
  if (p->Mask & kExtSpkGain) put("; SpkGain=%f", double(p->SpkGain));
  if (p->Mask & kExtMicMute) put("; MicMute=%d", int(p->MicMute));
  if (p->Mask & kExtMicGain) put("; MicGain=%f", double(p->MicGain));
  if (p->Mask & kExtLoopback) put("; Loopback=%d", int(p->Loopback));
  if (p->Mask & kExtLoopbackGain) put("; LoopbackGain=%f", double(p->LoopbackGain));
  tAudioCallScope scope(m_log, 2, "SetParams(Params={%s})", text);
  tBothLocks hold(this);
  bool loopbackChanged = false, loopbackGainChanged = false;
  if ((p->Mask & kExtSpkMute) && p->SpkMute != m_params.SpkMute) {
    m_params.SpkMute = p->SpkMute;
    m_gain.SetMute(p->SpkMute);
  }
  if ((p->Mask & kExtSpkGain) && p->SpkGain != m_params.SpkGain) {
    m_params.SpkGain = p->SpkGain;
    m_gain.SetGain(p->SpkGain);
  }
  if ((p->Mask & kExtMicMute) && p->MicMute != m_params.MicMute)
    __atomic_store_n(&m_params.MicMute, p->MicMute, __ATOMIC_RELEASE);
  if ((p->Mask & kExtMicGain) && p->MicGain != m_params.MicGain) {
    float gain = p->MicGain;
    __atomic_store(&m_params.MicGain, &gain, __ATOMIC_RELEASE);
    __atomic_store_n(&m_micGainActive, !NearOne(p->MicGain), __ATOMIC_RELEASE);
  }
  if ((p->Mask & kExtLoopback) && p->Loopback != m_params.Loopback) {
    m_params.Loopback = p->Loopback;
    loopbackChanged = true;
  }
  if ((p->Mask & kExtLoopbackGain) && p->LoopbackGain != m_params.LoopbackGain) {
    m_params.LoopbackGain = p->LoopbackGain;
    loopbackGainChanged = true;
  }
  if (loopbackChanged) m_mic.ChangeUsers(m_params.Loopback);
  if (loopbackChanged || loopbackGainChanged) UpdateLink(&m_mic, this, loopbackGainChanged);
  return true;
}

// ---- audio thread side ---------------------------------------------------------------

void tExtendedIOImpl::SetRenderRate(uint32_t rateIndex) {
  tBothLocks hold(this);
  __atomic_store_n(&m_renderRate, rateIndex, __ATOMIC_RELEASE);
}

void tExtendedIOImpl::SetMicrophoneRate(uint32_t rateIndex) {
  tCaptureHold hold(this);
  m_mic.SetMicrophoneRate(rateIndex);
}

uint32_t tExtendedIOImpl::ApplyMicGain(int16_t* block, uint32_t n) {
  if (__atomic_load_n(&m_params.MicMute, __ATOMIC_ACQUIRE)) {
    memset(block, 0, n * sizeof(int16_t));
    return n;
  }
  if (!__atomic_load_n(&m_micGainActive, __ATOMIC_ACQUIRE)) return n;
  float gain;
  __atomic_load(&m_params.MicGain, &gain, __ATOMIC_ACQUIRE);
  // The kernels work in steps of 8: convert through our own buffers.
  float f[960];
  int16_t s[960];
  for (uint32_t at = 0; at < n; at += 960) {
    const uint32_t k = std::min<uint32_t>(960, n - at);
    memcpy(s, block + at, k * sizeof(int16_t));
    Samples_Int16ToFloat(s, f, k);
    Samples_Scale(f, f, k, gain);
    Samples_FloatToInt16(f, s, k);
    memcpy(block + at, s, k * sizeof(int16_t));
  }
  return n;
}

void tExtendedIOImpl::WakeConsumers(uint32_t heldSamples) {
  // Outside the capture-read lock, which a woken reader takes at once; the
  // mixer's lock keeps the consumers.
  tAutoLock hold(m_lock);
  m_wake.resize(m_consumers.size());
  {
    tCaptureHold capture(this);
    for (size_t i = 0; i < m_consumers.size(); ++i) m_wake[i] = m_consumers[i]->WantsWake(heldSamples);
  }
  for (size_t i = 0; i < m_consumers.size(); ++i)
    if (m_wake[i]) Event_Set(m_consumers[i]->m_event);
}

void tExtendedIOImpl::ResetConsumers() {
  tCaptureHold hold(this);
  for (tExtendedInput* c : m_consumers) c->ResetBuffer();
}

bool tExtendedIOImpl::DeliverRender(const tsMixContext* ctx, AudioQuantum** slot) {
  if (!m_gain.Apply(ctx, slot)) return false;
  const float* f = AudioQuantum_GetFloatData(slot, ctx);
  if (!f) return false;
  uint32_t n = uint32_t((*slot)->count);
  float* buffer = m_renderBuffer->floatSamples;
  if (!buffer) return false;
  if (n > kRenderBufferSamples - m_renderHeld) n = kRenderBufferSamples - m_renderHeld;  // room first
  memcpy(buffer + m_renderHeld, f, n * sizeof(float));
  m_renderHeld += n;
  return true;
}

uint32_t tExtendedIOImpl::PullRender(float* samples, uint32_t count) {
  {
    tCaptureHold hold(this);
    m_stoppedSources = 0;
    if (m_renderBuffer == &AudioQuantum_Null) {
      if (!AudioQuantum_AllocFloatSamples(&m_renderBuffer, &m_context, 9, kRenderBufferSamples)) return 0;
      m_renderHeld = 0;
    }
    if (count > kRenderBufferSamples / 2) count = kRenderBufferSamples / 2;
    // Loopback with no reader: the render path takes the capture blocks.
    if (m_params.Loopback)
      for (int i = 0; i < 8 && m_mic.PullMicrophone(nullptr) > 0; ++i) {
      }
    for (uint32_t pushes = 0; m_renderHeld < count; ++pushes) {
      if (pushes == kMaxPushesPerPull) {
        ++m_shortPulls;
        memset(m_renderBuffer->floatSamples + m_renderHeld, 0, (count - m_renderHeld) * sizeof(float));
        m_renderHeld = count;
        break;
      }
      m_context.time += 80;  // one 10 ms quantum a push: nothing mixed ahead of the pull
      m_core.PushQuantum(&m_context);
    }
    float* buffer = m_renderBuffer->floatSamples;
    memcpy(samples, buffer, count * sizeof(float));
    m_renderHeld -= count;
    memmove(buffer, buffer + count, m_renderHeld * sizeof(float));
    if (m_stoppedSources) {
      m_stoppedSources = 0;
      CleanupStoppedOutputs();
    }
  }
  return count;
}

void tExtendedIOImpl::CleanupStoppedOutputs() {
  for (size_t i = 0; i < m_sources.size();) {
    tExtendedOutput* s = m_sources[i];
    if (!s->m_stopped) {
      ++i;
      continue;
    }
    Log("Remove stopped output: this=%p, type=%lu", (void*)s, (unsigned long)s->m_type);
    RemoveSource(s);
    delete s;
  }
}

// ---- device start ----------------------------------------------------------------------

void tExtendedIOImpl::ScheduleExternalStart() {
  if (!m_host || m_timer != 0) return;
  m_timer = m_host->Schedule(0, this);
}

void tExtendedIOImpl::OnTimer(uint32_t) { ExternalStart(); }

void tExtendedIOImpl::ExternalStart() {
  bool render, capture, renderChanged, captureChanged;
  {
    tCaptureHold hold(this);
    m_timer = 0;
    render = m_renderUsers > 0;
    capture = m_captureUsers > 0;
    renderChanged = render != m_renderStarted;
    captureChanged = capture != m_captureStarted;
    m_renderStarted = render;
    m_captureStarted = capture;
  }
  if (!renderChanged && !captureChanged) return;
  auto word = [](bool changed, bool on) { return !changed ? "keep" : on ? "start" : "stop"; };
  tAudioCallScope scope(m_log, 3, "tExtendedIOImpl::ExternalStart(render=%s, capture=%s)", word(renderChanged, render),
                        word(captureChanged, capture));
  tAutoLock audio(m_host->AudioLock());
  if (renderChanged) render ? (void)m_host->StartEx(true, false) : m_host->StopEx(true, false);
  if (captureChanged) capture ? (void)m_host->StartEx(false, true) : m_host->StopEx(false, true);
}

void tExtendedIOImpl::Cleanup() {
  tAudioCallScope scope(m_log, 3, "tExtendedIOImpl::Cleanup()");
  uint32_t timer;
  {
    tCaptureHold hold(this);
    timer = m_timer;
    m_timer = 0;
  }
  if (timer && m_host) m_host->Cancel(timer);
  tBothLocks hold(this);
  m_renderStarted = m_captureStarted = false;
  m_renderUsers = m_captureUsers = 0;
  for (tExtendedInput* c : m_consumers) {
    Log("Remove unregistered input: this=%p, type=%lu", (void*)c, (unsigned long)c->m_type);
    if (c->m_mixActive) m_mic.ChangeUsers(false);
    m_core.RemoveOutput(c);
    delete c;
  }
  m_consumers.clear();
  m_consumerCount = 0;
  for (tExtendedOutput* s : m_sources) {
    Log("Remove unregistered output: this=%p, type=%lu", (void*)s, (unsigned long)s->m_type);
    m_core.RemoveInput(s);
    delete s;
  }
  m_sources.clear();
  if (m_params.Loopback) {
    m_params.Loopback = false;
    m_mic.ChangeUsers(false);
  }
}

// ---- host adapter ----------------------------------------------------------------------

uint32_t tAudioThreadMixerHost::ReadCapture(void* buffer, uint32_t bytes, bool* voice, uint64_t* captureUs) {
  return m_thread->ReadCapture(buffer, bytes, voice, captureUs);
}

bool tAudioThreadMixerHost::IsCaptureSignalled() { return Event_Wait(m_thread->GetCaptureEvent(), 0) != 0; }
