#pragma once

// The voice-activity detector of 8 kHz speech: 160-sample blocks, a code
// per block (0 none, 1-3 onset weak/normal/strong, 4 established speech,
// the spurt's code kept through a short hangover). It is what
// tSpeechDetector::Create gives once InstallSpeechDetector has run; the
// engine library installs it when it is loaded.

#include <stdint.h>

#include "engine/media/audio/hooks/speech_detector.h"
#include "engine/media/audio/voice_processing/speech/speech_features.h"

// Extreme, averaging and mid-split followers of a low and a high value.
struct tLevelTracker {
  float rateA = 0, low = 0, high = 0, rateB = 0;
  bool enabled = false, first = true;

  void Init(bool on, float lo, float hi, float a, float b);
  void Extremes(float x);
  void Averaging(float x, bool speech);
  void MidSplit(float x);
  float Normalise(float x) const;
};

// The decision of the last block: state, the state to resume, the block's
// speech flag and level, and the running times in ms.
struct tSpeechDecision {
  int32_t state = 0, resume = 0;
  bool flag = false;
  float level = 0;
  int32_t stateTime = 0, spurt = 0, hangover = 0, pause = 0, credit = 0;
};

enum { kSpeechHistory = 100 };

// Block levels (dB) and spectral speech flags, newest first.
struct tLevelHistory {
  float levels[kSpeechHistory];
  bool flags[kSpeechHistory];
  float activity = 0;
  tLevelTracker blockTracker, spurtTracker;
};

// Periodicity values, newest first.
struct tPeriodicityHistory {
  float values[kSpeechHistory];
  tLevelTracker tracker;
};

class tSpeechDetectorEngine : public tSpeechDetector {
 public:
  enum { kBlock = 160, kHistory = kSpeechHistory };

  // Null when memory runs out.
  static tSpeechDetectorEngine* Make(const tsSpeechDetectorParams& params);

  int32_t Process(const int16_t* samples, uint32_t count) override;
  void Reset() override;
  void GetParams(tsSpeechDetectorParams* out) const override;
  void SetParams(const tsSpeechDetectorParams* in) override;

  // What the last completed block left behind, for tests.
  int32_t State() const { return m_decision.state; }
  float LastLevel() const { return m_decision.level; }
  bool LastSpeechFlag() const { return m_decision.flag; }
  int32_t WarmUp() const { return m_warmUp; }
  const tLevelTracker& BlockTracker() const { return m_levelHistory.blockTracker; }

 private:
  explicit tSpeechDetectorEngine(const tsSpeechDetectorParams& params);
  bool IsValid() const { return m_spectral.IsValid() && m_periodicity.IsValid(); }
  int32_t RunBlock();
  void PreFilter(float* x);
  static float Level(const float* x);
  bool Voiced(int32_t blocks) const;
  void UpdateSpeechLevel(int32_t blocks);
  float ReferenceLevel() const;
  void Step(bool a, bool b);
  int32_t Output(int32_t state) const;

  tsSpeechDetectorParams m_params;
  tSpectralLikelihood m_spectral;
  tPeriodicityMeter m_periodicity;

  // Pre-filter and dither.
  float m_x1 = 0, m_x2 = 0, m_y1 = 0, m_y2 = 0;
  uint32_t m_seed = 0;
  // Previous block, then the current one.
  float m_store[2 * kBlock];
  uint32_t m_fill = 0;
  int32_t m_last = 0;
  int32_t m_warmUp = 0;

  tSpeechDecision m_decision;
  tLevelHistory m_levelHistory;
  tPeriodicityHistory m_periodHistory;
};

// Makes the detector above what tSpeechDetector::Create answers.
void InstallSpeechDetector();
