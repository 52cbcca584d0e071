#pragma once

// The two engines of the voice changer, both block-wise linear-prediction
// analysers and synthesisers: the shifter moves pitch, formants and the
// whole voice; the folder folds the excitation at the 16-bit range and
// applies an output gain.

#include <stdint.h>

#include <vector>

#include "engine/media/audio/voice_processing/changer/lpc_toolkit.h"
#include "engine/media/audio/voice_processing/changer/splice_shifter.h"

// What both stages of the changer drive: N and the hop at initialisation,
// then one block at a time from four frames a hop apart.
class tVoiceChangerEngine {
 public:
  virtual ~tVoiceChangerEngine() {}
  // False when the rate gives a block length the engine cannot take.
  virtual bool Init(int32_t rate, int32_t* blockLength, double* hop) = 0;
};

class tLpcShifter : public tVoiceChangerEngine {
 public:
  enum { kOrder = 10 };
  tLpcShifter();
  bool Init(int32_t rate, int32_t* blockLength, double* hop) override;
  void SetRatios(bool lowBand, double r1, double r2, double r3);
  void ProcessBlock(int32_t counter, const int16_t* const frames[4], int16_t* out);

 private:
  void Analyse(const int16_t* frame, float* set);
  void SmoothSets(int sets, bool firstBlock, float history[2][kOrder], bool smooth, bool threeTap, bool expand);

  int32_t m_rate = 0;
  int32_t m_n = 0, m_na = 0, m_nb = 0, m_nc = 0;
  double m_hop = 0;
  float m_sets[4][kOrder + 1];
  std::vector<int16_t> m_residual, m_shiftedResidual;
  int16_t m_synthesisHistory[kOrder], m_inverseHistory[kOrder];
  std::vector<float> m_work, m_window;
  float m_preEmphasis = 0.9375f;
  double m_bandwidth = 1.0;
  bool m_lowBand = true;
  double m_lowTaps[kBandTaps];
  std::vector<int16_t> m_lowInput, m_lowShifted;
  int16_t m_lowHistory[kBandHistory];
  double m_envelopeTaps[kBandTaps];
  int16_t m_envelopeHistory[kBandHistory];
  std::vector<int16_t> m_shiftedFrame, m_envelope, m_envelopePair;
  float m_lsfHistory[2][2][kOrder];  // analysis pass, synthesis pass; previous, the one before
  tSpliceShifter m_residualShifter, m_envelopeShifter, m_lowShifter, m_outputShifter;
};

class tLpcFolder : public tVoiceChangerEngine {
 public:
  enum { kOrder = 16 };
  // One residual sample folded at the 16-bit range with factor r.
  static int16_t Fold(int16_t e, double r);
  bool Init(int32_t rate, int32_t* blockLength, double* hop) override;
  void ProcessBlock(int32_t counter, const int16_t* const frames[4], double fold, double gain, int16_t* out);

 private:
  int32_t m_n = 0;
  double m_hop = 0;
  double m_sets[4][kOrder + 1];
  std::vector<int16_t> m_residual;
  int16_t m_synthesisHistory[kOrder], m_inverseHistory[kOrder];
  std::vector<double> m_work, m_window;
};
