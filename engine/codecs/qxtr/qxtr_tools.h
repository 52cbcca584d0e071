#pragma once
// QX-TR numeric building blocks shared by decoder and encoder. Buffers of
// 20 or 80 floats are 16-byte aligned.

#include <cstdint>

#include "engine/codecs/qxtr/qxtr.h"

float QxtrDot(const float* x, const float* y, int n);
void QxtrAdd(float* x, const float* y, int n = kQxtrSubframeSamples);
void QxtrSubtract(float* x, const float* y, int n = kQxtrSubframeSamples);
void QxtrScale(float* x, float s, int n = kQxtrSubframeSamples);
void QxtrScaledCopy(float* d, const float* x, float s, int n = kQxtrSubframeSamples);
void QxtrCopy(float* d, const float* x, int n = kQxtrSubframeSamples);
void QxtrZero(float* x, int n = kQxtrSubframeSamples);

// y = x / A(z); x and y may coincide. memory holds the 20 outputs before
// y[0], oldest first; it takes the last 20 outputs when update is nonzero.
void QxtrSynthesisFilter(const float* x, float* y, const float* a, float* memory, int n, int update);
// r = A(z) x over 80 samples; x[-20..-1] are read from the buffer.
void QxtrAnalysisFilter(const float* x, float* r, const float* a);
// Per subframe: 20 coefficients a_k w1_k, then 20 a_k w2_k (out holds 160).
void QxtrWeightLpc(float* out, const float* a, const float* w1, const float* w2);

void QxtrLsfToLpc(const float* lsf, float* a);
// Sorts and spaces the vector in place; true when it ends stable.
bool QxtrStabiliseLsf(float* lsf);
// Four coefficient sets (80 floats) interpolated with the given row 0..3.
void QxtrInterpolateLsf(const float* previous, const float* current, int row, float* a);
extern const float kQxtrLsfInterpolation[4][kQxtrSubframes];

// out[n], n = 0..80, is the excitation e delayed by lag + fraction / 3.
void QxtrInterpolatePitch(const float* e, int lag, int fraction, float* out);
void QxtrTiltFilter(float* x, float* memory, float beta);

int32_t QxtrRandom(uint32_t* state);
void QxtrToPcm16(const float* x, int16_t* pcm);
