#pragma once

// The speech detector that hook points run on request: 160-sample blocks at
// 8000 Hz, a word of result bits per piece, history carried across calls.
// Voice processing provides it by installing its factory; until then Create
// answers none.

#include <stdint.h>

struct tsSpeechDetectorParams {
  int32_t OnsetMs;
  int32_t HangoverMs;
};

class tSpeechDetector {
 public:
  virtual int32_t Process(const int16_t* samples, uint32_t count) = 0;
  virtual void Reset() {}
  virtual void GetParams(tsSpeechDetectorParams* out) const { (void)out; }
  virtual void SetParams(const tsSpeechDetectorParams* in) { (void)in; }
  virtual ~tSpeechDetector() {}

  typedef tSpeechDetector* (*Factory)(int32_t a, int32_t b);
  static tSpeechDetector* Create(int32_t a, int32_t b);
  static void Release(tSpeechDetector* detector) { delete detector; }
  // Installs the maker of detectors (null removes it); answers the old one.
  static Factory SetFactory(Factory factory);
};
