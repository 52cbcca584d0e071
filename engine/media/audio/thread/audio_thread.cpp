/*
 * Moves 10 ms blocks between the sound devices and the rest of the engine, with echo cancellation
 * in between. A thread polls both device holders, and blocks come in through OnCaptureData and
 * OnRenderData. Capture goes through high-pass, rate converter, canceller, voice changer and gain
 * into a ring that ReadCapture empties; render pulls a mixed block and gives the canceller a
 * converted copy as its reference. Start, stop and mute run under the audio lock, block processing
 * under the rate lock, canceller calls under their own lock, and ring access while running under
 * the read lock.
 */
#include "engine/media/audio/thread/audio_thread.h"
#include "engine/media/audio/thread/call_scope.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "engine/base/sample_rate.h"
#include "engine/base/files/trace_file.h"
#include "engine/media/audio/convert/sample_kernels.h"
#include "engine/media/audio/filter/high_pass_filter.h"
#include "engine/media/audio/thread/audio_views.h"
#include "engine/media/audio/thread/mic_auto_detect.h"
#include "engine/media/audio/timing/capture_clock.h"
#include "engine/media/audio/voice_processing/changer/voice_changer.h"

namespace {

constexpr uint32_t kMaxDeviceBlock = 960;  // 10 ms at 96 kHz
constexpr uint32_t kPassesBeforeBreath = 4;  // 40 ms of blocks
constexpr float kExternalOffset = 32769.0f / 134217728.0f;


void* HeapAlloc(size_t bytes, int32_t zero) { return zero ? calloc(1, bytes) : malloc(bytes); }
void HeapFree(void* block) { free(block); }
const ZEQ_tAllocator kHeap = {&HeapAlloc, &HeapFree};

// The record points at the caller's block itself, not at a copy, so a callback that writes to the
// samples changes what the next step of the path reads.
void FillHook(tAudioHookPoint* hook, uint32_t rateIndex, int16_t* samples, uint32_t count) {
  if (!hook->HasCallbacks()) return;
  _HX_tAudioDataHookParams record = {};
  record.flags = 2;
  record.rate = rateIndex;
  record.format = 0;
  record.count = count;
  record.samples = samples;
  hook->Process(&record);
}

}  // namespace

tAudioThread::tAudioThread(tElapsedTimer* clock, tiAudioNotificationSink* sink, tiTimerService* timers,
                           int logLevel)
    : m_clock(clock),
      m_sink(sink),
      m_timers(timers),
      m_stopEvent(Event_Create(1, 0)),
      m_logObject("Wexlana.log", "Wexlana  "),
      m_log(&m_logObject),
      m_captureEvent(Event_Create(1, 0)),
      m_startedEvent(Event_Create(1, 0)),
      m_wakeEvent(Event_Create(0, 0)),
      m_highPass(CreateHighPassFilter()),
      m_referenceHighPass(CreateHighPassFilter()),
      m_render(this, &m_log, "Audio.Render", false),
      m_capture(this, &m_log, "Audio.Capture", true) {
  RingBuffer_Init(&m_captureRing, 0);
  // Where the hooks sit: 0 on raw device capture, 3 after the rate converter, 4 after canceller
  // and voice changer, 2 on the playback reference, 1 on the samples handed to the render device.
  for (int i = 0; i < 5; ++i) m_hooks[i].reset(new tAudioHookPoint(clock, i + 1));
  m_log.SetLevel(logLevel);
  m_devices.reset(CreateCoreAudioDeviceWrapper(this, clock, &m_log, sink));
  m_render.SetDevice(m_devices->GetOutputDevice());
  m_capture.SetDevice(m_devices->GetInputDevice());
  m_changer = tVoiceChanger::Create(true);
  m_micDetect.reset(new tMicAutoDetect(this, &m_log));
  m_views.reset(new tAudioThreadViews(this));
  CreateCanceller();
  // Rate 0 differs from both accepted indices, so SetAecFreq takes its change branch and tells the
  // new canceller its rates. CreateCanceller therefore has to come first.
  m_engineRate = 0;
  SetAecFreq(4);
}

tSpeechEnh* tAudioThread::GetSpeechEnh() { return m_views.get(); }

void tAudioThread::CreateCanceller() {
  m_gainAccess = {this, &GainGetMic, &GainSetMic, &GainAvailable, &GainAvailable, &GainGetSpeaker, &GainSetSpeaker};
  m_aecLog = {this, &CancellerLog, 3};
  m_aecStateLog = {this, &CancellerStateLog, 3};
  m_aecTrace = {0, this, &CancellerTrace};
  const ZEQ_tFormat format = {16000, 16000, 0, 0};
  const ZEQ_tReinitSwitches switches = {{1, 1, 1, 1, 1, 1}};
  ZEQ_tCreateParams params = {};
  params.allocator = &kHeap;
  params.format = &format;
  params.gainAccess = &m_gainAccess;
  params.logSink = &m_aecLog;
  params.stateLogSink = &m_aecStateLog;
  params.pcmTrace = &m_aecTrace;
  params.reinitSwitches = &switches;
  tAutoLock echo(m_aecLock);
  m_aec = ZEQ_Create(&params);
}

void tAudioThread::CancellerLog(void* user, const char* text) {
  static_cast<tAudioThread*>(user)->m_log.Print(3, "%s", text);
}

// The gain callbacks run inside the capture path with the holder lock held,
// so they reach the devices directly and never take the audio lock.
uint16_t tAudioThread::GainGetMic(void* user) {
  tAudioThread* self = static_cast<tAudioThread*>(user);
  uint16_t v = 0;
  tHalAudioDevice* d = self->m_capture.GetDevice();
  self->m_log.SetError(d ? d->GetVolume(&v) : -1);
  return v;
}

uint16_t tAudioThread::GainSetMic(void* user, uint16_t gain) {
  tAudioThread* self = static_cast<tAudioThread*>(user);
  tHalAudioDevice* d = self->m_capture.GetDevice();
  uint16_t now = 0;
  if (!d || d->GetVolume(&now) != 0 || now == gain) return self->m_lastMicGain;
  if (d->SetVolume(gain) == 0) self->m_lastMicGain = gain;
  return self->m_lastMicGain;
}

uint16_t tAudioThread::GainGetSpeaker(void* user) {
  tAudioThread* self = static_cast<tAudioThread*>(user);
  uint16_t v = 0;
  tHalAudioDevice* d = self->m_render.GetDevice();
  if (d) d->GetVolume(&v);
  return v;
}

uint16_t tAudioThread::GainSetSpeaker(void* user, uint16_t gain) {
  tAudioThread* self = static_cast<tAudioThread*>(user);
  tHalAudioDevice* d = self->m_render.GetDevice();
  if (d && d->SetVolume(gain) == 0) self->m_lastSpeakerGain = gain;
  return self->m_lastSpeakerGain;
}

tAudioThread::~tAudioThread() {
  m_micDetect.reset();
  if (!m_cleanedUp) Cleanup();
  {
    tAutoLock echo(m_aecLock);
    ZEQ_Destroy(m_aec);
    m_aec = nullptr;
  }
  {
    tAutoLock trace(m_traceLock);
    TraceFile_Close(&m_statTrace);
  }
  m_devices.reset();
  if (m_changer) m_changer->Release();
  m_changer = nullptr;
  RingBuffer_Free(&m_captureRing);
  Event_Destroy(m_startedEvent);
  Event_Destroy(m_captureEvent);
  // The loop waits on the stop and wake events, so these two are destroyed after the thread has
  // ended.
  WaitThread();
  Event_Destroy(m_wakeEvent);
  Event_Destroy(m_stopEvent);
}

tAudioThread* CreateAudioThread(tElapsedTimer* clock, tiAudioNotificationSink* sink, tiTimerService* timers) {
  return new (std::nothrow) tAudioThread(clock, sink, timers);
}

// ---- thread ----------------------------------------------------------------

bool tAudioThread::StartThread() {
  tAutoLock hold(m_threadStartLock);
  // The thread is shared by count: the first start creates it, later ones add to m_threadRefs, and
  // StopThread ends it when the count is back at zero.
  if (m_threadRefs > 0) {
    ++m_threadRefs;
    return true;
  }
  Event_Reset(m_startedEvent);
  // A stop still signalled from the last run would end the new loop at once.
  Event_Reset(m_stopEvent);
  CloseThread();
  if (!tThread::StartThread(THREAD_PRIORITY_NORMAL)) return false;
  // Once this returns, the priority has been tried and m_realTime is set. The count is set after a
  // successful start, so a failed one leaves 0 and the next call tries again.
  Event_Wait(m_startedEvent, EVENT_INFINITE);
  m_threadRefs = 1;
  return true;
}

void tAudioThread::StopThread() {
  tAutoLock hold(m_threadStartLock);
  if (m_threadRefs == 0 || --m_threadRefs > 0) return;
  if (HasThread()) {
    Event_Set(m_stopEvent);
    WaitThread();
  }
  Event_Reset(m_startedEvent);
}

unsigned int tAudioThread::ThreadProc() {
  tAudioCallScope scope(&m_log, 2, "tAudioThread::ThreadProc()");
  Thread_SetName("HX:A:M");
  if (Thread_SetCurrentPriority(kPriorityClass)) {
    __atomic_store_n(&m_realTime, true, __ATOMIC_RELEASE);
  } else {
    __atomic_store_n(&m_realTime, false, __ATOMIC_RELEASE);
    m_log.Print(1, "AudioThread: Set thread higher (%d) priority failed, error %d", int(kPriorityClass),
                Info_GetLastError());
  }
  Event_Set(m_startedEvent);
  uint32_t timeout = 10, busyPasses = 0;
  Event_Handle events[2] = {m_stopEvent, m_wakeEvent};
  for (;;) {
    // A thread of real-time priority that is behind would run its core's
    // other threads (the readers of the capture) out for as long as it
    // catches up: every few passes in a row it pauses a millisecond, woken
    // only by the stop.
    const bool breath = timeout == 0 && busyPasses % kPassesBeforeBreath == 0;
    // 0 is a wait that ran out and 2 the wake event; both run a pass, while the stop or an error
    // ends the loop. The timeout == 0 test in breath matters because an idle thread has busyPasses
    // 0, which also divides by 4.
    const int r =
        breath ? Event_WaitMultiple(1, events, 1) : Event_WaitMultiple(2, events, timeout);
    if (r != 0 && r != 2) break;
    const bool renderMore = m_render.Poll();
    const bool captureMore = m_capture.Poll();
    // Under steady work the passes follow each other without waiting, except for the 1 ms pause
    // after 4, 8, 12 busy ones. One idle pass puts the count back to 0 and the wait to 10 ms.
    busyPasses = (renderMore || captureMore) ? busyPasses + 1 : 0;
    timeout = busyPasses ? 0 : 10;
  }
  return 0;
}

// ---- start and stop --------------------------------------------------------

int tAudioThread::Start() {
  tAutoLock audio(AudioLock());
  if (m_started) return 0;
  // StartEx takes the audio lock again, so that lock must allow nested entry by one thread.
  // m_started makes repeated Start calls count once, which keeps Stop's single release in balance.
  int r = StartEx(true, true);
  if (r == 0) m_started = true;
  return r;
}

bool tAudioThread::Stop() {
  tAutoLock audio(AudioLock());
  if (!m_started) return false;
  m_started = false;
  StopEx(true, true);
  return true;
}

int tAudioThread::StartEx(bool render, bool capture) {
  tAutoLock audio(AudioLock());
  tAudioCallScope scope(&m_log, 3, "tAudioThread::StartEx(bRender=%u, bCapture=%u)", render ? 1u : 0u, capture ? 1u : 0u);
  if (!render && !capture) return kNothingAsked;
  if (m_cleanedUp) return kCleanedUp;
  if (render) {
    int r = m_render.RefAdd();
    if (r != 0) return r;
  }
  if (!capture) return 0;
  // All capture users share one device reference, taken by the first. A muted microphone takes
  // none, yet the user is counted, so that SetMicMute can take the reference on unmuting.
  if (!m_micMuted && m_captureUsers == 0) {
    int r = m_capture.RefAdd();
    // A call takes both directions or neither: when capture fails, the render reference from above
    // is given back.
    if (r != 0) {
      RestoreMicrophoneBoost();
      if (render) m_render.RefRelease(false);
      return r;
    }
    ApplyMicrophoneBoost();
  }
  ++m_captureUsers;
  return 0;
}

void tAudioThread::StopEx(bool render, bool capture) {
  tAutoLock audio(AudioLock());
  tAudioCallScope scope(&m_log, 3, "tAudioThread::StopEx(bRender=%u, bCapture=%u)", render ? 1u : 0u, capture ? 1u : 0u);
  if (capture && m_captureUsers > 0) {
    // While muted the device reference is already gone, so releasing here would drop one too many.
    if (--m_captureUsers == 0 && !m_micMuted) {
      m_capture.RefRelease(false);
      RestoreMicrophoneBoost();
    }
  }
  if (render) m_render.RefRelease(false);
}

bool tAudioThread::SetMicMute(bool mute) {
  tAutoLock audio(AudioLock());
  tAudioCallScope scope(&m_log, 3, "tAudioThread::SetMicMute(bMute=%u)", mute ? 1u : 0u);
  if (mute == m_micMuted) return true;
  if (mute) {
    m_micMuted = true;
    if (m_captureUsers > 0) m_capture.RefRelease(false);
    return true;
  }
  // If the device cannot start, the microphone stays muted and the user count is unchanged, so the
  // call can be repeated.
  if (m_captureUsers > 0 && m_capture.RefAdd() != 0) return false;
  m_micMuted = false;
  return true;
}

bool tAudioThread::SetAecFreq(uint32_t rateIndex) {
  tAudioCallScope scope(&m_log, 1, "tAudioThread::SetAecFreq(freq=%d)", int(rateIndex));
  m_log.SetError(0);
  // Read before the rate messages and set again after them, so that a change of rate keeps the
  // chosen path.
  const int path = GetEchoPath();
  if (rateIndex != 2 && rateIndex != 4) {
    m_log.SetError(-2);
    return false;
  }
  const int32_t hz = int32_t(SampleRate_FromIndex(rateIndex) / 10);  // tenths of hertz
  if (rateIndex != m_engineRate) {
    {
      // Rate lock first, canceller lock inside it through SendToCanceller, the same order as in
      // OnCaptureData and OnRenderData; the reverse order could deadlock against them.
      tAutoLock rate(m_rateLock);
      m_engineRate = rateIndex;
      int32_t value = hz;
      SendToCanceller(ZEQ_MSG_MIC_SAMPLING_RATE_SET, &value);
      value = hz;
      SendToCanceller(ZEQ_MSG_SPK_SAMPLING_RATE_SET, &value);
    }
    SetEchoPath(path);
  }
  UpdateConverters();
  if (m_mixer) {
    tAutoLock read(m_captureReadLock);
    m_mixer->SetMicrophoneRate(rateIndex);
  }
  if (m_changer) m_changer->SetSamplingRate(hz);
  return true;
}

void tAudioThread::SendToCanceller(int32_t message, void* argument) {
  tAutoLock echo(m_aecLock);
  if (m_aec) ZEQ_SendMessage(m_aec, message, argument);
}

// The levels are cleared first, so without a canceller the caller gets zeros along with false.
bool tAudioThread::QueryLevels(ZEQ_tLevels* levels) {
  *levels = {};
  tAutoLock echo(m_aecLock);
  if (!m_aec) return false;
  ZEQ_Query(m_aec, 7, levels);
  return ZEQ_GetLastError() == ZEQ_ERR_NONE;
}

void tAudioThread::UpdateConverters() {
  tAutoLock hold(m_rateLock);
  // Has to match the choice in OnRenderData, where this rate sets the length of the block fed to
  // m_renderConverter.
  const uint32_t renderRate = m_mixer ? m_mixer->GetRenderRate() : m_render.GetRateIndex();
  m_renderConverter.SetRates(renderRate, m_engineRate);
  m_captureConverter.SetRates(m_capture.GetRateIndex(), m_engineRate);
}

void tAudioThread::Cleanup() {
  tAudioCallScope scope(&m_log, 3, "tAudioThread::Cleanup()");
  {
    tAutoLock audio(AudioLock());
    // Set under the audio lock before the releases, so a StartEx that gets the lock later is
    // refused.
    m_cleanedUp = true;
    m_capture.RefRelease(true);
    m_render.RefRelease(true);
  }
  // Done without the audio lock, which OnTimer takes: a cancel that waited for a running callback
  // would hang otherwise.
  if (m_resyncTimer != 0 && m_timers) m_timers->Cancel(m_resyncTimer);
  m_resyncTimer = 0;
  m_resyncDelay = 0;
}

// ---- capture ring ----------------------------------------------------------

void tAudioThread::OnCaptureStarted(bool started) {
  tAutoLock hold(m_captureReadLock);
  if (started) {
    RingBuffer_Free(&m_captureRing);
    RingBuffer_Init(&m_captureRing, kCaptureRingBytes);
  } else {
    Event_Reset(m_captureEvent);
    RingBuffer_Free(&m_captureRing);
    if (m_mixer) m_mixer->ResetConsumers();
  }
}

// Keeps the event in step with the ring: set while bytes are held, reset when empty. The caller
// holds m_captureReadLock, or a write could slip in between the size check and the reset.
void tAudioThread::SignalCapture() {
  if (RingBuffer_GetDataSize(&m_captureRing) > 0)
    Event_Set(m_captureEvent);
  else
    Event_Reset(m_captureEvent);
}

uint32_t tAudioThread::ReadCapture(void* buffer, uint32_t count) { return ReadCapture(buffer, count, nullptr); }

uint32_t tAudioThread::ReadCapture(void* buffer, uint32_t count, bool* voice, uint64_t* captureUs) {
  tAutoLock hold(m_captureReadLock);
  size_t n = RingBuffer_GetDataSize(&m_captureRing);
  // This is the time of the first sample handed out, so it is worked out before n is cut to the
  // request. With 640 bytes held at 16 kHz, 320 samples, it lies 20 ms before m_captureEndUs; an
  // empty ring answers 0.
  if (captureUs)
    *captureUs =
        n ? CaptureClock_Before(m_captureEndUs, CaptureClock_SamplesUs(n / 2, SampleRate_FromIndex(m_engineRate) / 10))
          : 0;
  const size_t want = count & ~1u;
  if (n > want) n = want;
  n = n ? RingBuffer_Read(&m_captureRing, buffer, n, 1) : 0;
  SignalCapture();
  if (voice) {
    // The voice flag is the canceller's state at this moment, not at the time of the samples read.
    // The query takes the canceller lock inside the read lock, so code holding the canceller lock
    // must not take the read lock.
    ZEQ_tLevels levels;
    *voice = QueryLevels(&levels) && levels.residualAboveNoise != 0;
  }
  return static_cast<uint32_t>(n);
}

// ---- block paths -------------------------------------------------------------

int tAudioThread::OnCaptureData(const int16_t* samples, uint32_t count, int32_t delayMs, int32_t skew,
                                uint64_t captureUs) {
  if (count > kMaxDeviceBlock) count = kMaxDeviceBlock;
  const uint32_t deviceHz = SampleRate_FromIndex(m_capture.GetRateIndex()) / 10;
  // The block ends now when the device did not say when it began.
  const uint64_t endUs =
      captureUs ? captureUs + CaptureClock_SamplesUs(count, deviceHz) : CaptureClock_NowUs();
  int16_t raw[kMaxDeviceBlock];
  memcpy(raw, samples, count * sizeof(int16_t));
  FillHook(m_hooks[0].get(), m_capture.GetRateIndex(), raw, count);
  // Held to the end, so SetAecFreq cannot change the rate or the converter between two steps of
  // one block.
  tAutoLock rate(m_rateLock);
  if (m_highPass) m_highPass->ProcessInt16(raw, count);
  int16_t work[kMaxDeviceBlock];
  uint32_t n = m_captureConverter.Process(raw, work, count);
  if (n > kMaxEngineBlock) n = kMaxEngineBlock;
  FillHook(m_hooks[3].get(), m_engineRate, work, n);
  // The device's figure stands for a full speaker ring; the ring holds what
  // the render pull needs, and the canceller is told how much that is.
  int32_t speakerMs = 0;
  tHalAudioDevice* speaker = m_render.GetState() == 1 ? m_render.GetDevice() : nullptr;
  // The smaller figure wins: 60 ms reported with 25 ms in the ring becomes 25. If the fill cannot
  // be read, 60 stays.
  if (delayMs > 0 && speaker && speaker->GetFillMs(&speakerMs) == 0 && speakerMs < delayMs) delayMs = speakerMs;
  uint32_t cancellerDelay = 0;
  {
    tAutoLock echo(m_aecLock);
    if (m_tracing.load(std::memory_order_relaxed)) {
      char event[24];
      snprintf(event, sizeof(event), ";4;%u\n", unsigned(n));
      TraceText(event);
    }
    if (m_aec) ZEQ_ProcessCapture(m_aec, work, int32_t(n), delayMs, skew);
    cancellerDelay = m_aec ? uint32_t(ZEQ_GetCaptureDelay(m_aec)) : 0;
  }
  // What leaves the converter and the canceller lags what went in.
  const uint32_t engineHz = SampleRate_FromIndex(m_engineRate) / 10;
  // From 48 to 16 kHz the converter lags 2521 us; with a canceller delay of 160 samples, 10 ms
  // more, the block ends 12.521 ms before endUs.
  const uint64_t processedEndUs =
      CaptureClock_Before(endUs, m_captureConverter.DelayUs() + CaptureClock_SamplesUs(cancellerDelay, engineHz));
  ChangeVoice(work, n);
  FillHook(m_hooks[4].get(), m_engineRate, work, n);
  if (m_mixer) n = m_mixer->ApplyMicGain(work, n);
  size_t held;
  {
    tAutoLock read(m_captureReadLock);
    // A full ring takes the block's head, or nothing: the ring ends where
    // its last sample does.
    const size_t written = RingBuffer_Write(&m_captureRing, work, n * sizeof(int16_t)) / sizeof(int16_t);
    // If 100 of 160 samples fit at 16 kHz, the end moves back by 60 samples, or 3.75 ms. With
    // nothing written the old end stays.
    if (written)
      m_captureEndUs = CaptureClock_Before(processedEndUs, CaptureClock_SamplesUs(n - written, engineHz));
    SignalCapture();
    held = RingBuffer_GetDataSize(&m_captureRing) / sizeof(int16_t);
  }
  // Woken after the read lock is released, since ReadCapture needs that lock.
  if (m_mixer && held > 0) m_mixer->WakeConsumers(uint32_t(held));
  return 0;
}

void tAudioThread::OnDeviceTurn() { Event_Set(m_wakeEvent); }

int tAudioThread::OnRenderData(int16_t* samples, uint32_t count) {
  tAutoLock rate(m_rateLock);
  const uint32_t renderRate = m_mixer ? m_mixer->GetRenderRate() : m_render.GetRateIndex();
  // The rate is in tenths of hertz, so a thousandth of it is 10 ms: 480000 / 1000 = 480 samples at
  // 48 kHz.
  uint32_t block = SampleRate_FromIndex(renderRate) / 1000;
  if (block > kMaxDeviceBlock) block = kMaxDeviceBlock;
  float mixed[kMaxDeviceBlock];
  uint32_t got = m_mixer ? m_mixer->PullRender(mixed, block) : 0;
  if (got > block) got = block;
  // A short or missing pull is filled up with silence, so converter and canceller still get a full
  // 10 ms.
  for (uint32_t i = got; i < block; ++i) mixed[i] = 0.0f;
  float engine[kMaxDeviceBlock * 2];
  const uint32_t m = m_renderConverter.ProcessFloat(mixed, engine, block);
  int16_t engine16[kMaxDeviceBlock * 2];
  Samples_FloatToInt16(engine, engine16, m);
  FillHook(m_hooks[2].get(), m_engineRate, engine16, m);
  {
    tAutoLock echo(m_aecLock);
    if (m_aec) {
      // The microphone's high-pass is part of the echo path; the reference
      // passes one too, so the canceller models only the room.
      if (m_referenceHighPass) m_referenceHighPass->ProcessInt16(engine16, m);
      if (m_tracing.load(std::memory_order_relaxed)) TraceSamples(m_traceOutput, engine16, m);
      ZEQ_PushPlayback(m_aec, engine16, int32_t(m));
      ZEQ_GetPlaybackLevels(m_aec, &m_playbackSpeech, &m_playbackNoise);
    }
  }
  if (count > block) {
    memset(samples + block, 0, (count - block) * sizeof(int16_t));
    count = block;
  }
  // The offset is added after the reference was taken, so the canceller does not see it; the cap
  // keeps the sum within full scale.
  if (m_render.IsExternal()) {
    for (uint32_t i = 0; i < count; ++i) {
      mixed[i] += kExternalOffset;
      if (mixed[i] > 1.0f) mixed[i] = 1.0f;
    }
  }
  Samples_FloatToInt16(mixed, samples, count);
  FillHook(m_hooks[1].get(), m_render.GetRateIndex(), samples, count);
  return 0;
}

// The changer answers a block only once it has filled its first one; until
// then the block passes unchanged.
void tAudioThread::ChangeVoice(int16_t* block, uint32_t n) {
  if (!m_changer || !m_changer->IsActive()) return;
  uint64_t pushed = m_changer->Push(block, n);
  const int64_t blockSize = m_changer->GetBlockSize();
  // Room for one changer block and one of ours. A new size throws away what was held.
  const uint32_t want = uint32_t(blockSize > 0 ? blockSize : 0) + n;
  if (want != m_changerCapacity) {
    m_changerOut.reset(new (std::nothrow) int16_t[want]);
    m_changerCapacity = m_changerOut ? want : 0;
    m_changerHeld = m_changerRead = 0;
  }
  if (!m_changerOut) return;
  // With a changer block of 400 and n = 160, two calls use 320 and leave 80; the third moves those
  // 80 to the front and pulls up to 480 behind them. As less than n is held here, a whole changer
  // block fits.
  if (m_changerHeld < n) {
    memmove(m_changerOut.get(), m_changerOut.get() + m_changerRead, m_changerHeld * sizeof(int16_t));
    m_changerRead = 0;
    m_changerHeld +=
        uint32_t(m_changer->Pull(m_changerOut.get() + m_changerHeld, m_changerCapacity - m_changerHeld));
  }
  if (pushed < n) m_changer->Push(block + pushed, n - pushed);
  if (m_changerHeld < n) return;
  memcpy(block, m_changerOut.get() + m_changerRead, n * sizeof(int16_t));
  m_changerRead += n;
  m_changerHeld -= n;
}

// ---- device events -----------------------------------------------------------

void tAudioThread::OnDefaultDeviceChange() {
  tAudioCallScope scope(&m_log, 2, "tAudioThread::OnDefaultDeviceChange()");
  OnDeviceListChange();
}

void tAudioThread::OnDeviceListChange() {
  tAudioCallScope scope(&m_log, 2, "tAudioThread::OnDeviceListChange()");
  m_capture.FollowListChange();
  m_render.FollowListChange();
}

void tAudioThread::OnDeviceGone(bool isCapture) {
  tAudioCallScope scope(&m_log, 2, "tAudioThread::OnDeviceGone(%d)", isCapture ? 1 : 0);
  tAudioThreadDevice& holder = isCapture ? m_capture : m_render;
  holder.SetName(holder.GetName());
}

void tAudioThread::OnIOInterruption(bool flag) {
  tAudioCallScope scope(&m_log, 2, "tAudioThread::OnIOInterruption(%d)", flag ? 1 : 0);
  m_capture.SetDisable(flag);
  m_render.SetDisable(flag);
}

void tAudioThread::RequestResync() {
  tAutoLock audio(AudioLock());
  // A non-zero id means a timer is pending, and requests made until it fires are folded into it.
  if (!m_timers || m_resyncTimer != 0) return;
  m_resyncDelay = 0;
  m_resyncTimer = m_timers->Schedule(100, this);
}

void tAudioThread::OnTimer(uint32_t id) {
  tAutoLock audio(AudioLock());
  // 0 stands for no timer, and an id other than the current one belongs to a timer already given
  // up.
  if (id == 0 || id != m_resyncTimer) return;
  OnDeviceOutOfSync();
}

void tAudioThread::OnDeviceOutOfSync() {
  if (m_capture.GetState() == tAudioThreadDevice::kRunning || m_render.GetState() == tAudioThreadDevice::kRunning) {
    tAudioCallScope scope(&m_log, 2, "tAudioThread::OnDeviceOutOfSync(delay=%d)", m_resyncDelay);
    m_capture.SetName(m_capture.GetName());
    m_render.SetName(m_render.GetName());
  }
  // Cleared even when neither device runs; a leftover id would make RequestResync return early
  // from then on.
  m_resyncTimer = 0;
  m_resyncDelay = 0;
}
