#include "engine/media/audio/hooks/audio_hook_point.h"

#include "engine/base/sample_rate.h"
#include "engine/media/audio/convert/sample_kernels.h"
#include "engine/media/audio/hooks/speech_detector.h"
#include "engine/media/audio/resample/sample_rate_converter.h"

namespace {
// Blocks are 10 ms; detection reads at most this many samples of one block,
// whatever count a caller gives, so the stack buffers stay bounded.
enum { kMaxDetectSamples = 1920, kDetectPiece = 160 };
}  // namespace

tAudioHookPoint::tAudioHookPoint(void* owner, int32_t hookId) : m_owner(owner), m_id(hookId) {}

tAudioHookPoint::~tAudioHookPoint() {
  tAutoLock hold(m_lock);
  while (m_head) {
    tEntry* e = m_head;
    m_head = e->next;
    delete e;
  }
  m_tail = nullptr;
  DropDetection();
}

void tAudioHookPoint::DropDetection() {
  delete m_converter;
  m_converter = nullptr;
  tSpeechDetector::Release(m_detector);
  m_detector = nullptr;
  m_conversionRate = 0;
}

bool tAudioHookPoint::Register(HX_tAudioDataHook callback, void* userData, int32_t flags) {
  if (!callback) return false;
  tEntry* e = new tEntry{m_tail, nullptr, callback, userData, flags};
  tAutoLock hold(m_lock);
  if (m_tail) m_tail->next = e;
  else __atomic_store_n(&m_head, e, __ATOMIC_RELEASE);
  m_tail = e;
  m_union |= flags;
  return true;
}

bool tAudioHookPoint::Unregister(HX_tAudioDataHook callback, void* userData) {
  if (!callback) return false;
  tEntry* e;
  {
    tAutoLock hold(m_lock);
    for (e = m_head; e && !(e->callback == callback && e->userData == userData); e = e->next) {
    }
    if (!e) return false;
    // The head is read without the lock by HasCallbacks.
    if (e->prev) e->prev->next = e->next;
    else __atomic_store_n(&m_head, e->next, __ATOMIC_RELEASE);
    (e->next ? e->next->prev : m_tail) = e->prev;
    const int32_t before = m_union;
    m_union = 0;
    for (tEntry* x = m_head; x; x = x->next) m_union |= x->flags;
    if ((before & kHookWantsSpeech) && !(m_union & kHookWantsSpeech)) DropDetection();
  }
  delete e;
  return true;
}

int32_t tAudioHookPoint::GetFlagUnion() {
  tAutoLock hold(m_lock);
  return m_union;
}

bool tAudioHookPoint::HasDetector() {
  tAutoLock hold(m_lock);
  return m_detector != nullptr || m_converter != nullptr;
}

void tAudioHookPoint::Process(_HX_tAudioDataHookParams* record) {
  tAutoLock hold(m_lock);
  if (!m_head) return;
  record->hookId = m_id;
  if ((m_union & kHookWantsSpeech) && !(record->flags & kHookSpeechDone)) Detect(record);
  for (tEntry* e = m_head; e; e = e->next) {
    record->userData = e->userData;
    e->callback(record);
  }
}

void tAudioHookPoint::Detect(_HX_tAudioDataHookParams* r) {
  if (r->rate == 0 || r->count == 0 || !r->samples) return;
  if (!m_detector) {
    m_detector = tSpeechDetector::Create(400, 200);
    if (!m_detector) return;
  }
  if (r->rate != m_conversionRate) {
    m_conversionRate = r->rate;
    delete m_converter;
    m_converter = nullptr;
  }
  const uint32_t count = r->count < kMaxDetectSamples ? r->count : kMaxDetectSamples;
  int16_t pcm[kMaxDetectSamples + 8];
  const int16_t* in = static_cast<const int16_t*>(r->samples);
  if (r->format != 0) {
    // Float input is limited to full scale before conversion.
    float clamped[kMaxDetectSamples + 8];
    const float* f = static_cast<const float*>(r->samples);
    for (uint32_t i = 0; i < count; ++i) clamped[i] = f[i] > 1.0f ? 1.0f : (f[i] < -1.0f ? -1.0f : f[i]);
    Samples_FloatToInt16(clamped, pcm, count);
    in = pcm;
  }
  int16_t narrow[kMaxDetectSamples + 32];
  uint32_t n = count;
  if (r->rate != 2) {
    const uint32_t rate = SampleRate_FromIndex(r->rate);
    if (rate == 0) return;
    if (!m_converter) {
      m_converter = CreateSampleRateConverter(rate, 80000);
      if (!m_converter) return;
    }
    n = m_converter->ProcessInt16(in, narrow, count);
    in = narrow;
    if (n == 0) {
      r->result = 0;
      r->flags |= kHookSpeechDone;
      return;
    }
  }
  uint32_t result = 0;
  for (uint32_t at = 0; at < n; at += kDetectPiece) {
    uint32_t piece = n - at < kDetectPiece ? n - at : kDetectPiece;
    result |= uint32_t(m_detector->Process(in + at, piece));
  }
  r->result = result;
  r->flags |= kHookSpeechDone;
}
