// Synthesis: parameter interpolation, the harmonic excitation, band noise,
// the voiced and unvoiced LPC paths and the time-scale loop with the output
// filters.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/codecs/mpeg4audio/hiln/hiln_decoder.h"
#include "engine/codecs/mpeg4audio/hvxc/hvxc_decoder.h"

namespace {

// Turns the decoded parameters into output blocks of 160 samples. HvxcDec_DecodeFrame decodes one
// frame, then emits as many blocks as the speed asks for, each from parameters that
// HvxcDec_Interpolate places between the previous and current frame. A block is the sum of a
// voiced path (harmonics plus band noise) and an unvoiced one (excitation), each through its own
// LPC filter, followed by shared output filters, fades and rounding. Phases, waveforms, noise
// tails and filter memories carry over in HvxcDecState, so blocks must be made in order, and
// random values come from one shared generator.
constexpr double kPi = 3.141592653589793;
constexpr int kPos = 2000;  // position buffers of the harmonic excitation

// One Gaussian value (polar method) from the shared generator.
float Gaussian(int64_t* seed) {
    float u1, s;
    // Points outside the unit circle are drawn again, and so is zero, whose logarithm does not
    // exist. The number of generator calls per value therefore varies.
    do {
        u1 = 2.0f * static_cast<float>(HvxcDec_Rand(seed) % 2147483647) * (1.0f / 2147483648.0f) - 1.0f;
        const float u2 = 2.0f * static_cast<float>(HvxcDec_Rand(seed) % 2147483647) * (1.0f / 2147483648.0f) - 1.0f;
        s = u1 * u1 + u2 * u2;
    } while (s > 1.0f || s == 0.0f);
    return static_cast<float>(0.25 * u1 * std::sqrt(-2.0 * std::log(s) / s));
}

// Brings a phase into the range from -pi to pi, treating negative input as the mirror image of
// positive: 4.0 becomes about -2.28.
float Wrap(float x) {
    const double tp = 2 * kPi;
    float y;
    if (x >= 0) {
        y = static_cast<float>(x - tp * std::floor(x / tp));
        if (y > kPi) y = static_cast<float>(y - tp);
    } else {
        y = static_cast<float>(x - tp * std::ceil(x / tp));
        if (y < -kPi) y = static_cast<float>(y + tp);
    }
    return y;
}

float Read(const float* X, int off, float p) {
    const float f = std::floor(p), c = std::ceil(p);
    // At a whole position both weights below would be zero and the result would vanish, so the
    // sample is returned directly.
    if (std::fabs(f - c) < 1e-5f) return X[off + static_cast<int>(c)];
    return (c - p) * X[off + static_cast<int>(f)] + (p - f) * X[off + static_cast<int>(c)];
}

// Callers subtract 1e-5 so that rounding cannot push an exact border up by one: with nh = 40, half
// of it gives 20 and not 21.
int FirstAtOrAbove(double x, int from = 0) {
    int i = from;
    while (x > i) ++i;
    return i;
}

// The % operator keeps the sign of x, so the second step is needed to turn -1 into 127.
int Mod128(int x) { return ((x % 128) + 128) % 128; }

// Builds one period of the new block's waveform as 128 samples, then reads the old and new periods
// at the pitch step while blending them. The lags must already be limited by Lag: the smallest,
// 12, gives a step of about 10.7 and at most 1941 positions, which fits kPos.
void HvxcDec_SynthHarmonics(const HvxcHarmonic* harm, const float lags[2], const int32_t vuv[2], HvxcDecState* s,
                            float* Out) {
    const float lag0 = lags[0], lag1 = lags[1];
    const int nh = static_cast<int>(lag1 * 0.5);
    const float s0 = 128.0f / lag0, s1 = 128.0f / lag1;
    const bool low = !s->normalDelay;
    // In low-delay mode the block begins 20 samples later on the time axis, so r0 and r1 are those
    // 20 samples measured in table positions.
    const int r0 = low ? static_cast<int>(std::floor(20.0f * s0 + 0.5)) : 0;
    const int r1 = low ? static_cast<int>(std::floor(20.0f * s1 + 0.5)) : 0;
    const int L = low ? 140 : 160;
    // 1. Phases.
    if (vuv[0] == 0 && s->olderVuv == 0) {
        for (int k = 0; k < 128; ++k)
            s->harmPhase[k] = (s->synthFlags & 2) ? 0.0f
                                                  : Wrap(static_cast<float>(HvxcDec_Rand(s->seed) * (kPi / 2) *
                                                                            (1.0 / 2147483648.0)));
    } else {
        const float w0 = static_cast<float>(2 * kPi / lag0), w1 = static_cast<float>(2 * kPi / lag1);
        const float X = w0 + w1;
        if (!low) {
            // Each phase advances by k times the mean of both pitch frequencies over 160 samples,
            // which is where a linear pitch glide ends. The low-delay form adds 20 samples at the
            // old pitch to a glide of 140.
            for (int k = 0; k < 128; ++k) s->harmPhase[k] = Wrap(((k * X) * 160.0f) * 0.5f + s->harmPhase[k]);
        } else {
            const double D = static_cast<double>(X * 140.0f) * 0.5 + static_cast<double>(w0 * 20.0f);
            for (int k = 0; k < 128; ++k) s->harmPhase[k] = Wrap(static_cast<float>(k * D) + s->harmPhase[k]);
        }
    }
    float A[128];
    for (int k = 0; k < 128; ++k) A[k] = harm[k].amplitude;
    // 2. Shaping by the current voicing.
    const int i1 = FirstAtOrAbove(0.5 * nh - 1e-5);
    const int i2 = FirstAtOrAbove(0.85 * nh - 1e-5, i1);
    if (vuv[1] == 2) {
        for (int i = i1; i < i2 && i < 128; ++i) A[i] = static_cast<float>(A[i] * 0.9);
        for (int i = i2; i <= nh && i < 128; ++i) A[i] = static_cast<float>(A[i] * 0.5);
    } else if (vuv[1] == 1) {
        const double g = s->rateMode ? 0.9 : 0.8;
        for (int i = i1; i <= nh && i < 128; ++i) A[i] = static_cast<float>(A[i] * g);
    } else if (vuv[1] == 0) {
        for (int i = 0; i <= nh && i < 128; ++i) A[i] = 0;
    }
    for (int i = nh + 1; i < 128; ++i) A[i] = 0;
    // 3. One period of the new waveform.
    float P[128];
    // The old period must be copied before the new one overwrites it; it is the waveform this
    // block starts from.
    std::memcpy(P, s->periodWave, sizeof P);
    float Xr[128], Xi[128];
    for (int k = 0; k <= 64; ++k) {
        const float ph = Wrap(s->harmPhase[k]);
        Xr[k] = static_cast<float>(A[k] * std::cos(static_cast<double>(ph)));
        Xi[k] = static_cast<float>(A[k] * std::sin(static_cast<double>(ph)));
    }
    // The mirrored half makes the waveform real. Negating the imaginary parts then lets
    // HvxcDec_Fft serve as the inverse transform.
    for (int k = 1; k < 64; ++k) Xr[128 - k] = Xr[k], Xi[128 - k] = -Xi[k];
    Xr[0] = Xi[0] = Xr[64] = Xi[64] = 0;
    for (int k = 1; k < 128; ++k) Xi[k] = -Xi[k];
    HvxcDec_Fft(Xr, Xi, 7);
    std::memcpy(s->periodWave, Xr, sizeof Xr);
    // 4.-6. Time axis.
    static thread_local float W[kPos], Q[kPos], M[kPos];
    // A lag change of a tenth or more counts as large: from 50 to 55 it does, from 50 to 54 it
    // does not.
    const bool large = 10.0f * std::fabs(lag0 - lag1) >= lag0;
    if (!large) {
        const double m = 0.5 * s0 + 0.5 * s1;
        // T is the distance in table positions that the block covers. With both lags at 64 the
        // step is 2 and T is 320.
        const double T = low ? 140 * m + static_cast<double>(20.0f * s0) : 160 * m;
        const int CT = static_cast<int>(std::ceil(T));
        const int Rt = static_cast<int>(std::floor(T + 0.5));
        int count = low ? static_cast<int>(std::ceil(static_cast<double>(21.0f * s0) + 141 * m)) + r1
                        : static_cast<int>(std::ceil(161 * m));
        count = std::min(count, kPos);
        for (int i = 0; i < count; ++i) {
            W[i] = P[i & 127];
            // The phases above hold for the end of the glide, so the new period is shifted to
            // begin at Rt; unshifted, it would not line up with the old one.
            Q[i] = s->periodWave[Mod128(i - Rt)];
        }
        const float inv = 1.0f / static_cast<float>(CT - r0);
        for (int i = 0; i < count; ++i) {
            if (i < CT + r1) {
                // The old waveform keeps full weight up to r0, then fades linearly to zero at CT.
                const float G = i < r0 ? 1.0f : (i < CT ? static_cast<float>(CT - i) * inv : 0.0f);
                M[i] = static_cast<float>(static_cast<double>(G * W[i]) + (1.0 - G) * Q[i]);
            } else {
                M[i] = Q[i];
            }
        }
        Out[0] = M[r0];
        float p = 0;
        for (int n = 1; n < kHvxcFrame; ++n) {
            // The step itself glides from s0 to s1 over L samples, so the pitch moves smoothly
            // through the block.
            const float step = n < L ? (static_cast<float>(L - n) / L) * s0 + (n * s1) / L : s1;
            p += step;
            // The limit keeps the interpolation inside the filled part of M, should the summed
            // steps round upwards.
            Out[n] = Read(M, r0, std::min(p, static_cast<float>(count - 2 - r0)));
        }
        return;
    }
    if (s->normalDelay && vuv[0] == 0 && vuv[1] == 0) {
        std::fill(Out, Out + kHvxcFrame, 0.0f);
        return;
    }
    // After a large jump a glide would be heard as a sweep, so each waveform runs at its own
    // constant pitch and the two are cross-faded.
    const int c0 = static_cast<int>(std::ceil(160.0f * s0)), c1 = static_cast<int>(std::ceil(160.0f * s1));
    const int R1 = static_cast<int>(std::floor(160.0f * s1 + 0.5));
    const int n0 = std::min(c0 + r0 + 2, kPos), n1 = std::min(c1 + r1 + 2, kPos);
    for (int i = 0; i < n0; ++i) W[i] = P[i & 127];
    for (int i = 0; i < n1; ++i) Q[i] = s->periodWave[Mod128(i - R1)];
    float Y0[kHvxcFrame], Y1[kHvxcFrame];
    Y0[0] = W[r0];
    Y1[0] = Q[r1];
    float p0 = 0, p1 = 0;
    for (int n = 1; n < kHvxcFrame; ++n) {
        p0 += s0;
        p1 += s1;
        Y0[n] = Read(W, r0, std::min(p0, static_cast<float>(n0 - 2 - r0)));
        Y1[n] = Read(Q, r1, std::min(p1, static_cast<float>(n1 - 2 - r1)));
    }
    // The old waveform plays alone for B samples and then fades out over 60, so with normal delay
    // the new one stands alone from sample 110.
    const int B = low ? 30 : 50;
    float g = 1.0f;
    for (int n = 0; n < kHvxcFrame; ++n) {
        if (n < B) Out[n] = Y0[n];
        else if (n < B + 60) {
            Out[n] = g * Y0[n] + (1 - g) * Y1[n];
            g -= 1.0f / 60;
        } else Out[n] = Y1[n];
    }
}

struct NoiseWindows {
    // Both are Hamming windows scaled to unit energy. The low-delay one drops eight samples at
    // each end and is scaled by the energy of the 240 that remain.
    float n[256], l[256];
    NoiseWindows() {
        double en = 0, el = 0;
        for (int i = 0; i < 256; ++i) {
            const double h = 0.54 - 0.46 * std::cos(2 * kPi * i / 255);
            en += h * h;
            if (i >= 8 && i < 248) el += h * h;
        }
        for (int i = 0; i < 256; ++i) {
            const double h = 0.54 - 0.46 * std::cos(2 * kPi * i / 255);
            n[i] = static_cast<float>(h / std::sqrt(en));
            l[i] = i >= 8 && i < 248 ? static_cast<float>(h / std::sqrt(el)) : 0.0f;
        }
    }
};

// Shapes white noise in the frequency domain so that each harmonic's band gets a level derived
// from its amplitude, then overlaps it with the previous block's noise. The 256 draws are made
// even for unvoiced blocks, so the generator advances there too.
void HvxcDec_AddBandNoise(const HvxcHarmonic* harm, const float lags[2], const int32_t vuv[2], float* Out,
                          HvxcDecState* s) {
    static const NoiseWindows windows;
    const float lag1 = lags[1];
    const int nh = std::min(static_cast<int>(lag1 * 0.5), 127);
    float N[128] = {};
    // These come from the unreduced harmonics. For vuv[1] == 0 no branch shapes them, as neither
    // this block nor the next one mixes in that noise.
    for (int k = 0; k <= nh; ++k) N[k] = 10.0f * harm[k].amplitude;
    if (vuv[1] == 3) {
        // The most strongly voiced blocks get noise just in their upper part: with nh = 40 from
        // harmonic 28, or from 32 if rateMode is not zero.
        const float x = static_cast<float>(nh) * (s->rateMode ? 0.8f : 0.7f);
        const int a = FirstAtOrAbove(x - 1e-5);
        for (int i = 0; i <= nh; ++i) N[i] = i < a ? 0.0f : static_cast<float>(N[i] * 0.2);
    } else if (vuv[1] == 2) {
        const int a = FirstAtOrAbove(0.5 * nh - 1e-5), b = FirstAtOrAbove(0.85 * nh - 1e-5);
        for (int i = 0; i <= nh; ++i)
            N[i] = i < a ? 0.0f : (i < b ? static_cast<float>(N[i] * 0.3) : static_cast<float>(N[i] * 0.5));
    } else if (vuv[1] == 1) {
        const int a = FirstAtOrAbove(0.5 * nh - 1e-5);
        const double g = s->rateMode ? 0.3 : 0.4;
        for (int i = 0; i <= nh; ++i) N[i] = i < a ? 0.0f : static_cast<float>(N[i] * g);
    }
    const float* win = s->normalDelay ? windows.n : windows.l;
    float Re[256], Im[256];
    for (int i = 0; i < 256; ++i) {
        Re[i] = Gaussian(s->seed) * 4.0f * win[i];
        Im[i] = 0;
    }
    HvxcDec_Fft(Re, Im, 8);
    const float B = 256.0f / lag1;
    int start = 0;
    for (int k = 0; k <= nh; ++k) {
        // The border lies half a spacing above harmonic k. With a lag of 64 the spacing is 4 bins,
        // so band 0 covers bins 0 to 2 and band 1 bins 3 to 6. The last band takes the rest up to
        // 128.
        int e = k == nh ? 128 : static_cast<int>(std::floor(static_cast<double>(k * B) + 0.5 + 0.5 * B));
        if (e > 128) e = 128;
        // Once a band has reached bin 128 the following ones are empty and must be skipped.
        if (start <= e) {
            float sum = 0;
            for (int j = start; j <= e; ++j) sum += Re[j] * Re[j], sum += Im[j] * Im[j];
            const float rms = std::sqrt(sum / static_cast<float>(e - start + 1));
            for (int j = start; j <= e; ++j) {
                // Dividing by the band's own level removes the chance variation of the draw, so
                // its mean level becomes exactly N[k].
                Re[j] = rms > 0 ? Re[j] * N[k] / rms : 0.0f;
                Im[j] = rms > 0 ? Im[j] * N[k] / rms : 0.0f;
            }
        }
        start = e + 1;
    }
    for (int j = 1; j < 128; ++j) Re[256 - j] = Re[j], Im[256 - j] = -Im[j];
    Im[0] = Im[128] = 0;
    for (int j = 1; j < 256; ++j) Im[j] = -Im[j];
    HvxcDec_Fft(Re, Im, 8);
    float NB[320] = {}, WB[340] = {};
    // The 256 samples sit in the middle of a 320-sample span, two block lengths, so the second
    // half of the span overlaps the next block.
    for (int i = 0; i < 256; ++i) NB[32 + i] = Re[i] / 256.0f, WB[32 + i] = win[i];
    const int d = s->normalDelay ? 0 : 20;
    const bool cur = vuv[1] != 0, prev = vuv[0] != 0;
    const int prevLimit = s->normalDelay ? 128 : 80;
    for (int i = 0; i < kHvxcFrame; ++i) {
        const float a = WB[d + i], b = WB[d + 160 + i];
        // The saved tail has 160 samples, so with the low-delay offset the last 20 outputs find
        // nothing there.
        const float pt = d + i < 160 ? s->bandNoiseTail[d + i] : 0.0f;
        // The noise was windowed once before shaping and is windowed again here, so dividing by
        // the sum of squares restores an even level where both blocks overlap.
        const float norm = a * a + b * b;
        float o = 0;
        if (norm > 0) {
            if (cur && prev) o = (a * NB[d + i] + b * pt) / norm;
            else if (cur) o = a * NB[d + i] / norm;
            else if (prev && i < prevLimit) o = b * pt / norm;
        }
        Out[i] += o;
    }
    std::memcpy(s->bandNoiseTail, NB + 160, sizeof s->bandNoiseTail);
}

// Tenth-order recursive filter over samples from up to to; a[0] is taken as 1 and not used. mem[0]
// is the newest output, so calls on adjoining ranges continue without a break even if the
// coefficients change.
void Synthesis(const float* in, float* out, const float* a, int from, int to, float* mem) {
    for (int n = from; n < to; ++n) {
        float acc = 0;
        for (int k = 10; k >= 1; --k) acc += a[k] * mem[k - 1];
        const float y = in[n] - acc;
        out[n] = y;
        std::memmove(mem + 1, mem, 9 * sizeof(float));
        mem[0] = y;
    }
}

void HvxcDec_VoicedLpcSynth(const float* Out, const int32_t vuv[2], const float* lspPair, float* out, HvxcDecState* s) {
    // Eight subframes of 20 samples use the LSPs at their centres, 1/16, 3/16 up to 15/16 of the
    // way. The low-delay steps of 1/14 reach the new LSPs earlier, so the last value, 15/14, is
    // held at 1.
    const double t0 = s->normalDelay ? 1.0 / 16 : 1.0 / 14;
    double t = t0;
    float Lb[10];
    // Between two unvoiced blocks this evenly spaced set stays in place for all subframes, so the
    // filter is nearly flat while its memory runs on.
    for (int i = 0; i < 10; ++i) Lb[i] = static_cast<float>(i + 1) / 22.0f;
    float a[8 * 11];
    for (int j = 0; j < 8; ++j) {
        if (vuv[0] || vuv[1]) {
            const double c = std::min(1.0, t);
            for (int i = 0; i < 10; ++i) Lb[i] = static_cast<float>((1 - c) * lspPair[i] + c * lspPair[10 + i]);
            t += 2 * t0;
        }
        HvxcDec_LspToLpc(Lb, a + 11 * j);
        Synthesis(Out, out, a + 11 * j, 20 * j, 20 * j + 20, s->voicedSynMem);
    }
    if (!(s->synthFlags & 1)) HvxcDec_PostFilter(out, a, s, &s->voicedPostState, 0);
}

float Lag(float v) { return std::min(255.0f, std::max(12.0f, v)); }

}  // namespace

// Makes the parameters at point x between two frames, where 1 is the newer one. wl weights the
// LSPs, wh the harmonics and xe places the excitation; a negative wh or xe means silence for that
// part.
void HvxcDec_Interpolate(const int32_t vuv[2], const float* lsp, const float lag[2], const HvxcHarmonic* harmA,
                         const HvxcHarmonic* harmB, const float* excA, const float* excB, int32_t* outVuv, float x,
                         float* outLsp, float* outLag, HvxcHarmonic* outHarm, float* outExc, int32_t flags,
                         int64_t* seed) {
    const int a = vuv[0], b = vuv[1];
    float wl, wh, xe;
    if (a && b) {
        const float g = static_cast<float>(static_cast<double>(b * x) + a * (1.0 - x));
        *outVuv = g > 2 ? 3 : (g > 1 ? 2 : (g > 0 ? 1 : *outVuv));
        if (std::fabs(lag[1]) < 0.00001f) *outLag = lag[0];
        else if (0.57f * lag[1] < lag[0] && lag[0] < 1.75f * lag[1])
            *outLag = static_cast<float>(lag[0] * (1.0 - x) + static_cast<double>(lag[1] * x));
        else *outLag = x < 0.5f ? lag[0] : lag[1];
        wl = wh = x;
        xe = -1;
    } else if (a) {
        // Voicing cannot be blended with its absence, so the parameters switch from one frame to
        // the other at the midpoint.
        if (x < 0.5f) *outVuv = a, *outLag = lag[0], wl = 0, wh = 0, xe = -1;
        else *outVuv = 0, *outLag = 148.0f, wl = 1, wh = -1, xe = 1;
    } else if (b) {
        if (x < 0.5f) *outVuv = 0, *outLag = 148.0f, wl = 0, wh = -1, xe = 0;
        else *outVuv = b, *outLag = lag[1], wl = 1, wh = 1, xe = -1;
    } else {
        *outVuv = 0, *outLag = 148.0f, wl = x, wh = -1, xe = x;
    }
    for (int i = 0; i < 10; ++i)
        outLsp[i] = static_cast<float>(lsp[i] * (1.0 - wl) + static_cast<double>(lsp[10 + i] * wl));
    if (xe < 0) {
        std::fill(outExc, outExc + kHvxcFrame, 0.0f);
    } else {
        // The excitation window slides over both frames: xe = 0.25 takes the last 120 samples of
        // the older one and the first 40 of the newer.
        const int o = std::min(static_cast<int>(std::floor(160.0f * xe)), static_cast<int>(kHvxcFrame));
        for (int k = 0; k < kHvxcFrame; ++k) outExc[k] = o + k < kHvxcFrame ? excA[o + k] : excB[o + k - kHvxcFrame];
        if (std::fabs(xe) > 0.00001f && std::fabs(xe - 1) > 0.00001f) {
            if (flags & 8) {
                std::fill(outExc, outExc + kHvxcFrame, 0.0f);
            } else {
                float E = 0, T = 0, v[kHvxcFrame];
                for (int k = 0; k < kHvxcFrame; ++k) E += outExc[k] * outExc[k];
                for (int k = 0; k < kHvxcFrame; ++k) v[k] = Gaussian(seed), T += v[k] * v[k];
                // Between the frames the stretch serves just to measure energy. Fresh noise is
                // scaled to the same energy, so slow playback does not repeat the same samples; an
                // empty stretch stays silent.
                const float q = std::sqrt(T) / std::sqrt(E);
                for (int k = 0; k < kHvxcFrame; ++k) outExc[k] = E > 0 && T > 0 ? v[k] / q : 0.0f;
            }
        }
    }
    for (int k = 0; k < kHvxcHarmonics; ++k)
        outHarm[k].amplitude =
            wh < 0 ? 0.0f
                   : static_cast<float>(harmA[k].amplitude * (1.0 - wh) + static_cast<double>(harmB[k].amplitude * wh));
}

void HvxcDec_SynthVoiced(const HvxcHarmonic* harm, const float lagsIn[2], const int32_t vuv[2], const float* lspPair,
                         float* out, HvxcDecState* s) {
    const float lags[2] = {Lag(lagsIn[0]), Lag(lagsIn[1])};
    float Out[kHvxcFrame];
    HvxcDec_SynthHarmonics(harm, lags, vuv, s, Out);
    // Stored after the harmonics are made, since they need the voicing from one block further back
    // to decide on a phase restart.
    s->olderVuv = vuv[0];
    if (!(s->synthFlags & 4)) HvxcDec_AddBandNoise(harm, lags, vuv, Out, s);
    HvxcDec_VoicedLpcSynth(Out, vuv, lspPair, out, s);
}

// Works 80 samples behind the voiced excitation: a block uses the second half of the last noise
// and the first half of the new, plus 20 more samples in low-delay mode.
void HvxcDec_SynthUnvoiced(const float* noise, const int32_t vuv[2], const float* lspPair, float* out, HvxcDecState* s) {
    float D[180] = {};
    // The tail must be used before it is replaced three lines below.
    std::memcpy(D, s->uvExcTail, 80 * sizeof(float));
    std::memcpy(D + 80, noise, 80 * sizeof(float));
    if (!s->normalDelay) std::memcpy(D + 160, noise + 80, 20 * sizeof(float));
    std::memcpy(s->uvExcTail, noise + 80, 80 * sizeof(float));
    const int off = s->normalDelay ? 0 : 20;
    const bool p = vuv[0] != 0, c = vuv[1] != 0;
    // Position where the gain starts to move: with normal delay a fade-out runs over samples 51 to
    // 80 and a fade-in over 80 to 109. At 180 no fade begins, so the block stays fully on or fully
    // off.
    const int h = !p && c ? 51 : (p && !c ? 80 : 180);
    const float g0 = p ? 0.0f : 1.0f, g1 = 1.0f - g0;
    const int m = std::min(h - off, static_cast<int>(kHvxcFrame));
    float E[kHvxcFrame];
    float g = g0;
    const float step = (g1 - g0) / 30;
    for (int i = 0; i < kHvxcFrame; ++i) {
        if (i < m) E[i] = D[off + i] * g0;
        else if (i < m + 30) {
            g += step;
            E[i] = D[off + i] * g;
        } else E[i] = D[off + i] * g1;
    }
    float a[22];
    HvxcDec_LspToLpc(lspPair, a);
    HvxcDec_LspToLpc(lspPair + 10, a + 11);
    // The LSPs switch without interpolation at the point where the new frame's excitation begins.
    const int N1 = s->normalDelay ? 80 : 60;
    Synthesis(E, out, a, 0, N1, s->unvoicedSynMem);
    Synthesis(E, out, a + 11, N1, kHvxcFrame, s->unvoicedSynMem);
    if (!(s->synthFlags & 1)) HvxcDec_PostFilter(out, a, s, &s->unvoicedPostState, 1);
}

// Returns the number of samples written, which is zero when fast playback skips a frame. The
// buffer must hold kHvxcMaxBlocks blocks. Speed should be above zero, since it is what moves the
// position on.
int32_t HvxcDec_DecodeFrame(HvxcDecState* s, uint8_t frame[10], float* out, int32_t rate, float speed, float pitch) {
    s->speed = speed;
    HvxcDec_DecodeParameters(s, frame, rate, pitch);
    const int k = s->inFrameIndex;
    // Below speed 1 the first frame already gives its 1/speed blocks.
    if (k == 0 && s->speed < 1.0f) {
        // At speed 0.5 the position starts at -0.5, so the first frame gives blocks at fractions
        // 0.5 and 1.0.
        s->position = s->speed - 1.0f;
        s->posCeil = static_cast<int>(std::ceil(s->position));
    }
    int j = 0;
    // The position counts frames from the current one, so its rounding does
    // not grow with the stream. At most five blocks a call; a block the
    // rounding still owes comes with the next frame.
    while (s->posCeil <= 0 && j < kHvxcMaxBlocks) {
        std::memcpy(s->lspPair, s->lspRing[(k + 1) & 3], 10 * sizeof(float));
        std::memcpy(s->lspPair + 10, s->lspRing[(k + 2) & 3], 10 * sizeof(float));
        HvxcDec_UnvoicedExcitation(s->vuvPrev, s->uvHist[(k + 1) & 1], s->excPrev, s, s->varMode);
        HvxcDec_UnvoicedExcitation(s->vuvCur, s->uvHist[(k + 2) & 1], s->excCur, s, s->varMode);
        // The distance past the previous frame, in the range above 0 up to 1; at speed 1 it is 1,
        // so the current frame's parameters are used as they are.
        float fraction = (s->position - static_cast<float>(s->posCeil)) + 1.0f;
        fraction = std::min(1.0f, std::max(fraction, 1e-6f));
        const int32_t vuvIn[2] = {s->vuvPrev, s->vuvCur};
        const float lagIn[2] = {s->lagPrev, s->lagCur};
        int32_t vuv = 0;
        float lag = 148.0f, lsp[10], noise[kHvxcFrame];
        HvxcHarmonic harm[kHvxcHarmonics];
        HvxcDec_Interpolate(vuvIn, s->lspPair, lagIn, s->harmPrev, s->harmCur, s->excPrev, s->excCur, &vuv, fraction,
                            lsp, &lag, harm, noise, s->synthFlags, s->seed);
        float block[kHvxcFrame];
        // The synthesis needs two parameter sets, so the first block fills both with the same
        // values and is silent.
        if (s->synthCount == 0) {
            std::memcpy(s->lspSynth, lsp, sizeof lsp);
            std::memcpy(s->lspSynth + 10, lsp, sizeof lsp);
            s->vuvPair[0] = s->vuvPair[1] = vuv;
            s->lagPair[0] = s->lagPair[1] = lag;
            std::fill(block, block + kHvxcFrame, 0.0f);
        } else {
            std::memcpy(s->lspSynth, s->lspSynth + 10, sizeof lsp);
            std::memcpy(s->lspSynth + 10, lsp, sizeof lsp);
            s->vuvPair[0] = s->vuvPair[1];
            s->vuvPair[1] = vuv;
            s->lagPair[0] = s->lagPair[1];
            s->lagPair[1] = lag;
            int32_t voicedVuv[2] = {s->vuvPair[0], s->vuvPair[1]};
            // In this mode voicing 1 counts as unvoiced for the voiced path, while the unvoiced
            // path still receives the original pair.
            if (s->varMode == 1)
                for (int32_t& v : voicedVuv)
                    if (v == 1) v = 0;
            float voiced[kHvxcFrame], unvoiced[kHvxcFrame];
            HvxcDec_SynthVoiced(harm, s->lagPair, voicedVuv, s->lspSynth, voiced, s);
            HvxcDec_SynthUnvoiced(noise, s->vuvPair, s->lspSynth, unvoiced, s);
            for (int i = 0; i < kHvxcFrame; ++i) block[i] = voiced[i] + unvoiced[i];
            if (!(s->synthFlags & 1)) {
                float* fa = s->outFilterState.f;
                float* fc = s->outFilterState.f + 4;
                double* fb = s->outFilterState.d;
                for (int i = 0; i < kHvxcFrame; ++i) {
                    double x = block[i];
                    // Four second-order stages follow. This one has a gain of about 1 at zero
                    // frequency and lifts the high end; the next two cut very low frequencies, and
                    // the last removes half the sampling rate. In each history the inputs come
                    // first, newest in front, then the outputs.
                    const float ya = static_cast<float>(x + 0.551543 * fa[0] + 0.1521 * fa[1] - 0.89 * fa[2] -
                                                        0.198025 * fa[3]);
                    fa[1] = fa[0], fa[0] = static_cast<float>(x), fa[3] = fa[2], fa[2] = ya;
                    x = static_cast<float>(1.226 * ya);
                    const float y1 = static_cast<float>(x - 1.998066423746901 * fb[0] + fb[1] + 1.962822436245804 * fb[2] -
                                                        0.9684991816600951 * fb[3]);
                    fb[1] = fb[0], fb[0] = x, fb[3] = fb[2], fb[2] = y1;
                    const float y2 =
                        static_cast<float>(y1 - 1.999633313803449 * fb[4] + 0.9999999999999999 * fb[5] +
                                           1.858097918647416 * fb[6] - 0.8654599838007603 * fb[7]);
                    fb[5] = fb[4], fb[4] = y1, fb[7] = fb[6], fb[6] = y2;
                    x = y2;
                    const float yc = static_cast<float>(x + 2 * fc[0] + fc[1] - 1.4635784840390753 * fc[2] - 0.6084 * fc[3]);
                    fc[1] = fc[0], fc[0] = static_cast<float>(x), fc[3] = fc[2], fc[2] = yc;
                    block[i] = static_cast<float>(0.768 * yc);
                }
            }
        }
        if (s->rateMode == 3) {
            // The first block at rate 3 fades out and later ones are zero. The first block at
            // another rate fades in again, so neither change clicks.
            for (int i = 0; i < kHvxcFrame; ++i) block[i] = s->muted ? 0.0f : block[i] * (160 - i) / 160.0f;
            s->muted = 1;
        } else {
            if (s->muted)
                for (int i = 0; i < kHvxcFrame; ++i) block[i] = block[i] * i / 160.0f;
            s->muted = 0;
        }
        for (int i = 0; i < kHvxcFrame; ++i) {
            float v = block[i];
            // NaN must be caught before the limits, which would turn it into -32767. The limits in
            // turn keep the conversion to 16 bits in range.
            if (!(v == v)) v = 0;
            v = std::min(32767.0f, std::max(-32767.0f, v));
            out[kHvxcFrame * j + i] = static_cast<float>(static_cast<int16_t>(v));
        }
        ++s->synthCount;
        s->position += s->speed;
        s->posCeil = static_cast<int>(std::ceil(s->position));
        ++j;
    }
    ++s->inFrameIndex;
    // Moves the origin to the next frame. At speed 2 the position goes from 0 to 2 and then to 1,
    // so the next frame emits nothing and the one after it does.
    s->position -= 1.0f;
    s->posCeil = static_cast<int>(std::ceil(s->position));
    return kHvxcFrame * j;
}
