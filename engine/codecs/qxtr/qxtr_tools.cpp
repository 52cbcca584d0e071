// Vector arithmetic, prediction filters, LSF conversions, pitch
// interpolation, noise and PCM conversion.

#include "engine/codecs/qxtr/qxtr_tools.h"

#include <cmath>
#include <cstring>

// Supplies the numeric building blocks of the codec: vector arithmetic, prediction filters,
// spectral conversions, pitch interpolation, noise and the final PCM step. The functions work on
// caller-owned buffers and keep no state of their own; filters and the noise generator take their
// memory as a pointer. Prediction coefficients leave out the leading 1, so a[0] belongs to a delay
// of one sample. The dot product sums in four lanes before the remainder, and since float addition
// depends on order, changing that grouping can change results slightly.
float QxtrDot(const float* x, const float* y, int n) {
    float lane[4] = {0, 0, 0, 0};
    int i = 0;
    for (; i + 4 <= n; i += 4)
        for (int k = 0; k < 4; ++k)
            lane[k] += x[i + k] * y[i + k];
    float s = (lane[0] + lane[1]) + (lane[2] + lane[3]);
    for (; i < n; ++i)
        s += x[i] * y[i];
    return s;
}

void QxtrAdd(float* x, const float* y, int n) {
    for (int i = 0; i < n; ++i)
        x[i] += y[i];
}

void QxtrSubtract(float* x, const float* y, int n) {
    for (int i = 0; i < n; ++i)
        x[i] -= y[i];
}

void QxtrScale(float* x, float s, int n) {
    for (int i = 0; i < n; ++i)
        x[i] *= s;
}

void QxtrScaledCopy(float* d, const float* x, float s, int n) {
    for (int i = 0; i < n; ++i)
        d[i] = s * x[i];
}

// The ranges may overlap, so this can also shift a buffer within itself.
void QxtrCopy(float* d, const float* x, int n) { std::memmove(d, x, sizeof(float) * static_cast<size_t>(n)); }

void QxtrZero(float* x, int n) { std::memset(x, 0, sizeof(float) * static_cast<size_t>(n)); }

// Subtracts the weighted past outputs from each input. Memory holds the last P outputs, oldest
// first, and is written back only when update is set, so a trial run can leave the filter state
// alone. Outputs are kept in hist, so x and y may be the same buffer.
void QxtrSynthesisFilter(const float* x, float* y, const float* a, float* memory, int n, int update) {
    constexpr int P = kQxtrLpcOrder;
    float hist[P + 320];
    std::memcpy(hist, memory, sizeof(float) * P);
    for (int start = 0; start < n;) {
        // Work in pieces that fit the history buffer.
        const int len = n - start < 320 ? n - start : 320;
        for (int i = 0; i < len; ++i) {
            float s = x[start + i];
            for (int k = 1; k <= P; ++k)
                s -= a[k - 1] * hist[P + i - k];
            hist[P + i] = s;
            y[start + i] = s;
        }
        // Moves the newest P outputs to the front as the past of the next piece: 700 samples run
        // as 320, 320 and 60. It also holds for a piece shorter than P, because older history
        // moves along.
        std::memmove(hist, hist + len, sizeof(float) * P);
        start += len;
    }
    if (update)
        std::memcpy(memory, hist, sizeof(float) * P);
}

// The inverse of the synthesis filter. It reads kQxtrLpcOrder samples before x[0], which must be
// valid, and r must not be x, since later samples need the unfiltered past.
void QxtrAnalysisFilter(const float* x, float* r, const float* a) {
    for (int i = 0; i < kQxtrSubframeSamples; ++i) {
        float s = x[i];
        for (int k = 1; k <= kQxtrLpcOrder; ++k)
            s += a[k - 1] * x[i - k];
        r[i] = s;
    }
}

void QxtrWeightLpc(float* out, const float* a, const float* w1, const float* w2) {
    for (int s = 0; s < kQxtrSubframes; ++s) {
        const float* as = a + s * kQxtrLpcOrder;
        // Each subframe yields two sets side by side, the w1 set first, so the output is twice as
        // long as the input.
        float* o = out + s * 2 * kQxtrLpcOrder;
        for (int k = 0; k < kQxtrLpcOrder; ++k) {
            o[k] = as[k] * w1[k];
            o[kQxtrLpcOrder + k] = as[k] * w2[k];
        }
    }
}

void QxtrLsfToLpc(const float* lsf, float* a) {
    constexpr int H = kQxtrLpcOrder / 2;
    const double pi = static_cast<double>(3.1415927f);
    // Even-numbered frequencies build one polynomial and odd-numbered ones the other. Both are
    // symmetric, so the lower half is enough.
    double f1[H + 2] = {1.0};
    double f2[H + 2] = {1.0};
    // Multiply in (1 + c z^-1 + z^-2) factor by factor; keep 0..H+1.
    for (int j = 0; j < H; ++j) {
        const double c1 = -2.0 * std::cos(pi * static_cast<double>(lsf[2 * j]));
        const double c2 = -2.0 * std::cos(pi * static_cast<double>(lsf[2 * j + 1]));
        // Runs downwards so that entries i - 1 and i - 2 still belong to the product before this
        // factor.
        for (int i = H + 1; i >= 1; --i) {
            f1[i] += c1 * f1[i - 1] + (i >= 2 ? f1[i - 2] : 0.0);
            f2[i] += c2 * f2[i - 1] + (i >= 2 ? f2[i - 2] : 0.0);
        }
    }
    // Multiplies in the remaining factors, 1 + z^-1 and 1 - z^-1. Half the sum and half the
    // difference then fill the coefficients from both ends towards the middle.
    for (int i = 1; i <= H; ++i) {
        const double p = f1[i] + f1[i - 1];
        const double q = f2[i] - f2[i - 1];
        a[i - 1] = static_cast<float>((p + q) / 2.0);
        a[kQxtrLpcOrder - i] = static_cast<float>((p - q) / 2.0);
    }
}

bool QxtrStabiliseLsf(float* lsf) {
    constexpr float kGap = 0.009375f;
    constexpr int N = kQxtrLpcOrder;
    // Sorts by exchanging neighbours. If the tenth pass still exchanges something, the set is
    // given up, already partly reordered.
    for (int pass = 0; pass < 10; ++pass) {
        bool exchanged = false;
        for (int k = 0; k + 1 < N; ++k) {
            if (lsf[k] > lsf[k + 1]) {
                const float t = lsf[k];
                lsf[k] = lsf[k + 1];
                lsf[k + 1] = t;
                exchanged = true;
            }
        }
        if (!exchanged)
            break;
        if (pass == 9)
            return false;
    }
    for (int pass = 0; pass < 10; ++pass) {
        for (int k = 0; k + 1 < N; ++k) {
            const float b = lsf[k];
            const float c = lsf[k + 1];
            if (c - b >= kGap)
                continue;
            // Each side normally moves by half the shortfall: 0.500 and 0.503 lack 0.006375, so
            // each moves 0.0031875. A close outer neighbour limits the move to half the spare
            // room, or to nothing, and the ends stay between 0 and 1.
            float d = (kGap - (c - b)) / 2.0f;
            float e;
            if (k == 0) {
                e = b < kGap ? b / 2.0f : d;
            } else {
                const float p = b - lsf[k - 1];
                e = p < kGap ? 0.0f : (p < 2 * kGap ? (p - kGap) / 2.0f : d);
            }
            if (k == N - 2) {
                if (c > 1.0f - kGap)
                    d = (1.0f - c) / 2.0f;
            } else {
                const float q = lsf[k + 2] - c;
                if (q < kGap)
                    d = 0.0f;
                else if (q < 2 * kGap)
                    d = (q - kGap) / 2.0f;
            }
            lsf[k] = b - e;
            lsf[k + 1] = c + d;
        }
    }
    // The limit is 99 percent of kGap, so small remainders after the ten passes are accepted.
    for (int k = 0; k + 1 < N; ++k)
        if (static_cast<double>(lsf[k + 1]) - static_cast<double>(lsf[k]) < 0.00928125)
            return false;
    return true;
}

// Weight of the current set in each subframe. Values above 1 go slightly past it, as the previous
// set then gets a negative weight.
const float kQxtrLsfInterpolation[4][kQxtrSubframes] = {
    {0.2862f, 0.5983f, 0.8451f, 1.0083f},
    {0.2909f, 0.7535f, 0.9526f, 1.0184f},
    {0.1436f, 0.4315f, 0.8394f, 1.0303f},
    {0.0558f, 0.1632f, 0.4601f, 0.9728f},
};

void QxtrInterpolateLsf(const float* previous, const float* current, int row, float* a) {
    alignas(16) float lsf[kQxtrLpcOrder];
    for (int s = 0; s < kQxtrSubframes; ++s) {
        // Row 0, subframe 0 with 0.4 before and 0.5 now gives 0.2862 * 0.5 + 0.7138 * 0.4 =
        // 0.42862. The mask keeps any row within the table.
        const float f = kQxtrLsfInterpolation[row & 3][s];
        for (int k = 0; k < kQxtrLpcOrder; ++k)
            lsf[k] = f * current[k] + (1.0f - f) * previous[k];
        QxtrLsfToLpc(lsf, a + s * kQxtrLpcOrder);
    }
}

static const float kPitchH0[20] = {0.001038f,  -0.003662f, 0.009399f,  -0.019348f, 0.033539f, -0.050842f, 0.068939f,
                                   -0.084930f, 0.095917f,  0.898529f,  0.095917f,  -0.084930f, 0.068939f, -0.050842f,
                                   0.033539f,  -0.019348f, 0.009399f,  -0.003662f, 0.001038f, 0.000000f};
static const float kPitchHm[20] = {0.002777f, -0.005035f, 0.009033f,  -0.013763f, 0.016785f, -0.014160f, 0.000000f,
                                   0.036957f, -0.134338f, 0.769257f,  0.448639f,  -0.178528f, 0.095520f, -0.050415f,
                                   0.023071f, -0.007477f, 0.000000f,  0.002380f,  -0.002411f, 0.002136f};

// Reads from e[-lag - 10] up to e[kQxtrSubframeSamples - lag + 10], so the history must reach that
// far back, and short lags also use samples from e[0] on. It writes one value more than a
// subframe.
void QxtrInterpolatePitch(const float* e, int lag, int fraction, float* out) {
    const float* h = kPitchH0;
    bool reversed = false;
    int s = -9;
    // One asymmetric filter serves four fractions by mirroring and shifting. For 1 the heaviest
    // tap sits on e[n - lag], for 2 one sample earlier and for -2 one later; other values fall
    // back to the symmetric filter.
    switch (fraction) {
        case -1: h = kPitchHm; break;
        case 1: h = kPitchHm; reversed = true; s = -10; break;
        case 2: h = kPitchHm; s = -10; break;
        case -2: h = kPitchHm; reversed = true; break;
        default: break;
    }
    for (int n = 0; n <= kQxtrSubframeSamples; ++n) {
        float acc = 0.0f;
        const float* base = e + n - lag + s;
        for (int k = 0; k < 20; ++k)
            acc += (reversed ? h[19 - k] : h[k]) * base[k];
        out[n] = acc;
    }
}

void QxtrTiltFilter(float* x, float* memory, float beta) {
    float prev = *memory;
    for (int i = 0; i < kQxtrSubframeSamples; ++i) {
        // Saved before the overwrite, because the next sample needs the unfiltered input; memory
        // carries the last one into the next call.
        const float cur = x[i];
        x[i] = cur - beta * prev;
        prev = cur;
    }
    *memory = prev;
}

// A linear congruential step with unsigned wrap-around. It returns bits 16 to 30, so 0 to 32767; a
// state of 0 gives 38.
int32_t QxtrRandom(uint32_t* state) {
    *state = *state * 214013u + 2531011u;
    return static_cast<int32_t>((*state >> 16) & 0x7FFF);
}

void QxtrToPcm16(const float* x, int16_t* pcm) {
    for (int i = 0; i < kQxtrFrameSamples; ++i) {
        const float v = x[i];
        // Not-a-number gives the lowest sample; huge values saturate.
        if (v != v) {
            pcm[i] = -32768;
            continue;
        }
        // Under the default rounding mode ties go to the even number, so 2.5 becomes 2. The range
        // is tested before the cast, which is undefined for values outside int16_t.
        const float r = std::nearbyint(v);
        pcm[i] = r > 32767.0f ? int16_t{32767} : (r < -32768.0f ? int16_t{-32768} : static_cast<int16_t>(r));
    }
}
