#pragma once
// QX-TR internals shared by the decoder, the encoder and the LSF quantiser.

#include <cstdint>

#include "engine/codecs/qxtr/qxtr.h"
#include "engine/codecs/qxtr/qxtr_format.h"

// Frozen LSF quantiser data (qxtr_lsf_data.cpp, made by tools/train_lsf.sh).
extern const float kQxtrScalarSource[376];
extern const int16_t kQxtrLsfStd[kQxtrLsfClasses][kQxtrLpcOrder];   // sigma * 2^17
extern const int16_t kQxtrLsfMean[kQxtrLsfClasses][kQxtrLpcOrder];  // Q15
extern const int16_t kQxtrLsfBasis[kQxtrLsfClasses][kQxtrLpcOrder][kQxtrLpcOrder];  // Q15, row = coefficient

// Process-wide quantiser tables, built once by QXTR_ResetState.
struct QxtrLsfQuantiser {
    float thresholds[33][16];
    float points[33][32];
    float mean[kQxtrLsfClasses][kQxtrLpcOrder];
    float analysis[kQxtrLsfClasses][kQxtrLpcOrder][kQxtrLpcOrder];   // [m][k][i]
    float synthesis[kQxtrLsfClasses][kQxtrLpcOrder][kQxtrLpcOrder];  // [m][i][k]
    int32_t levels[kQxtrLsfClasses][kQxtrLpcOrder];
    int32_t indexBits[kQxtrLsfClasses];
};
extern QxtrLsfQuantiser g_QxtrLsfq;

void QxtrBuildLsfQuantiserTables(int budget);
int QxtrScalarQuantise(int levels, float v);
void QxtrDecodeLsf(uint64_t code, float* lsf);
// Fills info->lsfIndex, lsfIndexBits, quantError and lsf.
void QxtrQuantiseLsf(const float* lsf, const float* weights, QxtrFrameInfo* info);

// 5-bit log quantiser shared by the SID energy and the layer-0 pulse gain.
int QxtrQuantiseLogEnergy(float* value);
float QxtrLogLevel(int index);

extern const float kQxtrPitchGains[16];

// Encoder analysis pieces (qxtr_lpc.cpp).
void QxtrAutocorrelationLpc(const QxtrTables* t, const float* x, bool symmetric, float* a);
bool QxtrLpcToLsf(const QxtrTables* t, const float* a, float* lsf);
void QxtrLsfWeights(const float* a, const float* lsf, float* w);

// Shared by encoder and decoder so that both build the same excitation.
// Adaptive vector (81 samples) written in place at e; low-pass when asked;
// scaled by g.
void QxtrAdaptiveVector(float* e, int lag, int fraction, int lowPass, float g);
// Pulse amplitudes of one subframe and its layers.
struct QxtrSubframePulses {
    int count[kQxtrMaxLayers];
    int pos[kQxtrMaxLayers][6];
    float amp[kQxtrMaxLayers][6];
    float gain[kQxtrMaxLayers];
};
// v = sum of the given layers' pulses as single samples, then (1 - tilt z^-1).
void QxtrPlacePulses(const QxtrSubframePulses* p, int firstLayer, int lastLayer, float tilt, float* v);
// Long runs of pitch gains of 1 or more are held at 0.95 after 50
// subframes; the same rule on both sides.
void QxtrLimitHighGain(int16_t* counter, int* index, float* gain);
float QxtrLayerGain(int layer, int index, int gainBits, float reference);
