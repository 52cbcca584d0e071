/*
 * Holds one process-wide factory pointer, read and swapped atomically, that makes the detectors;
 * while none is set, Create returns null.
 */
#include "engine/media/audio/hooks/speech_detector.h"

namespace {
tSpeechDetector::Factory g_factory = nullptr;
}

tSpeechDetector* tSpeechDetector::Create(int32_t a, int32_t b) {
  Factory f = __atomic_load_n(&g_factory, __ATOMIC_ACQUIRE);
  return f ? f(a, b) : nullptr;
}

tSpeechDetector::Factory tSpeechDetector::SetFactory(Factory factory) {
  return __atomic_exchange_n(&g_factory, factory, __ATOMIC_ACQ_REL);
}
