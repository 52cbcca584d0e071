#pragma once

// Linear-prediction pieces shared by the voice changer's engines: the
// analysis window, autocorrelation LPC, coefficient and line-spectral
// conversions, bandwidth expansion, 101-tap band filters, and the inverse
// and synthesis filters that pick a coefficient set per quarter block.

#include <stdint.h>

// Samples per block at a sampling rate (about 30 ms).
int32_t VoiceChanger_BlockLength(int32_t rate);

// Floating-point result stored into 16 bits: truncated, limited to +-32767.
int16_t Lpc_ToInt16(double v);

template <typename T>
void Window_Analysis(T* w, int n);

// a[0..p] from n samples; returns the final prediction error.
float Lpc_Analyze(const float* x, int n, int p, float* a);
double Lpc_AnalyzeDouble(const double* x, int n, int p, double* a);

// p even; frequencies in radians, ascending.
void Lpc_ToLsf(const float* a, int p, float* lsf);
void Lsf_ToLpc(const float* lsf, int p, float* a);

template <typename T>
void Lpc_ExpandBandwidth(T* a, int p, T g);

enum { kBandTaps = 101, kBandHistory = 100 };
void Fir_DesignBand(double rate, double f1, double f2, double* taps);
// y[n] = sum h[k] x[n - k], the past from history (newest first); the
// history is not updated here.
void Fir_Run(const double* taps, const int16_t* history, const int16_t* x, int16_t* y, int n);
// The history takes the block's last 100 samples (newest first).
void Fir_Keep(int16_t* history, const int16_t* x, int n);

// Coefficient set of sample n in a block of n samples with hop h.
int Lpc_SetOfSample(int n, int blockLength, double hop, bool firstBlock);

// e = A(z) x with the set of each sample; history holds the last p inputs
// (newest first) and is updated.
template <typename T>
void Lpc_InverseFilter(T* const* sets, int p, int16_t* history, const int16_t* x, int16_t* e, int n, double hop,
                       bool firstBlock);
// y = u / A(z) with the range guard; history holds the last p outputs
// (newest first) and is updated. Scaled coefficients stay scaled.
template <typename T>
void Lpc_Synthesize(T* const* sets, int p, int16_t* history, const int16_t* u, int16_t* y, int n, double hop,
                    bool firstBlock);
