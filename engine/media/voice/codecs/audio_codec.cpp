/*
 * Holds what the codecs share: parameter handling, bitrate listing, the limit on frames per packet
 * and the log. Set stores new parameters and then asks the codec through its hooks, which can
 * refuse them. The parameter and bitrate queries answer the size or count needed when given no
 * buffer, so a caller can ask first and fetch afterwards.
 */
#include "engine/media/voice/codecs/audio_codec.h"

#include <stdarg.h>
#include <string.h>

#include <atomic>

#include "engine/base/log/engine_log.h"
#include "engine/base/sample_rate.h"

uint32_t AudioCodecInfo_GetDefaultParams(const tsAudioCodecInfo* info, tsAudioCodecParams* params) {
  if (!params) return sizeof(tsAudioCodecParams);
  // The caller must fill in size beforehand; if it is too small, nothing is written.
  if (params->size < sizeof(tsAudioCodecParams)) return 0;
  *params = info->defaults;
  return sizeof(tsAudioCodecParams);
}

uint32_t tAudioEncoderClassBase::GetBitrates(uint32_t* rates, uint32_t capacity, uint32_t first) const {
  uint32_t count = uint32_t(m_info->bitrateCount);
  if (!rates || capacity == 0) return count;
  // Keeps the subtraction below from wrapping. With 8 rates, first = 6 and capacity = 4, two are
  // copied.
  if (first >= count) return 0;
  uint32_t n = count - first < capacity ? count - first : capacity;
  for (uint32_t i = 0; i < n; ++i) rates[i] = m_info->bitrates[first + i];
  return n;
}

tCodecParamsState::tCodecParamsState(const tsAudioCodecInfo* info) : m_info(info), m_params(info->defaults) {
  m_params.size = sizeof(tsAudioCodecParams);
}

uint32_t tCodecParamsState::Get(tiCodecParams* hooks, tsAudioCodecParams* p) const {
  if (!p) return sizeof(tsAudioCodecParams);
  if (p->size < sizeof(tsAudioCodecParams)) return 0;
  // Asked before anything is copied, so a refusal leaves *p untouched.
  if (!hooks->OnGetParams()) return 0;
  p->size = sizeof(tsAudioCodecParams);
  p->bitrateIndex = m_params.bitrateIndex;
  p->optionMask = m_params.optionMask;
  p->optionValues = m_params.optionValues;
  return sizeof(tsAudioCodecParams);
}

bool tCodecParamsState::Set(tiCodecParams* hooks, const tsAudioCodecParams* p) {
  if (!p || p->size < sizeof(tsAudioCodecParams)) return false;
  const tsAudioCodecParams& d = m_info->defaults;
  // Flags that the codec's defaults lack are dropped without an error.
  uint32_t applied = p->flags & d.flags;
  const tsAudioCodecParams old = m_params;
  bool bitrateChanged = false;
  uint32_t changedOptions = 0;
  if (applied & PARAM_BITRATE) {
    if (p->bitrateIndex >= m_info->bitrateCount) return false;
    if (p->bitrateIndex != m_params.bitrateIndex) {
      m_params.bitrateIndex = p->bitrateIndex;
      bitrateChanged = true;
    }
  }
  if (applied & PARAM_OPTIONS) {
    uint32_t m = p->optionMask & d.optionMask;
    // Bits outside the mask keep their old value: m = 2, old values 5 and requested values 2 give
    // 7, with changedOptions 2.
    uint32_t next = (m & p->optionValues) | (old.optionValues & ~m);
    m_params.optionValues = next;
    changedOptions = next ^ old.optionValues;
  }
  // The hook finds the new values already in m_params, as the AMR encoder needs for DTX, so they
  // are stored first and put back on refusal.
  if (!hooks->OnParamsChanged(bitrateChanged, changedOptions, applied)) {
    m_params.bitrateIndex = old.bitrateIndex;
    m_params.optionValues = old.optionValues;
    return false;
  }
  return true;
}

tAudioDecoderBase::tAudioDecoderBase(const tiAudioDecoderClass* cls, const tsAudioCodecInfo* info,
                                     uint32_t rateCode, uint32_t defaultFrames)
    : m_params(info), m_class(cls), m_rateCode(rateCode), m_defaultFrames(defaultFrames) {}

tAudioEncoderBase::tAudioEncoderBase(const tiAudioEncoderClass* cls, const tsAudioCodecInfo* info,
                                     uint32_t rateCode)
    : m_params(info), m_class(cls), m_rateCode(rateCode) {}

// Takes the smallest of the class's maximum and the limits by PCM size, by ticks and by payload
// size. A size of 0 skips its limit. The answer is at least 1 for a given encoder, even if a
// single frame exceeds a limit.
uint32_t AudioEncoder_GetMaxFramesPerPacket(tiAudioEncoder* encoder, uint32_t payloadLimit) {
  if (!encoder) return 0;
  uint32_t n = encoder->GetClass()->GetMaxFramesPerPacket();
  uint32_t p = encoder->GetPcmSize(1);
  if (p) {
    if (15360 / p < n) n = 15360 / p;
    uint32_t t = SampleRate_BytesToTicks(SampleRate_FromIndex(encoder->GetSampleRateCode()), 4 * p, nullptr);
    if (t && 15360 / t < n) n = 15360 / t;
  }
  uint32_t s = encoder->GetPayloadSize(1);
  if (s) {
    // A limit of 0 or above 1373 becomes 1374; frames of 33 bytes then allow 41.
    uint32_t limit = payloadLimit >= 1 && payloadLimit <= 1373 ? payloadLimit : 1374;
    if (limit / s < n) n = limit / s;
  }
  return n ? n : 1;
}

namespace {
std::atomic<tLog*> g_codecLog{nullptr};
}

void VoiceCodec_SetLog(tLog* log) { g_codecLog.store(log); }

void VoiceCodec_Log(int level, const char* format, ...) {
  // Loaded once, so the pointer tested is the one used even if SetLog changes it meanwhile; the
  // old log must outlive calls still running.
  tLog* log = g_codecLog.load();
  if (!log) return;
  va_list args;
  va_start(args, format);
  log->VPrint(level, format, args);
  va_end(args);
}
